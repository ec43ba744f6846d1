/*
 * Builds a throwaway SQLite file or PostgreSQL database, opens the data module on it and fills it
 * with the schema and, if asked, the demo data. The constructor takes these steps in order and
 * leaves at the first that fails, so ok_ turns true on its last line alone and error_ holds the
 * reason otherwise. PostgreSQL databases are created and dropped through a separate short-lived
 * connection, because a database cannot be dropped from a session on itself. The gtest fixture
 * owns one such database per test and turns its state into a skip or a failure.
 */
#include "support/TestDatabase.h"

#include "db/DatabaseSetup.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace kestrel::test {

namespace {

// Qt registers connections by name, and adding a name that is in use replaces the older
// connection. The counter gives successive calls names ending in 0, 1, 2 and so on.
QAtomicInt maintenanceCounter;

// Runs one statement on the server's maintenance database.
bool runOnServer(const QString& statement, QString* error) {
    const QString name =
        QStringLiteral("kestrel-test-admin-%1").arg(maintenanceCounter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // The inner block ends the lives of query and admin before removeDatabase() runs; with a
        // handle still alive there, Qt warns and the connection stops working under it.
        const db::ConnectionParams server = TestDatabase::postgresServer();
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(server.host);
        admin.setPort(server.port);
        admin.setUserName(server.user);
        admin.setPassword(server.password);
        // CREATE and DROP DATABASE need a session on some other existing database, and they cannot
        // run inside a transaction, so none is begun here.
        admin.setDatabaseName(QStringLiteral("postgres"));
        admin.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!admin.open()) {
            if (error != nullptr)
                *error = admin.lastError().text();
        } else {
            QSqlQuery query(admin);
            ok = query.exec(statement);
            if (!ok && error != nullptr)
                *error = query.lastError().text();
            query.finish();
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool TestDatabase::postgresAvailable() {
    return !qEnvironmentVariableIsEmpty("KESTREL_TEST_PG_HOST");
}

db::ConnectionParams TestDatabase::postgresServer() {
    db::ConnectionParams spec;
    spec.engine = db::Engine::Postgres;
    spec.host = qEnvironmentVariable("KESTREL_TEST_PG_HOST");
    bool ok = false;
    // Unset or non-numeric text leaves ok false and gives 5432; "5433" gives 5433.
    const int port = qEnvironmentVariable("KESTREL_TEST_PG_PORT").toInt(&ok);
    spec.port = ok ? port : 5432;
    spec.user = qEnvironmentVariable("KESTREL_TEST_PG_USER", QStringLiteral("kestrel"));
    spec.password = qEnvironmentVariable("KESTREL_TEST_PG_PASSWORD");
    spec.connectTimeoutSecs = 5;
    return spec;
}

TestDatabase::TestDatabase(TestEngine engine, TestDatabaseOptions options) : engine_(engine) {
    if (engine == TestEngine::Sqlite) {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) {
            error_ = QStringLiteral("No temporary folder");
            return;
        }
        spec_.engine = db::Engine::Sqlite;
        spec_.database = dir_->filePath(QStringLiteral("kestrel.db"));
        if (!db::DatabaseSetup::createSqliteFile(spec_.database, &error_))
            return;
    } else {
        if (!postgresAvailable()) {
            // A skip still carries an error text, which the fixture prints as the reason.
            skipped_ = true;
            error_ = QStringLiteral("KESTREL_TEST_PG_HOST is not set; no PostgreSQL server");
            return;
        }
        if (!createPostgresDatabase())
            return;
    }
    if (!dm_.ADOConnection.open(spec_)) {
        error_ = dm_.ADOConnection.lastError();
        return;
    }
    if (!db::DatabaseSetup::createSchema(dm_, &error_))
        return;
    if (options.demo && !db::DatabaseSetup::loadDemo(dm_, &error_))
        return;
    ok_ = true;
}

TestDatabase::~TestDatabase() {
    // dir_ is declared after dm_ and so is destroyed before it. Closing here releases the SQLite
    // file before its folder is removed, and ends this object's own session before the drop.
    dm_.ADOConnection.close();
    if (engine_ == TestEngine::Postgres && !spec_.database.isEmpty())
        dropPostgresDatabase();
}

bool TestDatabase::createPostgresDatabase() {
    spec_ = postgresServer();
    // The process id and 12 hex digits of a random UUID keep parallel test runs on one server
    // apart, as in kestrel_test_4711_0f3a9c2b71de.
    spec_.database = QStringLiteral("kestrel_test_%1_%2")
                         .arg(QCoreApplication::applicationPid())
                         .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    // template0 accepts an encoding other than the template's own; template1 would refuse UTF8 on
    // a server set up with another one.
    if (!runOnServer(QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8' TEMPLATE template0")
                         .arg(spec_.database),
                     &error_)) {
        // An empty name tells the destructor that there is nothing to drop.
        spec_.database.clear();
        return false;
    }
    return true;
}

void TestDatabase::dropPostgresDatabase() {
    QString ignored;
    // FORCE ends sessions still open on the database, such as one held by a process started on a
    // folder from writeAgentIni(); without it they would make the drop fail. The error goes
    // nowhere because the destructor has no caller to report to.
    runOnServer(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(spec_.database),
                &ignored);
}

bool TestDatabase::runSql(const QString& sql, const QVariantList& values) {
    const db::PreparedStatement statement = dm_.ADOConnection.dialect().query(sql, {});
    QSqlQuery query(dm_.ADOConnection.database());
    // Without values it runs unprepared: PostgreSQL does not prepare DDL.
    if (values.isEmpty()) {
        if (!query.exec(statement.sql)) {
            error_ = query.lastError().text();
            return false;
        }
        return true;
    }
    if (!query.prepare(statement.sql)) {
        error_ = query.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        error_ = query.lastError().text();
        return false;
    }
    return true;
}

bool TestDatabase::writeAgentIni(const QString& dataFolder, const QStringList& printerLines) const {
    QDir().mkpath(dataFolder);
    QFile file(QDir(dataFolder).filePath(QStringLiteral("agent.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The rights are narrowed while the file is still empty, before the password is written into
    // it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString text = QStringLiteral("[Database]\n");
    if (spec_.engine == db::Engine::Postgres) {
        text += QStringLiteral("Engine=postgresql\nHost=%1\nPort=%2\nName=%3\nUser=%4\n")
                    .arg(spec_.host)
                    .arg(spec_.port)
                    .arg(spec_.database, spec_.user);
        if (!spec_.password.isEmpty())
            text += QStringLiteral("Password=%1\n").arg(spec_.password);
    } else {
        text += QStringLiteral("Engine=sqlite\nFile=%1\n").arg(spec_.database);
    }
    if (!printerLines.isEmpty())
        text += QStringLiteral("\n[Printers]\n") + printerLines.join(u'\n') + u'\n';
    return file.write(text.toUtf8()) >= 0;
}

void DatabaseTest::SetUp() {
    // options() is virtual and is called here rather than in a constructor, so a derived fixture's
    // override takes effect. The skip and the assertion below both return from SetUp, and gtest
    // then leaves out the test body but still calls TearDown.
    db_ = std::make_unique<TestDatabase>(GetParam(), options());
    if (db_->skipped())
        GTEST_SKIP() << db_->error().toStdString();
    ASSERT_TRUE(db_->ok()) << db_->error().toStdString();
}

void DatabaseTest::TearDown() {
    // gtest destroys the fixture after TearDown, so the database goes before the members of a
    // derived fixture do.
    db_.reset();
}

std::vector<TestEngine> AllTestEngines() {
    return {TestEngine::Sqlite, TestEngine::Postgres};
}

// gtest appends this to the test name, as in Engines/MyTest.ReadsTheHeader/Sqlite. Names must be
// unique within the suite and may not contain spaces or dashes.
std::string TestEngineName(const ::testing::TestParamInfo<TestEngine>& info) {
    return info.param == TestEngine::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace kestrel::test
