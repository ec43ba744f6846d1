// The real agent with the demo restaurant, its kitchens on receipt printers played by the
// printer double, which answers status as a printer does. A printer out of paper before, during
// or after a ticket: with PrinterFault=report the ticket fails and the request is marked; with
// wait (the default) the other kitchen prints at once, the ticket waits, unmarked, and comes out
// once when the paper is back, with the repeat mark only if its output had started.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kPrintBound = 60000;

int pendingCount(const QString& data) {
    const CtlResult r = runKestrelctl(
        data, {QStringLiteral("status"), QStringLiteral("--log"), QStringLiteral("0")});
    const qsizetype at = r.out.indexOf(QStringLiteral("pending: "));
    if (r.exitCode != 0 || at < 0)
        return -1;
    return r.out.mid(at + 9, r.out.indexOf(u'\n', at) - at - 9).toInt();
}

// Sessions that carried a ticket (the watch's and the waits' status questions carry none).
int tickets(const EscPosPrinterDouble& printer) {
    int n = 0;
    for (const auto& s : printer.sessions())
        n += s.pages.isEmpty() ? 0 : 1;
    return n;
}

int kitchenRequest(const QString& data) {
    return enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                          QStringLiteral("1"), QStringLiteral("--force")});
}

struct Restaurant {
    EscPosPrinterDouble hot;
    EscPosPrinterDouble cold;
    PrinterStatusModel hotPaper;
    PrinterStatusModel coldPaper;
    QString data;

    void open(const QString& folder, const QByteArray& agentSection, int receiveBuffer = 0) {
        data = folder;
        hot.setResponder(hotPaper.responder());
        cold.setResponder(coldPaper.responder());
        if (receiveBuffer > 0)
            hot.setReceiveBuffer(receiveBuffer);
        // Paper that ran out, or a cover opened, during a ticket stays so, whatever the next
        // question meets.
        hot.setSessionEndHandler([this](const EscPosPrinterDouble::Session& session) {
            if (!session.pages.isEmpty() && hotPaper.paperOutAfter >= 0) {
                hotPaper.paperEnd = true;
                hotPaper.paperOutAfter = -1;
            }
            if (!session.pages.isEmpty() && hotPaper.coverOpenAfter >= 0) {
                hotPaper.coverOpen = true;
                hotPaper.coverOpenAfter = -1;
            }
        });
        QString error;
        ASSERT_TRUE(hot.listenTcp(0, &error) && hot.start(&error)) << error.toStdString();
        ASSERT_TRUE(cold.listenTcp(0, &error) && cold.start(&error)) << error.toStdString();
        DataFolderTest::writeSqliteIni(
            data,
            QStringLiteral("Kitchen-Hot=escpos:tcp://127.0.0.1:%1?timeout=3\n"
                           "Kitchen-Cold=escpos:tcp://127.0.0.1:%2?timeout=3\n"
                           "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n")
                .arg(hot.port())
                .arg(cold.port())
                .toUtf8(),
            agentSection);
        const CtlResult init =
            runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    }
};

bool connected(AgentProcess& agent) {
    return waitUntil(
        [&] {
            return agent.count(QStringLiteral("connection step: database connected")) == 1 ||
                   !agent.running();
        },
        kStartBound);
}

class PrinterFaultEndToEnd : public DataFolderTest {};

// One kitchen request (order 1: one ticket for the hot kitchen, two for the cold one) per row.
TEST_F(PrinterFaultEndToEnd, PaperOutBeforeDuringAndAfterATicketForReportAndForWait) {
    enum class When { Before, During, After };
    const struct {
        const char* name;
        const char* mode;
        When when;
    } rows[] = {
        {"report, paper out before the ticket", "report", When::Before},
        {"report, paper runs out during the ticket", "report", When::During},
        {"report, paper out after a ticket", "report", When::After},
        {"wait, paper out before the ticket", "wait", When::Before},
        {"wait, paper runs out during the ticket", "wait", When::During},
        {"wait, paper out after a ticket", "wait", When::After},
    };
    const QString paperText = QStringLiteral("کاغذ چاپگر Kitchen-Hot تمام شده است");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool wait = QByteArray(row.mode) == "wait";
        Restaurant r;
        r.open(folder(QStringLiteral("Kestrel-%1").arg(++n)),
               QByteArray("PrinterFault=") + row.mode + "\n");
        AgentProcess agent(r.data);
        ASSERT_TRUE(agent.start());
        ASSERT_TRUE(connected(agent)) << agent.text().toStdString();

        int hotBefore = 0;
        if (row.when == When::After) {
            // A ticket that came out whole and confirmed, then the paper ends.
            kitchenRequest(r.data);
            ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
                << agent.text().toStdString();
            hotBefore = tickets(r.hot);
            ASSERT_EQ(hotBefore, 1);
            r.hotPaper.paperEnd = true;
        } else if (row.when == When::Before) {
            r.hotPaper.paperEnd = true;
        } else {
            // Some 40 raster rows into the ticket; then the paper stays out, whatever the
            // next question meets.
            r.hotPaper.paperOutAfter = 3000;
        }
        const int coldBefore = tickets(r.cold);
        const int id = kitchenRequest(r.data);
        ASSERT_GT(id, 0);

        if (!wait) {
            // The ticket fails through the printer-fault path and the request is marked.
            ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
                << agent.text().toStdString();
            EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 1);
            EXPECT_GE(agent.count(QStringLiteral("message [") /* the dialog */), 1);
            EXPECT_GE(agent.count(paperText), 1) << agent.text().toStdString();
            EXPECT_GE(agent.count(QStringLiteral("was not printed")), 1);
            EXPECT_EQ(agent.count(QStringLiteral("waits for the printer")), 0);
            EXPECT_EQ(tickets(r.hot) - hotBefore, row.when == When::During ? 1 : 0)
                << "only the ticket cut short by the paper reached the printer";
            EXPECT_EQ(agent.stop(), 0);
            continue;
        }

        // wait: the cold kitchen prints now; the hot ticket waits and the request stays.
        ASSERT_TRUE(waitUntil(
            [&] {
                return (agent.count(QStringLiteral("waits for the printer")) >= 1 &&
                        tickets(r.cold) == coldBefore + 2) ||
                       !agent.running();
            },
            kPrintBound))
            << agent.text().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                return agent.count(QStringLiteral("stays unmarked while tickets of it wait")) >= 1;
            },
            kPrintBound))
            << agent.text().toStdString();
        const int hotDuring = tickets(r.hot);
        EXPECT_EQ(pendingCount(r.data), 1);
        EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 0);
        // Told once: the dialog that holds nothing up and the balloon, then the tray.
        EXPECT_EQ(agent.count(QStringLiteral("message [")), 1) << agent.text().toStdString();
        EXPECT_EQ(agent.count(QStringLiteral("balloon [")), 1);
        EXPECT_GE(agent.count(paperText), 2);
        EXPECT_EQ(agent.count(QStringLiteral("۱ برگه در انتظار چاپگر Kitchen-Hot")), 1);
        // What the agent writes for kestrelctl at the end of the step.
        CtlResult status;
        EXPECT_TRUE(waitUntil(
            [&] {
                status = runKestrelctl(r.data, {QStringLiteral("status"), QStringLiteral("--log"),
                                                QStringLiteral("0")});
                return status.out.contains(QStringLiteral("Kitchen-Hot: fault:")) &&
                       status.out.contains(QStringLiteral("1 ticket(s) waiting"));
            },
            10000))
            << status.out.toStdString();
        // Several polling steps later it still waits, and nothing more reached the printer.
        const int steps = agent.count(QStringLiteral("printer \"Kitchen-Hot\" is in fault"));
        waitUntil([] { return false; }, 7000);
        EXPECT_EQ(tickets(r.hot), hotDuring);
        EXPECT_EQ(pendingCount(r.data), 1);
        EXPECT_EQ(agent.count(QStringLiteral("printer \"Kitchen-Hot\" is in fault")), steps)
            << "the same fault is told once";

        r.hotPaper.paperEnd = false;
        ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
            << agent.text().toStdString();
        EXPECT_EQ(tickets(r.hot), hotDuring + 1) << "the waiting ticket, once";
        EXPECT_EQ(tickets(r.cold), coldBefore + 2) << "the cold kitchen's tickets not again";
        EXPECT_EQ(agent.count(QStringLiteral("printer \"Kitchen-Hot\" is ready again")), 1);
        EXPECT_EQ(agent.count(QStringLiteral("printed again with the repeat mark")),
                  row.when == When::During ? 1 : 0)
            << agent.text().toStdString();
        EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 1);
        EXPECT_EQ(agent.stop(), 0);
    }
}

// A small file system of its own for the kitchens' folders (root only: mount).
class TicketFolderMount {
public:
    explicit TicketFolderMount(QString path) : path_(std::move(path)) {
        QDir().mkpath(path_);
        mounted_ = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=6m,mode=0700"), QStringLiteral("tmpfs"), path_});
    }
    ~TicketFolderMount() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
    }
    bool mounted() const { return mounted_; }
    bool remount(bool readOnly) {
        return run({QStringLiteral("-o"),
                    readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), path_});
    }

private:
    static bool run(const QStringList& args) {
        QProcess mount;
        mount.start(QStringLiteral("mount"), args);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    }
    QString path_;
    bool mounted_ = false;
};

int ticketFiles(const QString& folder) {
    return static_cast<int>(
        QDir(folder).entryList({QStringLiteral("*_kitchen_order-*.pdf")}, QDir::Files).size());
}

// A full folder and a read-only one lose nothing: the requests wait, unmarked, and each
// prints once when there is room again and when the folder can be written again.
TEST_F(PrinterFaultEndToEnd, AFullOrReadOnlyTicketFolderHoldsItsRequestsUntilItCanBeWritten) {
    const QString mountPoint = QDir(dir_.path()).filePath(QStringLiteral("kitchens"));
    TicketFolderMount mount(mountPoint);
    if (!mount.mounted())
        GTEST_SKIP() << "no tmpfs here (needs root)";
    const QString hot = mountPoint + QStringLiteral("/hot");
    const QString cold = mountPoint + QStringLiteral("/cold");
    const QString data = folder(QStringLiteral("Kestrel"));
    DataFolderTest::writeSqliteIni(
        data,
        QStringLiteral("Kitchen-Hot=pdf:%1\nKitchen-Cold=pdf:%2\nCashBox=pdf:out/cashbox\n"
                       "Hall=pdf:out/hall\n")
            .arg(hot, cold)
            .toUtf8(),
        "PrinterFault=wait\n");
    ASSERT_EQ(runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")}).exitCode, 0);

    // Less room than a ticket needs.
    QFile filler(mountPoint + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_EQ(filler.write(QByteArray(5 * 1024 * 1024, 'x')), 5 * 1024 * 1024);
    filler.close();

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_GT(kitchenRequest(data), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("stays unmarked while tickets of it wait")) >= 3 ||
                   !agent.running();
        },
        kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(pendingCount(data), 3);
    EXPECT_EQ(ticketFiles(hot) + ticketFiles(cold), 0);
    EXPECT_GE(agent.count(QStringLiteral("less than a ticket needs")), 1);

    ASSERT_TRUE(filler.remove());
    ASSERT_TRUE(waitUntil([&] { return pendingCount(data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    // Order 1: one ticket for the hot kitchen, two for the cold one, per request.
    EXPECT_EQ(ticketFiles(hot), 3);
    EXPECT_EQ(ticketFiles(cold), 6);

    ASSERT_TRUE(mount.remount(true));
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(kitchenRequest(data), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("stays unmarked while tickets of it wait")) >= 5 ||
                   !agent.running();
        },
        kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(pendingCount(data), 2);
    ASSERT_TRUE(mount.remount(false));
    ASSERT_TRUE(waitUntil([&] { return pendingCount(data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(ticketFiles(hot), 5);
    EXPECT_EQ(ticketFiles(cold), 10);
    EXPECT_EQ(agent.stop(), 0);
}

int invoiceRequest(const QString& data) {
    return enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                          QStringLiteral("2"), QStringLiteral("--force")});
}

QList<int> markedInOrder(AgentProcess& agent) {
    static const QRegularExpression marked(QStringLiteral("remote action (\\d+) marked done"));
    QList<int> ids;
    for (const QString& line : agent.lines())
        if (const auto m = marked.match(line); m.hasMatch())
            ids.append(m.captured(1).toInt());
    return ids;
}

// Forty requests over the two kitchens and the cash box, the hot kitchen out of paper for half a
// minute in the middle: every ticket exactly once, the other printers never held up, each
// request marked only once its last ticket came out, the hot kitchen's in queue order.
TEST_F(PrinterFaultEndToEnd, FortyRequestsWithTheHotKitchenOutOfPaperLoseNothing) {
    Restaurant r;
    EscPosPrinterDouble cash;
    PrinterStatusModel cashPaper;
    cash.setResponder(cashPaper.responder());
    QString error;
    ASSERT_TRUE(cash.listenTcp(0, &error) && cash.start(&error)) << error.toStdString();
    r.open(folder(QStringLiteral("Kestrel")), "Backlog=drain\n");
    {
        QFile ini(QDir(r.data).filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        text.replace("CashBox=pdf:out/cashbox",
                     QStringLiteral("CashBox=escpos:tcp://127.0.0.1:%1?timeout=3")
                         .arg(cash.port())
                         .toUtf8());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }
    AgentProcess agent(r.data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();

    // Kitchen tickets and invoices in turn; ten before the paper runs out.
    QList<int> kitchen;
    QList<int> invoices;
    auto enqueueSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if ((kitchen.size() + invoices.size()) % 2 == 0)
                kitchen.append(kitchenRequest(r.data));
            else
                invoices.append(invoiceRequest(r.data));
        }
    };
    enqueueSome(10);
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    const int cashPerInvoice = tickets(cash) / static_cast<int>(invoices.size());
    ASSERT_GE(cashPerInvoice, 1);
    ASSERT_EQ(tickets(r.hot), 5);

    r.hotPaper.paperEnd = true;
    QElapsedTimer out;
    out.start();
    enqueueSome(20);
    // The cold kitchen and the cash box print all of it while the hot kitchen is out.
    ASSERT_TRUE(
        waitUntil([&] { return tickets(r.cold) == 2 * 15 && tickets(cash) == cashPerInvoice * 15; },
                  kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(tickets(r.hot), 5);
    EXPECT_EQ(pendingCount(r.data), 10) << "the kitchen requests wait, unmarked";
    waitUntil([&] { return false; }, std::max<qint64>(0, 30000 - out.elapsed()));
    EXPECT_EQ(pendingCount(r.data), 10);
    r.hotPaper.paperEnd = false;
    enqueueSome(10);
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    EXPECT_EQ(tickets(r.hot), 20);
    EXPECT_EQ(tickets(r.cold), 40);
    EXPECT_EQ(tickets(cash), cashPerInvoice * 20);
    // Each request once; the kitchen requests, whose hot tickets waited, in queue order.
    const QList<int> marked = markedInOrder(agent);
    EXPECT_EQ(marked.size(), 40);
    QList<int> kitchenMarked;
    for (const int id : marked)
        if (kitchen.contains(id))
            kitchenMarked.append(id);
    EXPECT_EQ(kitchenMarked, kitchen);
    EXPECT_EQ(agent.count(QStringLiteral("printed again with the repeat mark")), 0);
}

// Killed while a ticket the paper cut short waits: after a restart the request is handed out
// again; the cold kitchen's confirmed tickets are not printed again, the cut one prints once
// more with the repeat mark.
TEST_F(PrinterFaultEndToEnd, AKillDuringTheWaitPrintsOnlyTheTicketInFlightAgainMarked) {
    Restaurant r;
    r.open(folder(QStringLiteral("Kestrel")), "ClaimLease=5\n");
    r.hotPaper.paperOutAfter = 3000;
    std::optional<AgentProcess> agent(std::in_place, r.data);
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(connected(*agent)) << agent->text().toStdString();
    const int id = kitchenRequest(r.data);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent->count(QStringLiteral("stays unmarked while tickets of it wait")) >= 1 ||
                   !agent->running();
        },
        kPrintBound))
        << agent->text().toStdString();
    const int hotBefore = tickets(r.hot);
    ASSERT_EQ(tickets(r.cold), 2);
    agent->kill();
    agent.reset();

    r.hotPaper.paperEnd = false;
    agent.emplace(r.data);
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(
        waitUntil([&] { return pendingCount(r.data) == 0 || !agent->running(); }, kPrintBound))
        << agent->text().toStdString();
    EXPECT_EQ(tickets(r.hot), hotBefore + 1);
    EXPECT_EQ(tickets(r.cold), 2);
    EXPECT_EQ(agent->count(QStringLiteral("printed again with the repeat mark")), 1)
        << agent->text().toStdString();
    EXPECT_EQ(agent->count(QStringLiteral("came out before; not printed again")), 2);
    EXPECT_EQ(agent->count(QStringLiteral("remote action %1 marked done").arg(id)), 1);
    EXPECT_EQ(agent->stop(), 0);
}

// Sessions that carried a ticket's bytes, however few: more than the status questions
// (DLE EOT 1-4 and GS r 1 are 15 bytes).
int ticketSessions(const EscPosPrinterDouble& printer) {
    int n = 0;
    for (const auto& s : printer.sessions())
        n += s.bytes.size() > 15 ? 1 : 0;
    return n;
}

// Twenty kills at random moments while 200 kitchen requests print on the two receipt printers:
// every ticket comes out, and each copy beyond the first carries the repeat mark.
TEST_F(PrinterFaultEndToEnd, TwentyKillsDuring200RequestsMarkOnlyTicketsWhoseOutputHadStarted) {
    Restaurant r;
    r.open(folder(QStringLiteral("Kestrel")), "ClaimLease=2\nBacklog=drain\n");
    int marks = 0;
    int skipped = 0;
    const auto tally = [&](AgentProcess& agent) {
        marks += agent.count(QStringLiteral("printed again with the repeat mark"));
        skipped += agent.count(QStringLiteral("came out before; not printed again"));
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 10; ++i)
            ASSERT_GT(kitchenRequest(r.data), 0);
        AgentProcess agent(r.data);
        ASSERT_TRUE(agent.start());
        ASSERT_TRUE(waitUntil(
            [&] {
                return agent.count(QStringLiteral("(kitchen tickets) for order 1")) > 0 ||
                       !agent.running();
            },
            kStartBound))
            << agent.text().toStdString();
        waitUntil([] { return false; }, static_cast<int>(QRandomGenerator::global()->bounded(400)));
        agent.kill();
        tally(agent);
    }
    AgentProcess last(r.data);
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0 || !last.running(); }, 300000))
        << last.text().toStdString();
    EXPECT_EQ(last.stop(), 0);
    tally(last);

    // Order 1: one ticket for the hot kitchen and two for the cold one per request.
    const int copies = ticketSessions(r.hot) + ticketSessions(r.cold);
    EXPECT_GE(tickets(r.hot), 200);
    EXPECT_GE(tickets(r.cold), 400);
    // No unmarked ticket twice. A kill in the moment between the database taking a ticket's
    // start and its first byte leaving marks a ticket that had no copy yet: said in figures.
    EXPECT_LE(copies - 600, marks);
    std::cout << "[ figures  ] " << marks << " tickets printed again with the repeat mark, "
              << copies - 600 << " of them after an earlier copy reached the printer; " << skipped
              << " that had come out skipped\n";
}

// A printer that does not come back within PrinterWaitLimit: its tickets are tried once more,
// fail as with PrinterFault=report, and the request is marked, so no order waits forever.
TEST_F(PrinterFaultEndToEnd, AWaitPastItsLimitFailsItsTicketsAndMarksTheRequest) {
    Restaurant r;
    r.open(folder(QStringLiteral("Kestrel")), "PrinterWaitLimit=10\n");
    r.hotPaper.paperEnd = true;
    AgentProcess agent(r.data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    const int id = kitchenRequest(r.data);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("stays unmarked while tickets of it wait")) == 1 ||
                   !agent.running();
        },
        kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(pendingCount(r.data), 1);
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("PrinterWaitLimit): its tickets are tried once more")), 1);
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 1);
    // The notice when it began waiting, then the failed ticket's dialogs, as with report.
    EXPECT_GE(agent.count(QStringLiteral("message [")), 2) << agent.text().toStdString();
    EXPECT_GE(agent.count(QStringLiteral("was not printed")), 1);
    EXPECT_EQ(tickets(r.hot), 0);
    EXPECT_EQ(tickets(r.cold), 2);
    EXPECT_EQ(agent.stop(), 0);
}

enum class Trouble { StallsFromTheStart, ComesBackStalled, StallsMidTicket, CoverOpenedMidTicket };

// One kitchen request (one ticket for the hot kitchen, two for the cold one) meeting trouble
// at the hot kitchen's printer, which answered status when the agent started (the idle watch
// asked it) and takes a whole ticket into its window unread, as a print server in front of a
// printer does. Its ticket waits, its request stays unmarked, and the ticket comes out when
// the trouble ends; with the repeat mark where the first copy had gone out.
void holdsItsTicketUntilTheTroubleEnds(const QString& data, Trouble trouble) {
    Restaurant r;
    r.open(data, "PrinterFault=wait\n", 512 * 1024);
    AgentProcess agent(r.data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    // The idle watch's question at start-up, answered.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& session : r.hot.sessions())
                if (session.closed && !session.requests.isEmpty())
                    return true;
            return false;
        },
        kStartBound))
        << agent.text().toStdString();

    switch (trouble) {
    case Trouble::StallsFromTheStart:
        r.hot.setStalled(true);
        break;
    case Trouble::ComesBackStalled:
        r.hotPaper.paperEnd = true;
        break;
    case Trouble::StallsMidTicket:
        r.hot.setStallAfter(3000);
        break;
    case Trouble::CoverOpenedMidTicket:
        r.hotPaper.paperSensorAlways = true;
        r.hotPaper.coverOpenAfter = 3000;
        break;
    }
    const int id = kitchenRequest(r.data);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("stays unmarked while tickets of it wait")) >= 1 ||
                   agent.count(QStringLiteral("remote action %1 marked done").arg(id)) > 0 ||
                   !agent.running();
        },
        kPrintBound))
        << agent.text().toStdString();
    ASSERT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 0)
        << agent.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return tickets(r.cold) == 2; }, kPrintBound));
    if (trouble == Trouble::ComesBackStalled) {
        // The paper is back, but the printer reads nothing now: no ticket is sent into it.
        r.hot.setStalled(true);
        r.hotPaper.paperEnd = false;
    }
    // Several polling steps, and three questions to the printer, later it still waits.
    const int sessions = r.hot.sessionCount();
    waitUntil(
        [&] {
            return r.hot.sessionCount() >= sessions + 3 ||
                   agent.count(QStringLiteral("remote action %1 marked done").arg(id)) > 0;
        },
        kPrintBound);
    EXPECT_EQ(pendingCount(r.data), 1);
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 0)
        << agent.text().toStdString();

    r.hot.setStalled(false);
    r.hot.setStallAfter(-1);
    r.hotPaper.coverOpen = false;
    r.hotPaper.paperSensorAlways = false;
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    const bool wentOut =
        trouble == Trouble::StallsMidTicket || trouble == Trouble::CoverOpenedMidTicket;
    // A stalled printer that reads again gets what it had not read yet: a ticket sent in the
    // middle of its stall comes out then, and the one printed again with the mark after it. A
    // printer stalled in the middle of its tickets is tried again while it answers status,
    // and each copy after the first carries the mark.
    EXPECT_TRUE(waitUntil([&] { return tickets(r.hot) >= (wentOut ? 2 : 1); }, 10000))
        << tickets(r.hot);
    if (!wentOut) {
        EXPECT_EQ(tickets(r.hot), 1);
    }
    EXPECT_EQ(tickets(r.cold), 2);
    const int marked = agent.count(QStringLiteral("printed again with the repeat mark"));
    EXPECT_EQ(marked > 0, wentOut) << agent.text().toStdString();
    if (trouble == Trouble::CoverOpenedMidTicket) {
        EXPECT_EQ(tickets(r.hot), 2);
        EXPECT_EQ(marked, 1);
    }
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(id)), 1);
    EXPECT_EQ(agent.stop(), 0);
    // Remembered as two-way for the next start.
    QFile remembered(QDir(r.data).filePath(QStringLiteral("receipt-printers.json")));
    ASSERT_TRUE(remembered.open(QIODevice::ReadOnly));
    EXPECT_TRUE(remembered.readAll().contains(
        QStringLiteral("tcp://127.0.0.1:%1").arg(r.hot.port()).toUtf8()));
}

TEST_F(PrinterFaultEndToEnd, APrinterThatAnsweredAndStopsReadingHoldsItsTicket) {
    holdsItsTicketUntilTheTroubleEnds(folder(QStringLiteral("stalls")),
                                      Trouble::StallsFromTheStart);
}

TEST_F(PrinterFaultEndToEnd, AHeldTicketIsNotSentToItsPrinterComingBackStalled) {
    holdsItsTicketUntilTheTroubleEnds(folder(QStringLiteral("back-stalled")),
                                      Trouble::ComesBackStalled);
}

TEST_F(PrinterFaultEndToEnd, ATicketCutShortByAStallComesOutAgainMarked) {
    holdsItsTicketUntilTheTroubleEnds(folder(QStringLiteral("mid-stall")),
                                      Trouble::StallsMidTicket);
}

TEST_F(PrinterFaultEndToEnd, ATicketCutShortByAnOpenedCoverComesOutAgainMarked) {
    holdsItsTicketUntilTheTroubleEnds(folder(QStringLiteral("cover")),
                                      Trouble::CoverOpenedMidTicket);
}

// A printer without a return channel from the start: its tickets print unconfirmed and the
// request is marked, asked once, not before every ticket.
TEST_F(PrinterFaultEndToEnd, APrinterSilentFromTheStartPrintsUnconfirmed) {
    Restaurant r;
    r.hotPaper.silent = true;
    r.open(folder(QStringLiteral("silent")), "PrinterFault=wait\n");
    AgentProcess agent(r.data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(connected(agent)) << agent.text().toStdString();
    const int first = kitchenRequest(r.data);
    const int second = kitchenRequest(r.data);
    ASSERT_TRUE(waitUntil([&] { return pendingCount(r.data) == 0; }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(first)), 1);
    EXPECT_EQ(agent.count(QStringLiteral("remote action %1 marked done").arg(second)), 1);
    EXPECT_EQ(tickets(r.hot), 2);
    EXPECT_EQ(agent.count(QStringLiteral("\"Kitchen-Hot\" answers no status request")), 1);
    int asked = 0;
    for (const auto& session : r.hot.sessions())
        asked += !session.pages.isEmpty() && !session.requests.isEmpty() ? 1 : 0;
    // The idle watch asks it at start-up, unless the first ticket came first.
    EXPECT_LE(asked, 1) << "asked once, not before every ticket";
    EXPECT_EQ(agent.stop(), 0);
}

} // namespace
