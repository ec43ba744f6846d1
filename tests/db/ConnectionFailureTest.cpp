// Bad databases: open() answers false and never throws or hangs; commands on a closed
// connection raise DbError.

#include "db/Command.h"
#include "db/DatabaseSetup.h"
#include "db/DbError.h"
#include "db/TDM.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::db;

namespace {

// The one-second time-out bounds how long a held file can stall open(), so the lock test ends
// quickly.
ConnectionParams sqliteSpec(const QString& file) {
    ConnectionParams spec;
    spec.engine = Engine::Sqlite;
    spec.database = file;
    spec.connectTimeoutSecs = 1;
    return spec;
}

// The folder exists and just the file is missing, so the refusal can come from nothing else.
// SQLite creates a missing file by default; the last check proves that open() leaves nothing
// behind on disk.
TEST(ConnectionFailure, AMissingSqliteFileIsNotCreated) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("missing.db"));
    TDM dm;
    EXPECT_FALSE(dm.ADOConnection.open(sqliteSpec(file)));
    EXPECT_FALSE(dm.ADOConnection.isOpen());
    EXPECT_FALSE(dm.ADOConnection.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

// SQLite reads a file's header on first access, not when the handle is made, so a false answer
// here means that open() really touches the content.
TEST(ConnectionFailure, ACorruptSqliteFileDoesNotOpen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("corrupt.db"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray junk("this is not a database at all; ");
    // 31 bytes repeated 200 times give 6200, well past SQLite's 100-byte header, so the file is
    // refused for its content and not for being too short.
    f.write(junk.repeated(200));
    // QFile buffers its writes; closing puts the junk on disk before the connection reads it.
    f.close();
    TDM dm;
    EXPECT_FALSE(dm.ADOConnection.open(sqliteSpec(file)));
    EXPECT_FALSE(dm.ADOConnection.isOpen());
}

// Runs in two halves: open() must give up while another connection holds the lock, then succeed on
// the same file once the lock is gone. The second half shows that the lock, not the file, caused
// the first failure.
TEST(ConnectionFailure, ALockedSqliteFileGivesUpAfterTheBusyTimeout) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.db"));
    {
        // A rollback-journal database held by an exclusive transaction of another connection.
        QSqlDatabase holder =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock-holder"));
        holder.setDatabaseName(file);
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE t (x INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));

        TDM dm;
        EXPECT_FALSE(dm.ADOConnection.open(sqliteSpec(file)));
        EXPECT_FALSE(dm.ADOConnection.isOpen());

        // The rollback frees the lock and drops the inserted row. The query is finished before its
        // connection closes, so no statement is left active on it.
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        holder.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery copy alive when a named connection is removed. The
    // block above ends the life of both first; calling this inside it would warn and leave the
    // handles unusable.
    QSqlDatabase::removeDatabase(QStringLiteral("lock-holder"));
    TDM dm;
    EXPECT_TRUE(dm.ADOConnection.open(sqliteSpec(file)));
}

TEST(ConnectionFailure, AnUnreachablePostgresServerDoesNotOpen) {
    // A port nobody listens on: take a free one and let it go again.
    quint16 port = 0;
    {
        // listen() without a port lets the system pick a free one. The probe's destructor closes
        // it at the end of the block, so the number must be copied out before that.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ConnectionParams spec;
    spec.engine = Engine::Postgres;
    spec.host = QStringLiteral("127.0.0.1");
    spec.port = port;
    spec.database = QStringLiteral("Kestrel");
    spec.user = QStringLiteral("kestrel");
    spec.password = QStringLiteral("secret-password");
    spec.connectTimeoutSecs = 1;
    TDM dm;
    EXPECT_FALSE(dm.ADOConnection.open(spec));
    EXPECT_FALSE(dm.ADOConnection.isOpen());
    // The error text may reach a log or a screen, so the password from the spec must not appear in
    // it.
    EXPECT_FALSE(dm.ADOConnection.lastError().contains(QStringLiteral("secret-password")));

    // A server that takes the connection and never answers (the kernel accepts into the
    // backlog; nothing here reads it): only the connect time-out ends the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    spec.port = silent.serverPort();
    // The same TDM is used again on purpose: a failed open must leave the connection fit for
    // another attempt with a changed spec.
    EXPECT_FALSE(dm.ADOConnection.open(spec));
    EXPECT_FALSE(dm.ADOConnection.isOpen());
}

TEST(ConnectionFailure, AMissingPostgresDatabaseDoesNotOpen) {
    if (!test::TestDatabase::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server";
    // Takes the parameters of the working server and changes just the database name, so a failure
    // cannot be blamed on host, port or login.
    ConnectionParams spec = test::TestDatabase::postgresServer();
    spec.database = QStringLiteral("kestrel_no_such_database");
    TDM dm;
    EXPECT_FALSE(dm.ADOConnection.open(spec));
}

// The connection is not opened at all here. Running a command or asking for a field raises, while
// eof() and firstColumnIsNull() answer true, so a loop that runs until eof() ends at once.
TEST(ConnectionFailure, CommandsOnAClosedConnectionRaiseDbError) {
    TDM dm;
    auto cmd = dm.NewStoredProc();
    cmd->setCommandText(QStringLiteral("RMA_Select"));
    EXPECT_THROW(cmd->open(), DbError);
    EXPECT_THROW(cmd->execute(), DbError);
    EXPECT_TRUE(cmd->eof());
    EXPECT_TRUE(cmd->firstColumnIsNull());
    EXPECT_THROW(cmd->field(QStringLiteral("RMA_ID")), DbError);
}

TEST(ConnectionFailure, ADatabaseThatGoesAwayFailsTheNextCommandOnly) {
    test::TestDatabase db(test::TestEngine::Sqlite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    // One query object is opened three times: before the close, while closed and after reopening.
    // It must therefore not cling to a statement that belonged to the closed connection.
    auto query = db.dm().NewQuery();
    query->setCommandText(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"));
    EXPECT_NO_THROW(query->open());
    db.connection().close();
    EXPECT_THROW(query->open(), DbError);
    EXPECT_TRUE(db.connection().open(db.spec()));
    EXPECT_NO_THROW(query->open());
}

} // namespace

namespace {

class KeptStatements : public test::DatabaseTest {};

// Renaming the table away and back makes the same procedure work, fail twice and work again. The
// last call would still fail if a broken statement were kept after the error.
TEST_P(KeptStatements, AStatementThatFailedIsPreparedAfresh) {
    // Each call builds a new command, so whatever is kept between calls lives outside the command
    // object. When open() throws, recordCount() is not reached.
    auto select = [&] {
        auto cmd = dm().NewStoredProc();
        cmd->setCommandText(QStringLiteral("RMA_Select"));
        cmd->open();
        return cmd->recordCount();
    };
    EXPECT_EQ(select(), 0);
    ASSERT_TRUE(database().runSql(QStringLiteral("ALTER TABLE [RemoteAction] RENAME TO [Gone]")));
    EXPECT_THROW(select(), DbError);
    EXPECT_THROW(select(), DbError);
    ASSERT_TRUE(database().runSql(QStringLiteral("ALTER TABLE [Gone] RENAME TO [RemoteAction]")));
    EXPECT_EQ(select(), 0);
}

TEST_P(KeptStatements, ARepeatedCallBindsItsOwnValues) {
    // Going back to 1 after 3 catches a kept statement that still holds its previous value: the
    // last round must read 1001, not 1003.
    for (int id : {1, 2, 3, 1}) {
        auto cmd = dm().NewStoredProc();
        cmd->setCommandText(QStringLiteral("FCT_Details"));
        cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, id);
        cmd->open();
        EXPECT_EQ(cmd->field(QStringLiteral("FCT_No")).asString(), QString::number(1000 + id));
    }
}

KESTREL_INSTANTIATE_ENGINES(KeptStatements);

TEST(KeptStatementsOnSqlite, HoldNoLockAfterTheCall) {
    test::TestDatabase db(test::TestEngine::Sqlite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    // With a rollback journal an unfinished read would keep a writer out.
    ASSERT_TRUE(db.runSql(QStringLiteral("PRAGMA journal_mode=DELETE")));
    auto cmd = db.dm().NewStoredProc();
    cmd->setCommandText(QStringLiteral("FCI_GetRecGroup;1"));
    cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, 1);
    // The command stays open, with its three rows available, while the second connection below
    // asks for the exclusive lock.
    cmd->open();
    ASSERT_EQ(cmd->recordCount(), 3);
    {
        QSqlDatabase writer =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        writer.setDatabaseName(db.spec().database);
        // With a busy time-out of 0 the writer fails at once instead of waiting for a lock to
        // clear. The option takes effect when the connection opens, so it is set first.
        writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        ASSERT_TRUE(writer.open());
        QSqlQuery q(writer);
        EXPECT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        EXPECT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        q.finish();
        writer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

} // namespace
