// The real agent on Engine=sqlserver (tds-double), its kitchens on receipt printers played by
// the printer double. SQL Server keeps no claims, so the agent writes each request to its own
// ticket spool, marks it done in the database and prints from the spool: a kitchen out of
// paper holds its ticket there while the other kitchen prints, a kill during the wait loses
// nothing, and a ticket printed again after a kill carries the repeat mark only where a copy
// of it may have come out.

#include "db/TicketSpool.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"
#include "support/QueuedRequest.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

#include <sys/stat.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kPrintBound = 60000;

// Sessions that carried a ticket (the status questions carry none).
int tickets(const EscPosPrinterDouble& printer) {
    int n = 0;
    for (const auto& s : printer.sessions())
        n += s.pages.isEmpty() ? 0 : 1;
    return n;
}

// Sessions that carried a ticket's bytes, however few: more than the status questions
// (DLE EOT 1-4 and GS r 1 are 15 bytes).
int ticketSessions(const EscPosPrinterDouble& printer) {
    int n = 0;
    for (const auto& s : printer.sessions())
        n += s.bytes.size() > 15 ? 1 : 0;
    return n;
}

class SqlServerSpoolEndToEnd : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        demo_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(demo_->ok()) << demo_->error().toStdString();
        ASSERT_TRUE(
            demo_->runSql(QStringLiteral("CREATE TABLE \"MarkCount\" (\"RMA_ID\" INTEGER)")));
        ASSERT_TRUE(demo_->runSql(QStringLiteral(
            "CREATE TRIGGER count_marks AFTER UPDATE OF \"RMA_IsDone\" ON \"RemoteAction\" "
            "BEGIN INSERT INTO \"MarkCount\" VALUES (NEW.\"RMA_ID\"); END")));
        TdsDoubleProcess::Options options;
        options.databaseFile = demo_->spec().database;
        options.quiet = true;
        QString error;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();

        hot_.setResponder(hotPaper_.responder());
        cold_.setResponder(coldPaper_.responder());
        // Paper that ran out during a ticket stays out, whatever the next question meets.
        hot_.setSessionEndHandler([this](const EscPosPrinterDouble::Session& session) {
            if (!session.pages.isEmpty() && hotPaper_.paperOutAfter >= 0) {
                hotPaper_.paperEnd = true;
                hotPaper_.paperOutAfter = -1;
            }
        });
        cold_.setSessionEndHandler([this](const EscPosPrinterDouble::Session& session) {
            if (!session.pages.isEmpty() && coldPaper_.paperOutAfter >= 0) {
                coldPaper_.paperEnd = true;
                coldPaper_.paperOutAfter = -1;
            }
        });
        ASSERT_TRUE(hot_.listenTcp(0, &error) && hot_.start(&error)) << error.toStdString();
        ASSERT_TRUE(cold_.listenTcp(0, &error) && cold_.start(&error)) << error.toStdString();
        data_ = folder(QStringLiteral("Kestrel"));
    }

    void writeFolder(const QByteArray& agentSection) {
        writeSqlServerFolder(data_, server_.port(), QByteArrayLiteral("Secret;1"),
                             QStringLiteral("Kitchen-Hot=escpos:tcp://127.0.0.1:%1?timeout=3\n"
                                            "Kitchen-Cold=escpos:tcp://127.0.0.1:%2?timeout=3\n"
                                            "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n")
                                 .arg(hot_.port())
                                 .arg(cold_.port())
                                 .toUtf8());
        QFile ini(QDir(data_).filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Agent]\n" + agentSection + '\n');
    }

    // The request's done flag and how often it was marked, as the database has them.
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

    bool allDone(const std::vector<int>& ids) {
        for (int id : ids)
            if (!state(id).first)
                return false;
        return true;
    }

    // The requests the spool still holds to print or to mark, as kestrelctl reads it.
    int spooled() {
        db::TicketSpool spool;
        QList<db::TicketSpool::Entry> entries;
        if (!spool.open(db::TicketSpool::fileIn(data_), true) || !spool.pending(&entries))
            return -1;
        int n = 0;
        for (const auto& e : entries)
            n += e.finished.isValid() ? 0 : 1;
        return n;
    }

    // The tickets the spool holds as confirmed by their printer, and how many requests it
    // holds.
    std::pair<int, int> confirmedTickets() {
        std::pair<int, int> counts{-1, -1};
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spool-read"));
            db.setDatabaseName(db::TicketSpool::fileIn(data_));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery q(db);
            if (db.open() &&
                q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM spool_ticket WHERE confirmed "
                                      "IS NOT NULL), (SELECT COUNT(*) FROM spool_request)")) &&
                q.next())
                counts = {q.value(0).toInt(), q.value(1).toInt()};
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("spool-read"));
        return counts;
    }

    std::unique_ptr<TestDatabase> demo_;
    TdsDoubleProcess server_;
    EscPosPrinterDouble hot_;
    EscPosPrinterDouble cold_;
    PrinterStatusModel hotPaper_;
    PrinterStatusModel coldPaper_;
    QString data_;
};

bool connected(AgentProcess& agent) {
    return waitUntil(
        [&] {
            return agent.count(QStringLiteral("connection step: database connected")) == 1 ||
                   !agent.running();
        },
        kStartBound);
}

// Order 1: one ticket for the hot kitchen, two for the cold one. The hot kitchen out of paper:
// the request is marked done in the database at once, the cold kitchen prints, the hot ticket
// waits in the spool (kestrelctl status says so) and comes out once, plain, when the paper is
// back.
TEST_F(SqlServerSpoolEndToEnd, AKitchenOutOfPaperHoldsItsTicketWhileTheRequestIsMarkedDone) {
    writeFolder("PrinterFault=wait\n");
    hotPaper_.paperEnd = true;
    AgentProcess agent(data_);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("PrinterFault=wait needs the claims")), 0);
    const int id = QueueKitchenRequest(demo_->dm(), 1);
    ASSERT_TRUE(waitUntil(
        [&] { return (state(id).first && tickets(cold_) == 2) || !agent.running(); }, kPrintBound))
        << agent.text().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("tickets of it wait in the ticket spool")) == 1; },
        kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(tickets(hot_), 0);
    EXPECT_EQ(spooled(), 1);
    const CtlResult status = runKestrelctl(
        data_, {QStringLiteral("status"), QStringLiteral("--log"), QStringLiteral("0")});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("ticket spool: 1 request(s)")))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("action %1 (order 1), spooled").arg(id)))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("marked done, printing")))
        << status.out.toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(db::TicketSpool::fileIn(data_)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    hotPaper_.paperEnd = false;
    ASSERT_TRUE(waitUntil([&] { return spooled() == 0 || !agent.running(); }, kPrintBound))
        << agent.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return tickets(hot_) >= 1; }, kPrintBound));
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(tickets(hot_), 1);
    EXPECT_EQ(tickets(cold_), 2);
    EXPECT_EQ(state(id).second, 1);
    EXPECT_EQ(agent.count(QStringLiteral("printed again with the repeat mark")), 0);
    EXPECT_EQ(agent.count(QStringLiteral("came out before; not printed again")), 2)
        << agent.text().toStdString();
}

struct KillCase {
    const char* name;
    // The hot kitchen's paper runs out this far into its ticket; -1: out before it.
    qint64 paperOutAfter;
    // Whether a copy of the hot ticket may have come out before the kill.
    bool started;
};

class SpoolKill : public SqlServerSpoolEndToEnd, public ::testing::WithParamInterface<KillCase> {};

// Killed while the hot ticket waits; restarted with the paper back: the spool is finished first,
// the hot ticket comes out once more, with the repeat mark only where its first copy had
// started, and the cold kitchen's confirmed tickets are not printed again.
TEST_P(SpoolKill, TheWaitingTicketPrintsOnceAfterARestart) {
    writeFolder("PrinterFault=wait\n");
    if (GetParam().paperOutAfter < 0)
        hotPaper_.paperEnd = true;
    else
        hotPaper_.paperOutAfter = GetParam().paperOutAfter;
    std::optional<AgentProcess> agent(std::in_place, data_);
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(connected(*agent)) << agent->text().toStdString();
    const int id = QueueKitchenRequest(demo_->dm(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent->count(QStringLiteral("tickets of it wait in the ticket spool")) == 1 ||
                   !agent->running();
        },
        kPrintBound))
        << agent->text().toStdString();
    ASSERT_TRUE(state(id).first);
    const int hotBefore = ticketSessions(hot_);
    EXPECT_EQ(hotBefore, GetParam().started ? 1 : 0);
    ASSERT_EQ(tickets(cold_), 2);
    agent->kill();
    agent.reset();

    hotPaper_.paperEnd = false;
    agent.emplace(data_);
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(waitUntil([&] { return spooled() == 0 || !agent->running(); }, kPrintBound))
        << agent->text().toStdString();
    EXPECT_EQ(agent->count(QStringLiteral("remote action %1 (order 1) is in the ticket spool "
                                          "since")
                               .arg(id)),
              1)
        << agent->text().toStdString();
    EXPECT_EQ(agent->stop(), 0);
    EXPECT_EQ(ticketSessions(hot_), hotBefore + 1);
    EXPECT_EQ(tickets(cold_), 2);
    EXPECT_EQ(agent->count(QStringLiteral("printed again with the repeat mark")),
              GetParam().started ? 1 : 0)
        << agent->text().toStdString();
    EXPECT_EQ(agent->count(QStringLiteral("came out before; not printed again")), 2);
    EXPECT_EQ(state(id).second, 1) << "marked once, before the kill";
    EXPECT_EQ(agent->count(QStringLiteral("remote action %1 marked done").arg(id)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolKill,
                         ::testing::Values(KillCase{"PaperOutBeforeTheTicket", -1, false},
                                           KillCase{"PaperOutDuringTheTicket", 3000, true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.name);
                         });

// A wait past PrinterWaitLimit fails its ticket as on our own engines: the operator is told which
// order and which kitchen's ticket was lost, and the spool lets the request go.
TEST_F(SqlServerSpoolEndToEnd, AWaitPastItsLimitFailsTheTicketAndNamesOrderAndKitchen) {
    writeFolder("PrinterFault=wait\nPrinterWaitLimit=10\n");
    hotPaper_.paperEnd = true;
    AgentProcess agent(data_);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    const int id = QueueKitchenRequest(demo_->dm(), 1);
    ASSERT_TRUE(waitUntil([&] { return spooled() == 1 || !agent.running(); }, kPrintBound));
    ASSERT_TRUE(waitUntil([&] { return spooled() == 0 || !agent.running(); }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("PrinterWaitLimit): its tickets are tried once more")), 1);
    EXPECT_GE(agent.count(QStringLiteral("order 1's ticket \"")), 1) << agent.text().toStdString();
    EXPECT_GE(agent.count(QStringLiteral("is given up after its wait")), 1);
    // The operator's text names the order and the printer.
    EXPECT_GE(agent.count(QStringLiteral("فاکتور شماره 1 چاپ نشد: چاپگر Kitchen-Hot")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(tickets(hot_), 0);
    EXPECT_EQ(tickets(cold_), 2);
    EXPECT_EQ(state(id).second, 1);
    EXPECT_EQ(agent.stop(), 0);
}

// 200 kitchen requests, the kitchens' paper running out and coming back at random, ten kills at
// random moments: every ticket comes out, each copy beyond the first carries the repeat mark,
// and each request is marked done once.
TEST_F(SqlServerSpoolEndToEnd, TenKillsAndRandomPaperFaultsDuring200RequestsLoseNothing) {
    writeFolder("PrinterFault=wait\nBacklog=drain\n");
    std::vector<int> ids;
    int marks = 0;
    int skipped = 0;
    const auto tally = [&](AgentProcess& agent) {
        marks += agent.count(QStringLiteral("printed again with the repeat mark"));
        skipped += agent.count(QStringLiteral("came out before; not printed again"));
    };
    QRandomGenerator* random = QRandomGenerator::global();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 20; ++i)
            ids.push_back(QueueKitchenRequest(demo_->dm(), 1));
        // Out before, out in the middle of a ticket, or there, for each kitchen.
        for (PrinterStatusModel* paper : {&hotPaper_, &coldPaper_}) {
            const quint32 pick = random->bounded(3);
            paper->paperEnd = pick == 0;
            paper->paperOutAfter = pick == 1 ? 2000 + random->bounded(4000) : -1;
        }
        AgentProcess agent(data_);
        ASSERT_TRUE(agent.start());
        ASSERT_TRUE(waitUntil(
            [&] {
                return agent.count(QStringLiteral("(kitchen tickets) for order 1")) > 0 ||
                       !agent.running();
            },
            kStartBound))
            << agent.text().toStdString();
        waitUntil([] { return false; }, static_cast<int>(random->bounded(1500)));
        // The paper comes back at random too, while the agent waits.
        if (random->bounded(2) == 0) {
            hotPaper_.paperEnd = false;
            coldPaper_.paperEnd = false;
        }
        waitUntil([] { return false; }, static_cast<int>(random->bounded(1500)));
        agent.kill();
        tally(agent);
    }
    hotPaper_.paperEnd = false;
    hotPaper_.paperOutAfter = -1;
    coldPaper_.paperEnd = false;
    coldPaper_.paperOutAfter = -1;
    AgentProcess last(data_);
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(
        waitUntil([&] { return (allDone(ids) && spooled() == 0) || !last.running(); }, 300000))
        << last.text().toStdString();
    EXPECT_EQ(last.stop(), 0);
    tally(last);

    for (int id : ids)
        EXPECT_EQ(state(id).second, 1) << "request " << id;
    // One ticket for the hot kitchen and two for the cold one per request, each confirmed by
    // its printer once its paper was there.
    EXPECT_EQ(confirmedTickets(), std::make_pair(600, 200));
    EXPECT_GE(tickets(hot_), 200);
    EXPECT_GE(tickets(cold_), 400);
    EXPECT_EQ(last.count(QStringLiteral("is given up after its wait")), 0);
    EXPECT_EQ(last.count(QStringLiteral("prints without the ticket spool")), 0);
    const int copies = ticketSessions(hot_) + ticketSessions(cold_);
    // No ticket twice without the mark. A kill in the moment between the spool taking a
    // ticket's start and its first byte leaving marks a ticket that had no copy yet.
    EXPECT_LE(copies - 600, marks);
    std::cout << "[ figures  ] " << marks << " tickets printed again with the repeat mark, "
              << copies - 600 << " of them after an earlier copy reached the printer; " << skipped
              << " that had come out skipped\n";
}

} // namespace
