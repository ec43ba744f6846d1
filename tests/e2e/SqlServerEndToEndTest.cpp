// The real agent on Engine=sqlserver against tds-double: a wrong password, the server gone in
// the middle of a drain and back, kill -9 during a drain, and a server that never answers.

#include "db/TDM.h"
#include "e2e/AgentLogLines.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "support/QueuedRequest.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <vector>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kDrainBound = 90000;

const QByteArray kPrinters = "Kitchen-Hot=pdf:out/kitchen-hot\nKitchen-Cold=pdf:out/kitchen-cold\n"
                             "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n";

void appendAgentLines(const QString& data, const QByteArray& lines) {
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[Agent]\n" + lines + '\n');
}

class SqlServerEndToEnd : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        demo_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(demo_->ok()) << demo_->error().toStdString();
        TdsDoubleProcess::Options options;
        options.databaseFile = demo_->spec().database;
        options.extra = serverOptions();
        password_ = options.password;
        if (const QString busy = portInUse(); !busy.isEmpty())
            GTEST_SKIP() << busy.toStdString();
        QString error;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
    }

    virtual QStringList serverOptions() const { return {}; }
    // Why the double cannot start here (a port it needs is taken), else empty.
    virtual QString portInUse() const { return {}; }

    void countMarks() {
        ASSERT_TRUE(
            demo_->runSql(QStringLiteral("CREATE TABLE \"MarkCount\" (\"RMA_ID\" INTEGER)")));
        ASSERT_TRUE(demo_->runSql(QStringLiteral(
            "CREATE TRIGGER count_marks AFTER UPDATE OF \"RMA_IsDone\" ON \"RemoteAction\" "
            "BEGIN INSERT INTO \"MarkCount\" VALUES (NEW.\"RMA_ID\"); END")));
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

    bool demoDone(int id) {
        QSqlQuery q(demo_->connection().database());
        return q.exec(QStringLiteral("SELECT \"RMA_IsDone\" FROM \"RemoteAction\" WHERE "
                                     "\"RMA_ID\" = %1")
                          .arg(id)) &&
               q.next() && q.value(0).toInt() != 0;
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
    countMarks();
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

// SQL Server keeps no claims: the agent writes each request to its ticket spool before it marks
// it done. A request the killed agent had in its spool is finished from there by the next
// agent; one it had not written yet printed nothing, is still pending and is dispatched again,
// plain, as the installation's own agents always have.
TEST_F(SqlServerEndToEnd, KilledDuringADrainEveryRequestPrintsOnceFromTheSpoolOrAgainPlain) {
    countMarks();
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    appendAgentLines(data, "Backlog=drain");
    std::vector<int> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(QueueKitchenRequest(demo_->dm(), 1 + i % 6));

    std::map<int, std::vector<bool>> copies; // id -> repeat flag of each dispatch, in order
    std::set<int> inFlightAtAKill;
    // The requests a later agent took up from the spool.
    std::set<int> resumed;
    static const QRegularExpression fromSpool(
        QStringLiteral("remote action (\\d+) \\(order -?\\d+\\) is in the ticket spool since"));
    const auto noteResumed = [&](const QStringList& lines) {
        for (const QString& line : lines)
            if (const auto m = fromSpool.match(line); m.hasMatch())
                resumed.insert(m.captured(1).toInt());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AgentProcess agent(data);
        ASSERT_TRUE(agent.start());
        // Killed once a request of this run is marked and another one is under way.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList lines = agent.lines();
                const std::size_t marked = markedIn(lines).size();
                return marked > 0 && dispatches(lines).size() > marked;
            },
            kStartBound + kDrainBound))
            << agent.text().toStdString();
        agent.kill();
        const QStringList lines = agent.lines();
        noteResumed(lines);
        const std::set<int> done = markedIn(lines);
        for (const Dispatch& d : dispatches(lines)) {
            copies[d.id].push_back(d.repeat);
            if (done.count(d.id) == 0)
                inFlightAtAKill.insert(d.id);
        }
    }

    AgentProcess last(data);
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int id : ids)
                if (!state(id).first)
                    return false;
            return true;
        },
        kStartBound + kDrainBound))
        << last.text().toStdString();
    EXPECT_EQ(last.stop(), 0) << last.text().toStdString();
    for (const Dispatch& d : dispatches(last.lines()))
        copies[d.id].push_back(d.repeat);
    noteResumed(last.lines());

    EXPECT_FALSE(inFlightAtAKill.empty());
    int printedAgain = 0;
    for (int id : inFlightAtAKill)
        EXPECT_TRUE(resumed.count(id) == 1 || copies[id].size() == 2)
            << "request " << id << " in flight at a kill was neither finished from the spool nor "
            << "dispatched again";
    for (int id : ids) {
        SCOPED_TRACE(id);
        const std::vector<bool>& c = copies[id];
        ASSERT_FALSE(c.empty()) << "never printed";
        EXPECT_EQ(state(id).second, 1) << "marked more than once";
        for (bool repeat : c)
            EXPECT_FALSE(repeat);
        if (c.size() > 1) {
            ++printedAgain;
            // Only what a kill caught before it was spooled is dispatched twice.
            EXPECT_EQ(inFlightAtAKill.count(id), 1u);
            EXPECT_EQ(c.size(), 2u);
        }
    }
    EXPECT_EQ(last.count(QStringLiteral("is handed out again")), 0);
    std::cout << "[ figures  ] " << inFlightAtAKill.size() << " requests in flight at a kill, "
              << resumed.size() << " finished from the spool, " << printedAgain
              << " dispatched again\n";
}

class NamedSqlServerInstance : public SqlServerEndToEnd {
protected:
    QStringList serverOptions() const override {
        return {QStringLiteral("--browser"), QStringLiteral("SQLEXPRESS")};
    }
    QString portInUse() const override {
        QUdpSocket probe;
        return probe.bind(QHostAddress::LocalHost, 1434)
                   ? QString()
                   : QStringLiteral("UDP port 1434 is in use");
    }
};

// host\instance: the registry names the instance, Server.txt the bare host, and the port comes
// from the SQL Browser on UDP 1434. A kitchen request queued there prints and is marked.
TEST_F(NamedSqlServerInstance, IsFoundThroughTheBrowserAndPrints) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    QFile server(QDir(data).filePath(QStringLiteral("Server.txt")));
    ASSERT_TRUE(server.open(QIODevice::WriteOnly | QIODevice::Truncate));
    server.write("127.0.0.1");
    server.close();
    QFile registry(QDir(data).filePath(QStringLiteral("registry.ini")));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    registry.write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
                   "SQLEXPRESS=MSSQL10_50.SQLEXPRESS\n"
                   "[SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS]\n"
                   "[SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS]\n");
    registry.close();
    const int id = QueueKitchenRequest(demo_->dm(), 1);

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(
        waitUntil([&] { return demoDone(id) || !agent.running(); }, kStartBound + kDrainBound))
        << agent.text().toStdString() << server_.log().toStdString();
    EXPECT_TRUE(demoDone(id));
    EXPECT_TRUE(server_.log().contains(QStringLiteral("browser: asked for SQLEXPRESS")))
        << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

class SilentSqlServer : public SqlServerEndToEnd {
protected:
    QStringList serverOptions() const override { return {QStringLiteral("--stall")}; }
};

// A port that accepts and says nothing: ConnectTimeout ends each try, the agent says the
// database cannot be reached, keeps trying, and connects once the server answers.
TEST_F(SilentSqlServer, ConnectTimeoutBoundsEachTryAndTheAgentKeepsTrying) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    AgentProcess agent(data);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(QStringLiteral("database not reachable")) > 0; },
                          kStartBound))
        << agent.text().toStdString();
    // ConnectTimeout=3; the start itself and a loaded machine add a few seconds.
    EXPECT_LE(clock.elapsed(), 12000) << agent.text().toStdString();
    ASSERT_TRUE(agent.running());
    const qsizetype tries = server_.log().count(QStringLiteral("connection accepted"));
    EXPECT_GE(tries, 1);
    QTest::qWait(8000);
    EXPECT_GT(server_.log().count(QStringLiteral("connection accepted")), tries)
        << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 0);

    ASSERT_TRUE(server_.command(QStringLiteral("resume")));
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString() << server_.log().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
