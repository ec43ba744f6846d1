// The real agent binary on SQLite and PostgreSQL: a request queued while the agent is idle
// prints before the next 3-s polling step would have run; with the notices lost it still prints,
// at that step; a started agent connects and polls at once; and a request held by a killed
// agent of the same data folder prints again at once, marked only where its output had started.
// Times are compared only as the agent's own log stamps them: what came before what.

#include "db/ClaimSession.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "e2e/AgentProcess.h"
#include "report/ReportTestSupport.h"
#include "support/QueuedRequest.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kBound = 60000;
// The polling timer's period; being coarse, it may fire up to 5 % early.
constexpr qint64 kEarliestTickMs = 2850;

const QStringList kPrinters{QStringLiteral("Kitchen-Hot=pdf:out/kitchen-hot"),
                            QStringLiteral("Kitchen-Cold=pdf:out/kitchen-cold"),
                            QStringLiteral("CashBox=pdf:out/cashbox"),
                            QStringLiteral("Hall=pdf:out/hall")};

QString dataFolder(const QTemporaryDir& dir, TestDatabase& db, const QString& agentLines) {
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Kestrel"));
    EXPECT_TRUE(db.writeAgentIni(folder, kPrinters));
    if (!agentLines.isEmpty()) {
        QFile ini(QDir(folder).filePath(QStringLiteral("agent.ini")));
        EXPECT_TRUE(ini.open(QIODevice::Append));
        ini.write(("\n[Agent]\n" + agentLines + u'\n').toUtf8());
    }
    return folder;
}

// The stamp of the first log line containing part; a test failure when there is none.
QDateTime stampOf(AgentProcess& agent, const QString& part) {
    for (const QString& line : agent.lines()) {
        if (!line.contains(part))
            continue;
        const QDateTime at =
            QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (at.isValid())
            return at;
    }
    ADD_FAILURE() << "no line with \"" << part.toStdString() << "\" in\n"
                  << agent.text().toStdString();
    return {};
}

QString dispatched(int id) {
    return QStringLiteral("remote action %1: type 1").arg(id);
}

QString markedDone(int id) {
    return QStringLiteral("remote action %1 marked done at").arg(id);
}

class WakeUp : public DatabaseTest {
protected:
    // Prints one request to learn the polling timer's phase (marking a request done restarts
    // it), then queues another once the agent is idle again. The stamps: when the first was
    // marked, when the second was queued (by the agent's clock, the same as ours), when the
    // second was dispatched and marked. A round whose queueing came too late to tell a
    // wake-up from the tick (a loaded machine) is tried again.
    struct Round {
        QDateTime firstMarked;
        QDateTime queued;
        QDateTime dispatched;
        QDateTime marked;
    };
    std::optional<Round> round(AgentProcess& agent) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int first = QueueKitchenRequest(database().dm(), 6);
            const int idleBefore = agent.count(QStringLiteral("busy indicator off"));
            if (!waitUntil(
                    [&] {
                        return agent.count(QStringLiteral("busy indicator off")) > idleBefore &&
                               agent.count(markedDone(first)) == 1;
                    },
                    kBound)) {
                ADD_FAILURE() << agent.text().toStdString();
                return std::nullopt;
            }
            Round r;
            r.firstMarked = stampOf(agent, markedDone(first));
            r.queued = QDateTime::currentDateTime();
            const int second = QueueKitchenRequest(database().dm(), 6);
            if (!waitUntil([&] { return agent.count(markedDone(second)) == 1; }, kBound)) {
                ADD_FAILURE() << agent.text().toStdString();
                return std::nullopt;
            }
            r.dispatched = stampOf(agent, dispatched(second));
            r.marked = stampOf(agent, markedDone(second));
            if (r.firstMarked.msecsTo(r.queued) < kEarliestTickMs - 1000)
                return r;
        }
        ADD_FAILURE() << "the test never queued a request in time";
        return std::nullopt;
    }

    QTemporaryDir dir_;
};

TEST_P(WakeUp, AStartedAgentConnectsAndPollsAtOnceAndAQueuedRequestPrintsBeforeTheNextTick) {
    // Queued before the start: the first step prints it.
    const int waiting = QueueKitchenRequest(database().dm(), 6);
    AgentProcess agent(dataFolder(dir_, database(), QString()));
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(markedDone(waiting)) == 1; }, kBound))
        << agent.text().toStdString();
    // The timers start with the state "waiting for the database"; their first ticks come one
    // period later.
    const QDateTime timersStarted = stampOf(agent, QStringLiteral("state: waiting for"));
    EXPECT_LT(timersStarted.msecsTo(stampOf(agent, QStringLiteral("state: connected"))),
              kEarliestTickMs);
    EXPECT_LT(timersStarted.msecsTo(stampOf(agent, markedDone(waiting))), kEarliestTickMs)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(isPostgres() ? QStringLiteral("listening for queued requests")
                                       : QStringLiteral("write-ahead log for queued requests")),
              1)
        << agent.text().toStdString();

    // Its tickets were written and the request marked before the tick that follows the first
    // request's marking; a few times, as a notice may race the commit it tells of.
    for (int i = 0; i < 3; ++i) {
        const std::optional<Round> r = round(agent);
        ASSERT_TRUE(r);
        EXPECT_LE(r->queued, r->dispatched);
        EXPECT_LT(r->firstMarked.msecsTo(r->marked), kEarliestTickMs) << agent.text().toStdString();
    }
    EXPECT_EQ(agent.stop(), 0);
}

TEST_P(WakeUp, WithTheNoticesLostTheTickStillPrintsTheRequest) {
    // On PostgreSQL the insert trigger goes after the agent has listened; on SQLite the file
    // watch is turned off.
    AgentProcess agent(
        dataFolder(dir_, database(), isPostgres() ? QString() : QStringLiteral("WakeOnInsert=no")));
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(
        waitUntil([&] { return agent.count(QStringLiteral("state: connected")) == 1; }, kBound))
        << agent.text().toStdString();
    if (isPostgres()) {
        ASSERT_TRUE(waitUntil(
            [&] { return agent.count(QStringLiteral("listening for queued requests")) == 1; },
            kBound));
        ASSERT_TRUE(database().runSql(QStringLiteral("DROP TRIGGER \"RMA_Inserted\" ON "
                                                     "\"RemoteAction\"")))
            << database().error().toStdString();
    } else {
        EXPECT_EQ(agent.count(QStringLiteral("WakeOnInsert=no")), 1);
    }

    const std::optional<Round> r = round(agent);
    ASSERT_TRUE(r);
    // Not before the tick.
    EXPECT_GE(r->firstMarked.msecsTo(r->dispatched), kEarliestTickMs) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

TEST_P(WakeUp, AListeningConnectionTheServerEndsComesBackAndSaysSoOnceEach) {
    if (!isPostgres())
        GTEST_SKIP() << "the listening connection is PostgreSQL's";
    AgentProcess agent(dataFolder(dir_, database(), QString()));
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("listening for queued requests")) == 1; }, kBound))
        << agent.text().toStdString();
    ASSERT_TRUE(database().runSql(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                       "application_name = 'kestrel-listen' AND datname = current_database()")))
        << database().error().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return agent.count(QStringLiteral("wake-ups are back")) == 1; }, kBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("wake-ups fell back to polling")), 1)
        << agent.text().toStdString();

    // Wake-ups work again: a request prints before the tick.
    const std::optional<Round> r = round(agent);
    ASSERT_TRUE(r);
    EXPECT_LT(r->firstMarked.msecsTo(r->marked), kEarliestTickMs) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
    // Said once each, and every line the agent wrote is a stamped log line.
    EXPECT_EQ(agent.count(QStringLiteral("wake-ups fell back to polling")), 1);
    EXPECT_EQ(agent.count(QStringLiteral("wake-ups are back")), 1);
    EXPECT_EQ(agent.count(QStringLiteral("QSocketNotifier")), 0) << agent.text().toStdString();
    for (const QString& line : agent.lines())
        EXPECT_TRUE(QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                        .isValid())
            << line.toStdString();
}

QStringList ticketTexts(const QString& out) {
    QStringList texts;
    QDirIterator it(out, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        texts.append(report::test::pdfText(it.next()));
    return texts;
}

bool hasMark(const QString& text) {
    return text.contains(QStringLiteral("(تکرار)")) || text.contains(QStringLiteral(")تکرار("));
}

TEST_P(WakeUp, AKilledAgentsRequestPrintsAgainAtOnceMarkedOnlyWhereItsOutputHadStarted) {
    const QString data = dataFolder(dir_, database(), QString());
    AgentProcess first(data);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(
        waitUntil([&] { return first.count(QStringLiteral("state: connected")) == 1; }, kBound))
        << first.text().toStdString();
    // The folder as the agent names it in its holder.
    static const QRegularExpression folderRe(QStringLiteral("data folder (.*), database "));
    const auto folderMatch = folderRe.match(first.text());
    ASSERT_TRUE(folderMatch.hasMatch());
    const QString folder = folderMatch.captured(1);
    const QString host = QSysInfo::machineHostName();
    const QString holder = db::ClaimHolderName(host, first.pid(), folder);

    // The first agent holds order 1's request (three tickets): the first came out, the second's
    // output had started, the third had not. Its own polls leave its live claim alone. Another
    // host's agent, and another data folder's on this host, hold a request each.
    const int held = QueueKitchenRequest(database().dm(), 1);
    const int otherHost = QueueKitchenRequest(database().dm(), 2);
    const int otherFolder = QueueKitchenRequest(database().dm(), 3);
    const QString now = isPostgres() ? QStringLiteral("now()")
                                     : QStringLiteral("(julianday('now') - 2440587.5) * 86400.0");
    const struct {
        int id;
        QString holder;
    } claims[] = {{held, holder},
                  {otherHost, db::ClaimHolderName(QStringLiteral("till-2"), first.pid(), folder)},
                  {otherFolder, db::ClaimHolderName(host, first.pid(), folder + u'x')}};
    for (const auto& c : claims)
        ASSERT_TRUE(database().runSql(
            QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimHolder] = ?, [RMA_ClaimTime] = "
                           "%1, [RMA_ClaimCount] = 1 WHERE [RMA_ID] = ?")
                .arg(now),
            {c.holder, c.id}))
            << database().error().toStdString();
    ASSERT_TRUE(database().runSql(
        QStringLiteral("INSERT INTO [RemoteActionTicket] ([RAT_RMA_ID], [RAT_No], [RAT_Printer], "
                       "[RAT_Holder], [RAT_StartTime], [RAT_ConfirmTime]) VALUES "
                       "(?, 1, 'Kitchen-Hot', ?, %1, %1), (?, 2, 'Kitchen-Cold', ?, %1, NULL)")
            .arg(now),
        {held, holder, held, holder}))
        << database().error().toStdString();

    first.kill();
    AgentProcess second(data);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(waitUntil([&] { return second.count(markedDone(held)) == 1; }, kBound))
        << second.text().toStdString();
    // In its first step, before the first tick of its timers.
    const QDateTime timersStarted = stampOf(second, QStringLiteral("state: waiting for"));
    EXPECT_LT(timersStarted.msecsTo(stampOf(second, markedDone(held))), kEarliestTickMs)
        << second.text().toStdString();
    EXPECT_EQ(second.count(QStringLiteral("1 request(s) held by an earlier agent")), 1)
        << second.text().toStdString();
    EXPECT_EQ(second.count(dispatched(held)), 1);
    EXPECT_EQ(second.count(QStringLiteral("came out before; not printed again")), 1);
    EXPECT_EQ(second.stop(), 0);

    const QStringList tickets = ticketTexts(QDir(data).filePath(QStringLiteral("out")));
    ASSERT_EQ(tickets.size(), 2) << tickets.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_NE(hasMark(tickets[0]), hasMark(tickets[1]))
        << tickets.join(QStringLiteral("\n---\n")).toStdString();
    // The other agents' claims wait for their lease.
    for (const int id : {otherHost, otherFolder}) {
        EXPECT_EQ(second.count(dispatched(id)), 0) << id;
        auto claim = database().dm().NewStoredProc();
        claim->setCommandText(QStringLiteral("RMA_SelectClaim"));
        claim->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
        claim->open();
        EXPECT_EQ(claim->field(QStringLiteral("RMA_ClaimCount")).asInteger(), 1) << id;
    }
}

KESTREL_INSTANTIATE_ENGINES(WakeUp);

} // namespace
