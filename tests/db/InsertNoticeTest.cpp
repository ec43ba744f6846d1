// A request queued on PostgreSQL notifies the agents that listen; an older database gains the
// trigger, and a login that may not add it is told so.

#include "db/InsertNotice.h"
#include "db/Command.h"
#include "db/InsertNoticeListener.h"
#include "db/TDM.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Inserts with plain SQL and not through RMA_Insert, so a notice heard afterwards comes from the
// table's trigger.
bool insertAction(db::TDM& dm, int order) {
    QSqlQuery query(dm.ADOConnection.database());
    return query.exec(QStringLiteral("INSERT INTO \"RemoteAction\" (\"RMA_FCT_ID\", "
                                     "\"RMA_ActionType\") VALUES (%1, 1)")
                          .arg(order));
}

// Turns the event loop until count notices came, or a generous bound ran out.
bool waitForNotices(const int& notices, int count) {
    QElapsedTimer elapsed;
    elapsed.start();
    // notices is a reference to the counter that the listener's signal raises inside
    // processEvents; a copy would never change. Reaching count is enough to return, so tests that
    // want an exact number compare it afterwards.
    while (notices < count && elapsed.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return notices >= count;
}

// Gives each test a PostgreSQL database of its own, or skips it where no server is available.
// listener_ is declared after db_ and therefore destroyed first, so it is gone before the database
// it listens on.
class InsertNotice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDatabase::postgresAvailable())
            GTEST_SKIP() << "needs the PostgreSQL server of scripts/test";
        db_ = std::make_unique<TestDatabase>(TestEngine::Postgres);
        ASSERT_TRUE(db_->ok()) << db_->error().toStdString();
    }

    // Listens as the agent does; counts the notices it hears.
    void listen() {
        QString error;
        ASSERT_TRUE(listener_.listen(db_->spec(), &error)) << error.toStdString();
        QObject::connect(&listener_, &db::InsertNoticeListener::noticed, [this] { ++notices_; });
    }

    std::unique_ptr<TestDatabase> db_;
    db::InsertNoticeListener listener_;
    int notices_ = 0;
};

TEST_F(InsertNotice, ATransactionOfInsertsMakesOneNoticeForTheListener) {
    listen();

    ASSERT_TRUE(insertAction(db_->dm(), 1));
    ASSERT_TRUE(waitForNotices(notices_, 1));

    // Fifty rows in one transaction, then one more alone: the listener hears two notices, the
    // second only after the first.
    QSqlDatabase sql = db_->connection().database();
    // PostgreSQL delivers identical notices of one transaction once, at commit, so the 50 rows add
    // one notice: 1 + 1 + 1 = 3 in all, where one per row would give 52.
    ASSERT_TRUE(sql.transaction());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(insertAction(db_->dm(), 1 + i % 6));
    ASSERT_TRUE(sql.commit());
    ASSERT_TRUE(insertAction(db_->dm(), 2));
    ASSERT_TRUE(waitForNotices(notices_, 3));
    EXPECT_EQ(notices_, 3);
}

TEST_F(InsertNotice, AnOlderDatabaseGainsTheTriggerOnce) {
    // The trigger goes first, since PostgreSQL will not drop a function that a trigger still uses.
    ASSERT_TRUE(db_->runSql(QStringLiteral("DROP TRIGGER \"RMA_Inserted\" ON \"RemoteAction\"")));
    ASSERT_TRUE(db_->runSql(QStringLiteral("DROP FUNCTION \"RMA_NotifyInsert\"()")));
    listen();
    ASSERT_TRUE(insertAction(db_->dm(), 1));

    QString error;
    ASSERT_TRUE(db::EnsureInsertNotice(db_->connection().database(), db::Engine::Postgres, &error))
        << error.toStdString();
    // A repeated call finds the trigger in place and still reports success.
    EXPECT_TRUE(db::EnsureInsertNotice(db_->connection().database(), db::Engine::Postgres, &error))
        << error.toStdString();
    ASSERT_TRUE(insertAction(db_->dm(), 2));
    ASSERT_TRUE(waitForNotices(notices_, 1));
    // The insert before the trigger was silent.
    ASSERT_TRUE(insertAction(db_->dm(), 3));
    ASSERT_TRUE(waitForNotices(notices_, 2));
    EXPECT_EQ(notices_, 2);
}

TEST_F(InsertNotice, AListenerThatCannotConnectSaysWhy) {
    db::ConnectionParams spec = db_->spec();
    spec.database = QStringLiteral("no_such_database_here");
    QString error;
    EXPECT_FALSE(listener_.listen(spec, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no_such_database_here"))) << error.toStdString();
}

TEST_F(InsertNotice, ALoginThatMayNotAddTheTriggerIsToldWhy) {
    ASSERT_TRUE(db_->runSql(QStringLiteral("DROP TRIGGER \"RMA_Inserted\" ON \"RemoteAction\"")));
    // Roles belong to the whole server and not to one database, so a random part keeps the name
    // from clashing with another run; it also serves as the connection name.
    const QString role =
        QStringLiteral("waiter_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    ASSERT_TRUE(db_->runSql(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)))
        << db_->error().toStdString();
    QString error;
    bool added = true;
    {
        // plain lives in this inner block because Qt wants all QSqlDatabase copies gone before
        // removeDatabase drops the connection. added starts as true, so the refusal has to come
        // from EnsureInsertNotice.
        const db::ConnectionParams& spec = db_->spec();
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), role);
        plain.setHostName(spec.host);
        plain.setPort(spec.port);
        plain.setDatabaseName(spec.database);
        plain.setUserName(role);
        ASSERT_TRUE(plain.open()) << plain.lastError().text().toStdString();
        added = db::EnsureInsertNotice(plain, db::Engine::Postgres, &error);
        plain.close();
    }
    QSqlDatabase::removeDatabase(role);
    EXPECT_TRUE(db_->runSql(QStringLiteral("DROP ROLE %1").arg(role)));
    EXPECT_FALSE(added);
    // PostgreSQL words the refusal by what the login lacks, a privilege or ownership, so either
    // text will do.
    EXPECT_TRUE(error.contains(QStringLiteral("permission denied")) ||
                error.contains(QStringLiteral("must be owner")))
        << error.toStdString();
}

} // namespace
