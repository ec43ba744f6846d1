// The real agent binary on SQLite and PostgreSQL: requests survive kill -9 at random moments
// (a copy printed again carries the repeat mark), two agents on one database print each request
// once, a backlog drains, and a stuck polling step stops the service watchdog's beats.

#include "db/Command.h"
#include "db/TDM.h"
#include "e2e/AgentLogLines.h"
#include "e2e/AgentProcess.h"
#include "support/QueuedRequest.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The claim tests queue rows through the test's own connection while real agent processes work on
// the same database, then compare the ids they queued with the dispatches found in the agents'
// logs. A data folder has to be written before its agent starts, and the logs are evaluated once
// the agent has been killed or stopped, when nothing more is added. Those tests run once per
// engine; the watchdog test builds its own PostgreSQL database and judges the agent by the
// datagrams it sends to NotifySocket, not by its dispatches.
constexpr int kStartBound = 30000;

// A data folder whose agent.ini points at the test database, plus [Agent] lines.
QString dataFolder(const QTemporaryDir& dir, const QString& name, TestDatabase& db,
                   const QString& agentLines) {
    const QString folder = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(db.writeAgentIni(folder));
    QFile ini(QDir(folder).filePath(QStringLiteral("agent.ini")));
    EXPECT_TRUE(ini.open(QIODevice::Append));
    // The leading newline puts the section header on its own line even if the file so far ends
    // without one. ini is closed, and so flushed, on return, before a caller can start an agent on
    // the folder.
    ini.write(("\n[Agent]\n" + agentLines + u'\n').toUtf8());
    return folder;
}

// Queues count kitchen requests for the demo orders in one transaction; their ids.
std::vector<int> enqueue(TestDatabase& db, int count) {
    std::vector<int> ids;
    QSqlDatabase sql = db.connection().database();
    EXPECT_TRUE(sql.transaction());
    // Orders cycle through 1 to 6: with count 10 the last four requests are for orders 1 to 4
    // again, so requests can be told apart only by id.
    for (int i = 0; i < count; ++i)
        ids.push_back(QueueKitchenRequest(db.dm(), 1 + i % 6));
    EXPECT_TRUE(sql.commit());
    return ids;
}

// Pending requests, through the test's own connection.
int pending(TestDatabase& db) {
    QSqlQuery query(db.connection().database());
    const bool sqlite = db.engine() == TestEngine::Sqlite;
    // The flag is compared with 0 on SQLite but is a boolean on PostgreSQL, where the mixed-case
    // names also need quotes or they would be folded to lower case.
    if (!query.exec(sqlite
                        ? QStringLiteral("SELECT COUNT(*) FROM RemoteAction WHERE RMA_IsDone = 0")
                        : QStringLiteral("SELECT COUNT(*) FROM \"RemoteAction\" WHERE NOT "
                                         "\"RMA_IsDone\"")) ||
        !query.next()) {
        ADD_FAILURE() << query.lastError().text().toStdString();
        // -1 cannot pass for an empty queue, so a wait for pending() == 0 goes on after a failed
        // query.
        return -1;
    }
    return query.value(0).toInt();
}

class QueueClaims : public DatabaseTest {
protected:
    // Outlives the agents, which are locals of the test bodies, so their folders are not removed
    // under a running process.
    QTemporaryDir dir_;
};

// What one round's agent leaves unfinished carries over into the next round, and a last agent, not
// killed, drains the rest. The flag of a request's first copy is not checked, only those of later
// copies.
TEST_P(QueueClaims, KilledTwentyTimesWhile200RequestsPrintNoneIsLostAndRepeatsAreMarked) {
    // A short lease, so that a killed agent's request comes back within the test.
    const QString data = dataFolder(dir_, QStringLiteral("Kestrel"), database(),
                                    QStringLiteral("ClaimLease=2\nBacklog=drain"));
    std::vector<int> ids;
    std::map<int, std::vector<bool>> copies; // id -> repeat flag of each copy, in order
    std::set<int> inFlightAtAKill;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::vector<int> batch = enqueue(database(), 10);
        ids.insert(ids.end(), batch.begin(), batch.end());
        AgentProcess agent(data);
        ASSERT_TRUE(agent.start());
        // Waiting for a first dispatch makes the kill fall into the drain rather than into the
        // agent's start.
        ASSERT_TRUE(waitUntil([&] { return !dispatches(agent.lines()).empty(); }, kStartBound))
            << agent.text().toStdString();
        // Ten requests take some 20 ms (PostgreSQL) to 80 ms (SQLite) to drain.
        QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(
            database().engine() == TestEngine::Sqlite ? 80 : 25)));
        agent.kill();
        // One snapshot, taken after the kill, serves both marks and dispatches; two separate reads
        // of a growing log could show a request as unmarked that was not.
        const QStringList lines = agent.lines();
        const std::set<int> done = markedIn(lines);
        for (const Dispatch& d : dispatches(lines)) {
            copies[d.id].push_back(d.repeat);
            // Dispatched but without a logged mark in this run. The id stays in the set even if a
            // later round marks it.
            if (done.count(d.id) == 0)
                inFlightAtAKill.insert(d.id);
        }
    }

    AgentProcess last(data);
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(
        waitUntil([&] { return last.count(QStringLiteral("state: connected")) == 1; }, kStartBound))
        << last.text().toStdString();
    // Requests held by the agent killed last come back only when their lease runs out, so this
    // wait covers more than printing.
    ASSERT_TRUE(waitUntil([&] { return pending(database()) == 0; }, 120000))
        << last.text().toStdString();
    EXPECT_EQ(last.stop(), 0) << last.text().toStdString();
    for (const Dispatch& d : dispatches(last.lines()))
        copies[d.id].push_back(d.repeat);

    EXPECT_EQ(ids.size(), 200u);
    int printedAgain = 0;
    for (int id : ids) {
        SCOPED_TRACE(id);
        // For an id that was not dispatched at all, operator[] creates an empty vector, which the
        // next check reports as a lost request.
        const std::vector<bool>& c = copies[id];
        ASSERT_FALSE(c.empty());
        if (c.size() == 1)
            continue;
        ++printedAgain;
        // A second copy is allowed only for a request some kill caught before its mark was logged.
        EXPECT_EQ(inFlightAtAKill.count(id), 1u);
        // Starts at the second copy: flags {false, true, true} pass, {false, false} fail.
        for (std::size_t i = 1; i < c.size(); ++i)
            EXPECT_TRUE(c[i]) << "copy " << i << " without the repeat mark";
    }
    std::cout << "[ figures  ] " << inFlightAtAKill.size() << " requests in flight at a kill, "
              << printedAgain << " printed again with the repeat mark\n";
}

TEST_P(QueueClaims, TwoAgentsOnOneDatabasePrintEachOf500RequestsOnce) {
    const QString first =
        dataFolder(dir_, QStringLiteral("One"), database(), QStringLiteral("Backlog=drain"));
    const QString second =
        dataFolder(dir_, QStringLiteral("Two"), database(), QStringLiteral("Backlog=drain"));
    AgentProcess a(first);
    AgentProcess b(second);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // Both are connected before anything is queued, so neither finds the work already done by the
    // other.
    for (AgentProcess* agent : {&a, &b})
        ASSERT_TRUE(waitUntil([&] { return agent->count(QStringLiteral("state: connected")) == 1; },
                              kStartBound))
            << agent->text().toStdString();
    // In batches, so that both agents' polls find work.
    std::vector<int> ids;
    for (int batch = 0; batch < 10; ++batch) {
        const std::vector<int> more = enqueue(database(), 50);
        ids.insert(ids.end(), more.begin(), more.end());
        QTest::qWait(700);
    }
    ASSERT_TRUE(waitUntil([&] { return pending(database()) == 0; }, 300000))
        << a.text().toStdString() << b.text().toStdString();
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);

    std::map<int, int> printed;
    const std::vector<Dispatch> byA = dispatches(a.lines());
    const std::vector<Dispatch> byB = dispatches(b.lines());
    for (const auto* list : {&byA, &byB})
        for (const Dispatch& d : *list) {
            ++printed[d.id];
            // Neither agent is killed here, so no request has a reason to be handed out again.
            EXPECT_FALSE(d.repeat) << d.id;
        }
    for (int id : ids)
        EXPECT_EQ(printed[id], 1) << id;
    // The loop above has given each queued id an entry, so a larger map means an agent printed an
    // id this test did not queue: one stray id makes 501 against 500.
    EXPECT_EQ(printed.size(), ids.size());
    // Without work on both sides the once-only result would say nothing about competing agents.
    EXPECT_GT(byA.size(), 0u);
    EXPECT_GT(byB.size(), 0u);
    std::cout << "[ figures  ] " << byA.size() << " and " << byB.size()
              << " requests printed by the two agents\n";
}

TEST_P(QueueClaims, ABacklogOf200DrainsAtOnceWhereTheCadenceTakesFourSecondsEach) {
    const QString data =
        dataFolder(dir_, QStringLiteral("Kestrel"), database(), QStringLiteral("Backlog=drain"));
    // Queued before the agent starts, so that it finds the whole backlog waiting.
    enqueue(database(), 200);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return !dispatches(agent.lines()).empty(); }, kStartBound));
    // Timed from the first dispatch seen, which leaves the agent's start out. The figure is only
    // printed; no check depends on it.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitUntil([&] { return pending(database()) == 0; }, 300000))
        << agent.text().toStdString();
    const qint64 ms = elapsed.elapsed();
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(dispatches(agent.lines()).size(), 200u);
    EXPECT_EQ(agent.count(QStringLiteral("busy indicator off")), 1)
        << "one busy sign for the backlog";
    std::cout << "[ figures  ] 200 queued kitchen requests drained in about " << ms
              << " ms (polled every 100 ms); the described cadence takes 200 x 4 s = 800 s\n";
}

KESTREL_INSTANTIATE_ENGINES(QueueClaims);

// The notify socket a service manager listens on.
class NotifySocket final {
public:
    NotifySocket() {
        // Datagrams keep message boundaries, non-blocking mode lets messages() return once the
        // queue is empty, and close-on-exec keeps the descriptor out of the agent process.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        path_ = dir_.filePath(QStringLiteral("notify"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path_.toLocal8Bit();
        // At most one byte less than the field is copied, so the zeroed address keeps its
        // terminator.
        std::memcpy(address.sun_path, bytes.constData(),
                    std::min<std::size_t>(bytes.size(), sizeof(address.sun_path) - 1));
        ok_ = fd_ >= 0 &&
              ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    const QString& path() const { return path_; }
    // Every message received so far.
    QStringList messages() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            // An empty queue gives -1 here, which ends the drain.
            if (n <= 0)
                break;
            // Received datagrams are gone from the socket, so they are collected here and counts
            // cover the object's whole life.
            messages_.append(QString::fromUtf8(buffer, static_cast<int>(n)));
        }
        return messages_;
    }
    // Counts whole messages equal to the text, not messages containing it.
    int count(const QString& message) { return static_cast<int>(messages().count(message)); }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    bool ok_ = false;
    QStringList messages_;
};

TEST(QueueClaimsWatchdog, ReadyThenABeatPerPollingStepWhichAStuckStepStops) {
    if (!TestDatabase::postgresAvailable())
        GTEST_SKIP() << "needs the PostgreSQL server of scripts/test";
    TestDatabase db(TestEngine::Postgres);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    QTemporaryDir dir;
    const QString data = dataFolder(dir, QStringLiteral("Kestrel"), db, QString());
    NotifySocket socket;
    ASSERT_TRUE(socket.ok());

    qputenv("NOTIFY_SOCKET", socket.path().toLocal8Bit());
    AgentProcess agent(data);
    const bool started = agent.start();
    // The agent takes its environment at start. The variable is removed before the result is
    // asserted, because a failing ASSERT returns and would leave it set for later tests.
    qunsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(started);
    ASSERT_TRUE(
        waitUntil([&] { return socket.count(QStringLiteral("WATCHDOG=1")) >= 3; }, kStartBound))
        << agent.text().toStdString();
    EXPECT_EQ(socket.messages().first(), QStringLiteral("READY=1"));

    // The polling step's test query waits behind a lock that is never given up: a stuck step.
    QSqlDatabase sql = db.connection().database();
    ASSERT_TRUE(sql.transaction());
    QSqlQuery lock(sql);
    // This mode conflicts even with the lock of a plain SELECT, and it lasts until the transaction
    // ends, hence the transaction around it.
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE \"Lookup\" IN ACCESS EXCLUSIVE MODE")))
        << lock.lastError().text().toStdString();
    QTest::qWait(4000); // the step under way finishes its beat
    const int before = socket.count(QStringLiteral("WATCHDOG=1"));
    QTest::qWait(8000);
    EXPECT_EQ(socket.count(QStringLiteral("WATCHDOG=1")), before) << "beats from a stuck step";
    // Ends the transaction and with it the lock, so the waiting query can finish and the beats
    // must resume.
    ASSERT_TRUE(sql.commit());
    EXPECT_TRUE(waitUntil([&] { return socket.count(QStringLiteral("WATCHDOG=1")) > before; },
                          kStartBound));
    EXPECT_EQ(agent.stop(), 0);
    // Read after stop() has returned, so a beat sent after the stopping notice would show up as
    // the last message.
    EXPECT_EQ(socket.messages().constLast(), QStringLiteral("STOPPING=1"));
}

} // namespace
