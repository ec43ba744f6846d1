/*
 * Checks that a database can be built from nothing and filled with demo data. The first tests need
 * no connection: they look at how a script is cut into statements and at what the built-in scripts
 * contain. The others walk the setup path, in which createSqliteFile comes before the connection
 * is opened, createSchema before loadDemo, and hasData tells whether loadDemo may still run. The
 * engine-parameterised tests start from a database that the fixture has already filled, so they
 * show what a second run of the same steps does.
 */
#include "db/DatabaseSetup.h"

#include "db/Command.h"
#include "db/ProcedureCatalog.h"
#include "support/TestDatabase.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::db;
using kestrel::test::DatabaseTest;

namespace {

// The script yields five statements, though it holds more semicolons than that: those in comments,
// quotes and dollar bodies do not cut, the lone one between blanks gives nothing, and SELECT 3
// counts without a closing one.
TEST(DatabaseSetup, SplitsStatementsOutsideQuotesCommentsAndDollarBodies) {
    const QString script = QStringLiteral(
        "-- a comment; not a statement\n"
        "CREATE TABLE \"a;b\" (x text DEFAULT 'it''s; fine');\n"
        "/* block; comment */ INSERT INTO t VALUES ($1);\n"
        "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$ SELECT 1; $$;\n"
        "CREATE FUNCTION g() RETURNS int LANGUAGE plpgsql AS $body$ BEGIN RETURN 2; END $body$;\n"
        "  ;  \n"
        "SELECT 3");
    const QStringList statements = DatabaseSetup::splitStatements(script);
    ASSERT_EQ(statements.size(), 5);
    EXPECT_EQ(statements[0], QStringLiteral("CREATE TABLE \"a;b\" (x text DEFAULT 'it''s; fine')"));
    EXPECT_EQ(statements[1], QStringLiteral("INSERT INTO t VALUES ($1)"));
    EXPECT_TRUE(statements[2].endsWith(QStringLiteral("$$ SELECT 1; $$")));
    EXPECT_TRUE(statements[3].endsWith(QStringLiteral("$body$ BEGIN RETURN 2; END $body$")));
    EXPECT_EQ(statements[4], QStringLiteral("SELECT 3"));
}

TEST(DatabaseSetup, TheBuiltInScriptsAreThere) {
    for (Engine engine : {Engine::Sqlite, Engine::Postgres}) {
        EXPECT_TRUE(
            DatabaseSetup::schemaScript(engine).contains(QStringLiteral("\"RemoteAction\"")));
        EXPECT_FALSE(DatabaseSetup::proceduresScript(engine).isEmpty());
    }
    // SQL Server gets tables for a demo database only; its procedures are the point of sale's.
    EXPECT_TRUE(DatabaseSetup::schemaScript(Engine::SqlServer)
                    .contains(QStringLiteral("CREATE TABLE \"RemoteAction\"")));
    EXPECT_TRUE(DatabaseSetup::proceduresScript(Engine::SqlServer).isEmpty());
    EXPECT_TRUE(DatabaseSetup::demoScript().contains(QStringLiteral("Frm_SalesInvoice")));
}

TEST(DatabaseSetup, BothEnginesHaveTheSameProcedures) {
    QStringList sqlite = ProcedureCatalog::builtIn().names();
    sqlite.sort();
    // Trigger functions are no procedures.
    static const QRegularExpression function(
        QStringLiteral("CREATE OR REPLACE FUNCTION \"([A-Za-z_]+)\"(?!\\(\\) RETURNS trigger)"));
    QStringList postgres;
    for (const auto& m : function.globalMatch(DatabaseSetup::proceduresScript(Engine::Postgres))) {
        const QString name = m.captured(1);
        // SYS_ functions are left out, except SYS_Nothing, so the PostgreSQL script may hold SYS_
        // helpers that have no SQLite counterpart.
        if (!name.startsWith(QStringLiteral("SYS_")) || name == QStringLiteral("SYS_Nothing"))
            postgres.append(name);
    }
    postgres.sort();
    EXPECT_EQ(sqlite, postgres);
    // Equal lists could both lack a procedure, so these names are also asked for one by one.
    for (const char* contract :
         {"RMA_Select", "RMA_Active", "SST_SelectByTitle", "LKP_GetIDByCaption", "LKP_SelectForm",
          "QTE_SelectRandom", "ALG_Insert", "FCT_Details", "FCI_SelectFactorID",
          "FCI_SelectFactorIDForCustomer", "FCI_GetPrinters", "PTL_Select", "FCI_GetRecGroup",
          "FCT_SetPrinted", "SYS_Nothing", "PTL_SearchID"})
        EXPECT_TRUE(sqlite.contains(QString::fromLatin1(contract))) << contract;
}

TEST(DatabaseSetup, CreatesAnSqliteFileInANewFolderAndLeavesAnExistingOne) {
    QTemporaryDir dir;
    // Neither a nor a/b exists yet, so createSqliteFile has to make both folders.
    const QString file = dir.filePath(QStringLiteral("a/b/kestrel.db"));
    QString error;
    ASSERT_TRUE(DatabaseSetup::createSqliteFile(file, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
    TDM dm;
    ConnectionParams spec;
    spec.database = file;
    ASSERT_TRUE(dm.ADOConnection.open(spec));
    ASSERT_TRUE(DatabaseSetup::createSchema(dm, &error)) << error.toStdString();
    EXPECT_FALSE(DatabaseSetup::hasData(dm.ADOConnection));
    ASSERT_TRUE(DatabaseSetup::loadDemo(dm, &error, QStringLiteral("1403/11/02")))
        << error.toStdString();
    // Customers' names and phones: the file and its write-ahead log for the owner alone.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
    // Qt reports a file of the current user with both the Owner and the User flags, so the
    // expected set names both.
    EXPECT_EQ(QFileInfo(file).permissions(), ownerOnly);
    // Checked while the connection is open, as SQLite normally removes the write-ahead log when
    // the last connection closes.
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));
    EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).permissions(), ownerOnly);
    dm.ADOConnection.close();
    // A second call on the same path succeeds without emptying the file: hasData is true after
    // reopening.
    EXPECT_TRUE(DatabaseSetup::createSqliteFile(file, &error));
    ASSERT_TRUE(dm.ADOConnection.open(spec));
    EXPECT_TRUE(DatabaseSetup::hasData(dm.ADOConnection));
    EXPECT_FALSE(DatabaseSetup::createSqliteFile(dir.path(), &error));
}

class DatabaseSetupOnEngine : public DatabaseTest {};

TEST_P(DatabaseSetupOnEngine, SchemaRunsAgainAndTheDemoLoadsOnlyOnce) {
    QString error;
    EXPECT_TRUE(DatabaseSetup::createSchema(dm(), &error)) << error.toStdString();
    EXPECT_TRUE(DatabaseSetup::hasData(dm().ADOConnection));
    // loadDemo refuses a database that has rows and gives a reason in error.
    EXPECT_FALSE(DatabaseSetup::loadDemo(dm(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The demo is intact and new rows get fresh identifiers after the explicit ones.
    auto insert = dm().NewStoredProc();
    insert->setCommandText(QStringLiteral("RMA_Insert"));
    insert->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, 1);
    insert->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, 1);
    insert->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 4);
    insert->addNullParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String);
    insert->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, QString());
    insert->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                         QStringLiteral("2024/03/20"));
    insert->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                         QStringLiteral("14:15:00"));
    insert->open();
    // The demo brings its own identifiers, and 3 is the first free one. On PostgreSQL, rows
    // inserted with explicit identifiers do not advance a sequence, so the counter has to be moved
    // on after loading or this insert would clash.
    EXPECT_EQ(insert->field(QStringLiteral("RMA_ID")).asInteger(), 3);
}

// The customer of order 1 keeps the birth year 1370 and the day 15, and takes the month from the
// date passed in: 1403/11/02 gives 1370/11/15.
TEST_P(DatabaseSetupOnEngine, TheBirthdayFollowsTheGivenMonth) {
    // loadDemo needs a database without data, so the tables are emptied, rows that refer to others
    // first: FactorItem before Factor and Commodity, Factor before Customer, Commodity before
    // PrintLine.
    ASSERT_TRUE(database().runSql(QStringLiteral("DELETE FROM [FactorItem]")));
    for (const char* table : {"Prepayment", "Factor", "Account", "Customer", "RemoteAction",
                              "ActionLog", "SystemSetting", "Quote", "CommodityPrintLine",
                              "Commodity", "PrintLine", "UserAccount", "Lookup"})
        ASSERT_TRUE(
            database().runSql(QStringLiteral("DELETE FROM [%1]").arg(QString::fromLatin1(table))))
            << table;
    QString error;
    ASSERT_TRUE(DatabaseSetup::loadDemo(dm(), &error, QStringLiteral("1403/11/02")))
        << error.toStdString();
    auto header = dm().NewStoredProc();
    header->setCommandText(QStringLiteral("FCT_Details"));
    header->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, 1);
    header->open();
    EXPECT_EQ(header->field(QStringLiteral("CST_BirthDate")).asString(),
              QStringLiteral("1370/11/15"));
}

KESTREL_INSTANTIATE_ENGINES(DatabaseSetupOnEngine);

} // namespace
