// The real agent on Engine=sqlserver against tds-double: a wrong password, and the server
// gone in the middle of a drain and back.

#include "db/TDM.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "support/QueuedRequest.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kDrainBound = 90000;

const QByteArray kPrinters = "Kitchen-Hot=pdf:out/kitchen-hot\nKitchen-Cold=pdf:out/kitchen-cold\n"
                             "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n";

class SqlServerEndToEnd : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        demo_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(demo_->ok()) << demo_->error().toStdString();
        TdsDoubleProcess::Options options;
        options.databaseFile = demo_->spec().database;
        password_ = options.password;
        QString error;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
    }

    // The request's done flag and how often it was marked, read from the double's file.
    std::pair<bool, int> state(int id) {
        QSqlQuery q(demo_->connection().database());
        if (!q.exec(QStringLiteral("SELECT \"RMA_IsDone\", (SELECT COUNT(*) FROM \"MarkCount\" m "
                                   "WHERE m.\"RMA_ID\" = %1) FROM \"RemoteAction\" "
                                   "WHERE \"RMA_ID\" = %1")
                        .arg(id)) ||
            !q.next())
            return {false, 0};
        return {q.value(0).toInt() != 0, q.value(1).toInt()};
    }

    std::unique_ptr<TestDatabase> demo_;
    TdsDoubleProcess server_;
    QString password_;
};

TEST_F(SqlServerEndToEnd, AWrongPasswordIsLoggedOnceAndTriedAgainCalmly) {
    const QString data = folder(QStringLiteral("Kestrel"));
    const QByteArray wrong = "Wrong-4711";
    writeSqlServerFolder(data, server_.port(), wrong, kPrinters);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    QTest::qWait(10000);
    ASSERT_TRUE(agent.running()) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("Login failed for user 'publicuser'")), 1)
        << agent.text().toStdString();
    EXPECT_FALSE(agent.text().contains(QString::fromUtf8(wrong)));
    // One login a try, a try every 3 s.
    const qsizetype logins = server_.log().count(QStringLiteral("login refused"));
    EXPECT_GE(logins, 2);
    EXPECT_LE(logins, 5) << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 0);
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(SqlServerEndToEnd, TheServerGoneInTheMiddleOfADrainLosesNothing) {
    ASSERT_TRUE(demo_->runSql(QStringLiteral("CREATE TABLE \"MarkCount\" (\"RMA_ID\" INTEGER)")));
    ASSERT_TRUE(demo_->runSql(QStringLiteral(
        "CREATE TRIGGER count_marks AFTER UPDATE OF \"RMA_IsDone\" ON \"RemoteAction\" "
        "BEGIN INSERT INTO \"MarkCount\" VALUES (NEW.\"RMA_ID\"); END")));
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    // Waiters' devices write to the database themselves, the agent reaches it through TDS.
    std::vector<int> ids;
    for (int order : {1, 2, 3})
        ids.push_back(QueueKitchenRequest(demo_->dm(), order));

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return state(ids.front()).first || !agent.running(); },
                          kStartBound + kDrainBound))
        << agent.text().toStdString();
    ASSERT_TRUE(server_.command(QStringLiteral("down")));
    ASSERT_TRUE(server_.command(QStringLiteral("drop")));
    for (int order : {4, 5, 6})
        ids.push_back(QueueKitchenRequest(demo_->dm(), order));
    QTest::qWait(8000);
    ASSERT_TRUE(server_.command(QStringLiteral("up")));

    ASSERT_TRUE(waitUntil(
        [&] {
            for (int id : ids)
                if (!state(id).first)
                    return false;
            return true;
        },
        kDrainBound))
        << agent.text().toStdString();
    for (int id : ids)
        EXPECT_EQ(state(id).second, 1) << "request " << id;
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 2)
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
