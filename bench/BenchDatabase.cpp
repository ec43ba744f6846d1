/*
 * Builds a throwaway demo database on the chosen engine and leaves dm connected to it, or records
 * in why_ the reason it could not. SQLite and SQL Server start alike: a file in the temporary
 * folder gets the schema, the demo data and the caller's extra rows. For SQL Server dm is then
 * closed and reopened through ODBC on a server process over that same file. PostgreSQL gets a
 * database of its own, which the destructor drops.
 */
#include "BenchDatabase.h"

#include "ServerStatement.h"
#include "db/DatabaseSetup.h"

#include <QCoreApplication>
#include <QDir>

namespace kestrel::bench {

BenchDatabase::BenchDatabase(BenchEngine engine, const std::function<bool(db::TDM&)>& extra)
    : folder_(dir_.path()) {
    QString error;
    if (engine == BenchEngine::Postgres) {
        if (qEnvironmentVariableIsEmpty("KESTREL_TEST_PG_HOST")) {
            why_ = QStringLiteral("no PostgreSQL server (KESTREL_TEST_PG_HOST)");
            return;
        }
        spec_.engine = db::Engine::Postgres;
        spec_.host = qEnvironmentVariable("KESTREL_TEST_PG_HOST");
        spec_.port = qEnvironmentVariable("KESTREL_TEST_PG_PORT").toInt();
        spec_.user = qEnvironmentVariable("KESTREL_TEST_PG_USER", QStringLiteral("kestrel"));
        // Numbers the databases of one process so that a second does not collide with the first:
        // process 4711 makes kestrel_bench_4711_1, then kestrel_bench_4711_2.
        static int counter = 0;
        spec_.database = QStringLiteral("kestrel_bench_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++counter);
        if (!RunOnServer(spec_, QStringLiteral("CREATE DATABASE \"%1\"").arg(spec_.database))) {
            why_ = QStringLiteral("cannot create the benchmark's PostgreSQL database");
            return;
        }
        // Set before schema and data are loaded, so the destructor also drops a database whose
        // set-up failed halfway.
        created_ = true;
    } else {
        spec_.database = QDir(dir_.path()).filePath(QStringLiteral("kestrel.db"));
        if (!db::DatabaseSetup::createSqliteFile(spec_.database, &error)) {
            why_ = error;
            return;
        }
    }
    if (!dm.ADOConnection.open(spec_) || !db::DatabaseSetup::createSchema(dm, &error) ||
        !db::DatabaseSetup::loadDemo(dm, &error) || (extra && !extra(dm))) {
        why_ = QStringLiteral("demo database: %1 %2").arg(error, dm.ADOConnection.lastError());
        return;
    }
    if (engine == BenchEngine::SqlServer) {
        dm.ADOConnection.close();
        test::TdsDoubleProcess::Options options;
        options.databaseFile = spec_.database;
        options.quiet = true;
        if (!server_.start(options, &error)) {
            why_ = QStringLiteral("tds-double: ") + error;
            return;
        }
        db::ConnectionParams odbc;
        odbc.engine = db::Engine::SqlServer;
        odbc.odbcConnectionString = server_.odbcConnectionString(options.password);
        if (!dm.ADOConnection.open(odbc)) {
            why_ = dm.ADOConnection.lastError();
            return;
        }
    }
    ready_ = true;
}

BenchDatabase::~BenchDatabase() {
    // dm is declared before the temporary folder and so outlives it; closing here releases the
    // file before the folder is removed.
    dm.ADOConnection.close();
    if (created_)
        RunOnServer(
            spec_,
            QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(spec_.database));
}

} // namespace kestrel::bench
