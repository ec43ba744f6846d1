#pragma once

// A fresh restaurant database for one test, on SQLite or on PostgreSQL.
//
//   SQLite:     a new file in a temporary folder, removed afterwards.
//   PostgreSQL: a new database on the server named by KESTREL_TEST_PG_HOST, _PORT, _USER
//               (scripts/test starts one and sets them), dropped afterwards. Without those
//               variables the PostgreSQL case is skipped.
//
// The database has the schema and, unless asked otherwise, the demo restaurant of
// db/demo/demo.sql (orders 1 to 6, print lines 1 to 4, users 3 to 7, receipt groups 30 to 32,
// every setting for users 0 and 3; customer 2's birth date is 1370/06/15; no remote action is
// pending).
//
// Typical use, one test body per engine:
//
//   class MyTest : public kestrel::test::DatabaseTest {};
//   TEST_P(MyTest, ReadsTheHeader) {
//       auto cmd = dm().NewStoredProc(); ...
//   }
//   KESTREL_INSTANTIATE_ENGINES(MyTest);
//
// or by hand:  kestrel::test::TestDatabase db(kestrel::test::TestEngine::Sqlite);
//              ASSERT_TRUE(db.ok()) << db.error().toStdString();  db.dm() ...
//
// Inside TEST_P write db::ParamType: gtest's parameterised fixture has a ParamType of its own.
//
// runSql() runs a plain statement for set-up ("UPDATE [Factor] SET ..."; [Name] works on both
// engines). writeAgentIni() points a data folder's agent.ini at this database so that a
// process started on that folder (the agent, kestrelctl) uses it.

#include "db/ConnectionParams.h"
#include "db/TDM.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrel::test {

enum class TestEngine { Sqlite, Postgres };

struct TestDatabaseOptions {
    bool demo = true;
};

class TestDatabase final {
public:
    explicit TestDatabase(TestEngine engine, TestDatabaseOptions options = {});
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    TestEngine engine() const { return engine_; }
    // False when the database could not be made; skipped() tells an absent server.
    bool ok() const { return ok_; }
    bool skipped() const { return skipped_; }
    const QString& error() const { return error_; }

    db::TDM& dm() { return dm_; }
    db::Connection& connection() { return dm_.ADOConnection; }
    // How to open another connection to the same database.
    const db::ConnectionParams& spec() const { return spec_; }

    // Plain SQL with values bound to "?" in order; false (and error()) on failure.
    bool runSql(const QString& sql, const QVariantList& values = {});

    // Writes dataFolder/agent.ini for this database, plus the given [Printers] lines.
    bool writeAgentIni(const QString& dataFolder, const QStringList& printerLines = {}) const;

    // Whether PostgreSQL tests can run here.
    static bool postgresAvailable();
    // The server of KESTREL_TEST_PG_*, database left empty.
    static db::ConnectionParams postgresServer();

private:
    bool createPostgresDatabase();
    void dropPostgresDatabase();

    TestEngine engine_;
    db::TDM dm_;
    db::ConnectionParams spec_;
    std::unique_ptr<QTemporaryDir> dir_;
    bool ok_ = false;
    bool skipped_ = false;
    QString error_;
};

// A test fixture run once per engine; SetUp skips PostgreSQL when no server is configured.
class DatabaseTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual TestDatabaseOptions options() const { return {}; }

    TestDatabase& database() { return *db_; }
    db::TDM& dm() { return db_->dm(); }
    bool isPostgres() const { return GetParam() == TestEngine::Postgres; }

private:
    std::unique_ptr<TestDatabase> db_;
};

std::vector<TestEngine> AllTestEngines();
std::string TestEngineName(const ::testing::TestParamInfo<TestEngine>& info);

} // namespace kestrel::test

#define KESTREL_INSTANTIATE_ENGINES(Fixture)                                                       \
    INSTANTIATE_TEST_SUITE_P(Engines, Fixture,                                                     \
                             ::testing::ValuesIn(::kestrel::test::AllTestEngines()),               \
                             ::kestrel::test::TestEngineName)
