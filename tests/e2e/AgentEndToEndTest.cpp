// The real agent binary, headless, on a temporary data folder: remote actions enqueued with
// kestrelctl are handled and marked done exactly once, also across a database outage.

#include "db/AgentConfig.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "e2e/TcpProxy.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Bounds for waiting; the agent polls every 3 s and pauses 1 s after each action.
constexpr int kStartBound = 30000;
// In milliseconds. Four actions, each with a 3 s poll and a 1 s pause, need about 16 s, so this
// bound leaves ample room for a slow machine.
constexpr int kActionsBound = 60000;

// The test's own view of the queue, through a connection of its own.
class QueueProbe final {
public:
    // A constructor cannot return a result, so the outcome of the open is kept for ok(), which the
    // tests assert before they use the probe.
    explicit QueueProbe(const db::ConnectionParams& spec) { ok_ = dm_.ADOConnection.open(spec); }
    bool ok() const { return ok_; }

    // A trigger that counts every marking of every action, so "exactly once" is the
    // database's own record.
    bool installMarkCounter() {
        // SQLite takes the trigger's body inline, while PostgreSQL needs a function for it,
        // created before the trigger that names it. The names are quoted there because PostgreSQL
        // folds unquoted ones to lower case. UPDATE OF fires whenever the column is assigned, even
        // with the value it already had, so marking an action a second time adds a second row.
        const bool sqlite = dm_.ADOConnection.spec().engine == db::Engine::Sqlite;
        const QStringList statements =
            sqlite ? QStringList{QStringLiteral("CREATE TABLE MarkCount (RMA_ID INTEGER)"),
                                 QStringLiteral("CREATE TRIGGER count_marks AFTER UPDATE OF "
                                                "RMA_IsDone ON RemoteAction BEGIN INSERT INTO "
                                                "MarkCount VALUES (NEW.RMA_ID); END")}
                   : QStringList{
                         QStringLiteral("CREATE TABLE \"MarkCount\" (\"RMA_ID\" integer)"),
                         QStringLiteral("CREATE FUNCTION count_marks() RETURNS trigger LANGUAGE "
                                        "plpgsql AS $f$ BEGIN INSERT INTO \"MarkCount\" VALUES "
                                        "(NEW.\"RMA_ID\"); RETURN NEW; END $f$"),
                         QStringLiteral("CREATE TRIGGER count_marks AFTER UPDATE OF "
                                        "\"RMA_IsDone\" ON \"RemoteAction\" FOR EACH ROW "
                                        "EXECUTE FUNCTION count_marks()")};
        // DDL does not go through prepared statements on PostgreSQL.
        for (const QString& sql : statements) {
            QSqlQuery query(dm_.ADOConnection.database());
            if (!query.exec(sql)) {
                ADD_FAILURE() << query.lastError().text().toStdString();
                return false;
            }
        }
        return true;
    }

    // The defaults are also the answer for an id that is not found or a query that fails: not
    // done, with no marks.
    struct Row {
        bool done = false;
        QString date;
        QString time;
        int marks = 0;
    };

    // Reads the action and its number of markings in one query, and both places for the id are
    // filled by the same arg(). A missing row is returned as not done, so a caller that polls goes
    // on waiting, while an exception is reported as a test failure instead of leaving the test.
    Row row(int id) {
        Row r;
        try {
            auto cmd = dm_.NewQuery();
            cmd->setCommandText(
                QStringLiteral("SELECT [RMA_IsDone], [RMA_ActionDate], [RMA_ActionTime], "
                               "(SELECT COUNT(*) FROM [MarkCount] m WHERE m.[RMA_ID] = %1) "
                               "FROM [RemoteAction] WHERE [RMA_ID] = %1")
                    .arg(id));
            cmd->open();
            if (cmd->eof())
                return r;
            r.done = cmd->field(0).asBoolean();
            r.date = cmd->field(1).asString();
            r.time = cmd->field(2).asString();
            r.marks = cmd->field(3).asInteger();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        return r;
    }

    // Meant to be polled: it queries one id after another and stops at the first that is not done.
    // An empty list counts as done.
    bool allDone(const std::vector<int>& ids) {
        for (int id : ids)
            if (!row(id).done)
                return false;
        return true;
    }

private:
    db::TDM dm_;
    bool ok_ = false;
};

// Pairs the id that kestrelctl's enqueue gave with the text expected in the agent's log, so that
// the check after the run needs no knowledge of the types.
struct Enqueued {
    int id;
    QString printLine; // how the dispatch is logged; empty: no print operation
};

// One action of each type, as waiters' devices send them.
std::vector<Enqueued> enqueueOneOfEachType(const QString& folder) {
    // Persian text on purpose: the name has to pass through the command line, the database and the
    // log unchanged, since the expected print lines contain it.
    const QString device = QStringLiteral("تبلت سالن ۱");
    std::vector<Enqueued> out;
    out.push_back(
        {enqueue(folder, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                          QStringLiteral("1"), QStringLiteral("--device"), device}),
         QStringLiteral("type 1 (kitchen tickets) for order 1 from \"%1\"").arg(device)});
    out.push_back(
        {enqueue(folder, {QStringLiteral("--order"), QStringLiteral("2"), QStringLiteral("--type"),
                          QStringLiteral("2"), QStringLiteral("--user"), QStringLiteral("4"),
                          QStringLiteral("--device"), device}),
         QStringLiteral("type 2 (customer invoice) for order 2 from \"%1\"").arg(device)});
    out.push_back(
        {enqueue(folder, {QStringLiteral("--order"), QStringLiteral("3"), QStringLiteral("--type"),
                          QStringLiteral("3"), QStringLiteral("--device"), device,
                          QStringLiteral("--message"), QStringLiteral("میز ۵ به میز ۸ رفت")}),
         QStringLiteral("type 3 (message to the kitchens) for order 3 from \"%1\"").arg(device)});
    // A type of a newer device; kestrelctl queues it only when asked to.
    out.push_back(
        {enqueue(folder, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                          QStringLiteral("4"), QStringLiteral("--force")}),
         QString()});
    return out;
}

std::vector<int> idsOf(const std::vector<Enqueued>& actions) {
    std::vector<int> ids;
    for (const Enqueued& a : actions)
        ids.push_back(a.id);
    return ids;
}

// Each action marked once, stamped with a 24-hour time and the machine's date separator
// (en_US: "/"), and its print operation called once.
void expectHandledOnce(QueueProbe& probe, AgentProcess& agent,
                       const std::vector<Enqueued>& actions) {
    // Anchored at both ends, with two digits for each part. 09:05:00 and 23:59:59 match, while
    // 9:05:00 and 24:00:00 do not.
    static const QRegularExpression time24(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d$"));
    static const QRegularExpression date(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}$"));
    for (const Enqueued& a : actions) {
        SCOPED_TRACE(a.id);
        // Read once, after the caller has waited for all actions to be done. The mark count comes
        // from the trigger and the log count from the agent, so a repeated marking shows up even
        // if only one of the two records it.
        const QueueProbe::Row r = probe.row(a.id);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(r.marks, 1);
        EXPECT_TRUE(time24.match(r.time).hasMatch()) << r.time.toStdString();
        EXPECT_TRUE(date.match(r.date).hasMatch()) << r.date.toStdString();
        EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(a.id)), 1);
        // An action with no print text must instead be logged as having no print operation, also
        // exactly once. It is marked done like the others.
        if (!a.printLine.isEmpty())
            EXPECT_EQ(
                agent.count(QStringLiteral("remote action %1: %2").arg(a.id).arg(a.printLine)), 1)
                << a.printLine.toStdString();
        else
            EXPECT_EQ(agent.count(QStringLiteral("remote action %1: no print operation").arg(a.id)),
                      1);
    }
}

using AgentEndToEnd = DataFolderTest;

TEST_F(AgentEndToEnd, HandlesEveryTypeOnSqliteExactlyOnce) {
    const QString data = folder(QStringLiteral("Kestrel"));
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    QueueProbe probe(AgentConfig::load(data).connectionSpec());
    ASSERT_TRUE(probe.ok());
    // The counter has to be in place before the agent can mark anything, or an early marking would
    // go uncounted and the check for exactly one would mean nothing.
    ASSERT_TRUE(probe.installMarkCounter());

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString();

    const std::vector<Enqueued> actions = enqueueOneOfEachType(data);
    // The wait also ends when the agent dies, so a crash is reported at once and not after the
    // full minute. The second running() check then turns that early end into a failure, with the
    // agent's log as the message.
    ASSERT_TRUE(waitUntil([&] { return probe.allDone(idsOf(actions)) || !agent.running(); },
                          kActionsBound) &&
                agent.running())
        << agent.text().toStdString();
    // One more polling round finds nothing to do again.
    QTest::qWait(4000);
    expectHandledOnce(probe, agent, actions);

    EXPECT_TRUE(agent.running());
    // An orderly end shows twice: the exit code is 0 and the last log line ends in "closed". The
    // count after it shows that the agent connected once and did not lose the database on the way.
    EXPECT_EQ(agent.stop(), 0);
    ASSERT_FALSE(agent.lines().isEmpty());
    EXPECT_TRUE(agent.lines().constLast().endsWith(QStringLiteral(" closed")));
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 1);
}

TEST_F(AgentEndToEnd, BadConfigurationAndBadActionsNeitherCrashNorHang) {
    const QString data = folder(QStringLiteral("Kestrel"));
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    // The connection details are read before agent.ini is overwritten below, so the probe does not
    // depend on the damaged file.
    QueueProbe probe(AgentConfig::load(data).connectionSpec());
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(probe.installMarkCounter());

    // A damaged agent.ini: a bad port, a line of junk, a bad printer. (An unknown engine
    // stops the start: AgentSafetyEndToEndTest.)
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray junk("[Database]\nEngine=sqlite\nPort=abc\n");
    junk += QByteArray("\x01\x02\xff", 3);
    junk += " junk without equals\n[Printers]\nBroken=lpt:\n";
    ini.write(junk);
    ini.close();

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    // The bad port and the junk must not keep the agent from its SQLite database, as the engine
    // line itself is intact.
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("agent.ini: line 4: expected key=value")), 1)
        << agent.text().toStdString();

    const int unknownType =
        enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                       QStringLiteral("200"), QStringLiteral("--force")});
    const int badOrder =
        enqueue(data, {QStringLiteral("--order"), QStringLiteral("-5"), QStringLiteral("--type"),
                       QStringLiteral("1"), QStringLiteral("--force")});
    // Both actions have to end up done although neither can lead to a proper print. The marks are
    // then checked to be 1 each, after a further wait of 4 s, which is longer than one poll.
    ASSERT_TRUE(waitUntil(
                    [&] {
                        return probe.allDone({unknownType, badOrder}) || !agent.running();
                    },
                    kActionsBound) &&
                agent.running())
        << agent.text().toStdString();
    QTest::qWait(4000);
    EXPECT_EQ(probe.row(unknownType).marks, 1);
    EXPECT_EQ(probe.row(badOrder).marks, 1);
    // The two take different ways through the agent. Type 200 has no print operation at all,
    // whereas order -5 has a known type and is therefore dispatched as kitchen tickets like any
    // other order.
    EXPECT_EQ(
        agent.count(
            QStringLiteral("remote action %1: no print operation for type 200").arg(unknownType)),
        1);
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1: type 1 (kitchen tickets) for order -5")
                              .arg(badOrder)),
              1);
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(AgentEndToEnd, ReconnectsByItselfAfterTenSecondsWithoutTheDatabase) {
    TestDatabase pg(TestEngine::Postgres);
    // Skipping and failing are kept apart: a database that is not available skips the test, while
    // one that could not be set up fails it.
    if (pg.skipped())
        GTEST_SKIP() << pg.error().toStdString();
    ASSERT_TRUE(pg.ok()) << pg.error().toStdString();

    // Connects straight to the server and not through the proxy, so the test can still read the
    // queue while the agent is cut off.
    QueueProbe probe(pg.spec());
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(probe.installMarkCounter());

    // kestrelctl, like the waiters' devices, reaches the server directly; the agent only
    // through the proxy that the test cuts.
    const QString ctlData = folder(QStringLiteral("ctl"));
    ASSERT_TRUE(pg.writeAgentIni(ctlData));
    TcpProxy proxy(pg.spec().host, static_cast<quint16>(pg.spec().port));
    ASSERT_TRUE(proxy.listen());

    // A value that would not turn up in the log by chance, so that searching the agent's whole
    // output for it at the end means something.
    const QString secret = QStringLiteral("e2e-Secret-4711");
    const QString data = folder(QStringLiteral("Kestrel"));
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The permissions are narrowed while the file is still empty, so the password is not written
    // into a file that others may read.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The agent gets the proxy's port here in place of the server's. The port is filled in first
    // and the three texts together in one call, so a percent sign in one of them is not replaced
    // again.
    ini.write(QStringLiteral("[Database]\nEngine=postgresql\nHost=127.0.0.1\nPort=%1\nName=%2\n"
                             "User=%3\nPassword=%4\nConnectTimeout=2\n")
                  .arg(proxy.port())
                  .arg(pg.spec().database, pg.spec().user, secret)
                  .toUtf8());
    ini.close();

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    const QString connected = QStringLiteral("connection step: database connected");
    ASSERT_TRUE(waitUntil([&] { return agent.count(connected) == 1; }, kStartBound))
        << agent.text().toStdString();

    std::vector<Enqueued> actions;
    actions.push_back({enqueue(ctlData, {QStringLiteral("--order"), QStringLiteral("6"),
                                         QStringLiteral("--type"), QStringLiteral("1")}),
                       QStringLiteral("type 1 (kitchen tickets) for order 6 from \"\"")});
    // Cut only once the agent has heard its mark commit: a cut between the server's commit
    // and its reply leaves the agent rightly unsure, and it marks again.
    ASSERT_TRUE(waitUntil(
                    [&] {
                        return agent.count(QStringLiteral("remote action %1 marked done")
                                               .arg(actions.front().id)) == 1 ||
                               !agent.running();
                    },
                    kActionsBound) &&
                agent.running())
        << agent.text().toStdString();

    // The outage: waiters keep sending, and the queue waits for the agent.
    proxy.setDown(true);
    // Started right after the cut, so the time spent on queueing actions and on waiting for the
    // agent to notice counts towards the ten seconds.
    QElapsedTimer outage;
    outage.start();
    // These go in through the direct connection, so they are in the queue while the agent cannot
    // see them. With the one handled before the cut, the list now holds five actions.
    for (Enqueued& e : enqueueOneOfEachType(ctlData))
        actions.push_back(std::move(e));
    // Either message is accepted as proof that the agent noticed the loss, as the test does not
    // fix which of the two is logged.
    EXPECT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("database test failed")) +
                       agent.count(QStringLiteral("database connection closed")) >
                   0;
        },
        10000))
        << agent.text().toStdString();
    // Fills the outage up to ten seconds: if 4 s have passed since the cut, this waits 6 s more.
    // The result is not checked, because the clock alone ends the wait, within the slightly larger
    // bound.
    waitUntil([&] { return outage.elapsed() >= 10000; }, 11000);
    // Still the first connection only, so the agent did not report a reconnect while the proxy was
    // down.
    EXPECT_EQ(agent.count(connected), 1);
    proxy.setDown(false);

    ASSERT_TRUE(waitUntil([&] { return probe.allDone(idsOf(actions)) || !agent.running(); },
                          kActionsBound) &&
                agent.running())
        << agent.text().toStdString();
    QTest::qWait(4000);
    // The action from before the cut is checked again with the other four, so a second marking or
    // a second print after the reconnect would be found.
    expectHandledOnce(probe, agent, actions);
    // Reconnected by itself, lookups and settings loaded again.
    EXPECT_EQ(agent.count(connected), 2);
    EXPECT_FALSE(agent.text().contains(secret));

    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
