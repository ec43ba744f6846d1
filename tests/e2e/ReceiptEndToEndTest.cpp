// The real agent with the demo restaurant, its two kitchens on ESC/POS receipt printers played
// by the printer double on loopback: the tickets arrive as the engine's raster of the same
// tickets, each cut once, and the request is marked only after its last ticket was taken whole.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "report/BitImage.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kPrintBound = 120000;

bool nothingPending(const QString& data) {
    const CtlResult r = runKestrelctl(
        data, {QStringLiteral("status"), QStringLiteral("--log"), QStringLiteral("0")});
    return r.exitCode == 0 && r.out.contains(QStringLiteral("pending: 0"));
}

// What kestrelctl preview says the named receipt printer prints for the order's kitchen
// tickets: one 1-bit picture per ticket.
QList<report::BitImage> previewed(const QString& data, const QString& dir, int order,
                                  const QString& printer) {
    const QString out = QDir(dir).filePath(printer + QStringLiteral(".png"));
    const CtlResult r = runKestrelctl(data, {QStringLiteral("preview"), QStringLiteral("--order"),
                                             QString::number(order), QStringLiteral("--kind"),
                                             QStringLiteral("kitchen"), QStringLiteral("--printer"),
                                             printer, QStringLiteral("--out"), out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QList<report::BitImage> pictures;
    for (const QString& path : r.out.split(u'\n', Qt::SkipEmptyParts))
        pictures.append(report::BitImage::fromImage(QImage(path.trimmed())));
    return pictures;
}

// The rows where two pictures of a ticket differ. A ticket prints the time it was printed in
// its version line, so an agent's ticket and a later preview may differ there, and only there.
QList<int> differingRows(const report::BitImage& printed, const report::BitImage& engine) {
    QList<int> rows;
    for (int y = 0; y < std::max(printed.height(), engine.height()); ++y) {
        bool same = y < printed.height() && y < engine.height();
        for (int x = 0; same && x < engine.width(); ++x)
            same = printed.black(x, y) == engine.black(x, y);
        // The decoded page ends at its last printed row; white rows below it were fed.
        if (!same && y >= printed.height()) {
            same = true;
            for (int x = 0; same && x < engine.width(); ++x)
                same = !engine.black(x, y);
        }
        if (!same)
            rows.append(y);
    }
    return rows;
}

void expectSameTicket(const report::BitImage& printed, const report::BitImage& engine) {
    ASSERT_EQ(printed.width(), engine.width());
    const QList<int> rows = differingRows(printed, engine);
    if (rows.isEmpty())
        return;
    // One line of small text, low on the ticket.
    EXPECT_LE(rows.last() - rows.first(), 40) << "rows " << rows.first() << "-" << rows.last();
    EXPECT_GT(rows.first(), engine.height() * 3 / 4);
}

QDateTime logTime(const QString& line) {
    return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

class ReceiptEndToEnd : public DataFolderTest {};

TEST_F(ReceiptEndToEnd, KitchenTicketsArriveAsTheirRasterAndTheRequestIsMarkedAfterTheLastByte) {
    EscPosPrinterDouble hot;
    EscPosPrinterDouble cold;
    PrinterStatusModel healthy;
    hot.setResponder(healthy.responder());
    cold.setResponder(healthy.responder());
    QString error;
    ASSERT_TRUE(hot.listenTcp(0, &error) && hot.start(&error)) << error.toStdString();
    ASSERT_TRUE(cold.listenTcp(0, &error) && cold.start(&error)) << error.toStdString();
    // Slow enough that a mark sent before the last byte would be seconds early.
    cold.setReadRate(60000);
    QMutex mutex;
    QDateTime lastByte;
    cold.setSessionEndHandler([&](const EscPosPrinterDouble::Session& session) {
        if (session.pages.isEmpty())
            return; // a status question
        const QMutexLocker lock(&mutex);
        lastByte = QDateTime::currentDateTime();
    });

    const QString data = folder(QStringLiteral("Kestrel"));
    DataFolderTest::writeSqliteIni(data,
                                   QStringLiteral("Kitchen-Hot=escpos:tcp://127.0.0.1:%1\n"
                                                  "Kitchen-Cold=escpos:tcp://127.0.0.1:%2\n"
                                                  "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n")
                                       .arg(hot.port())
                                       .arg(cold.port())
                                       .toUtf8());
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("connection step: database connected")) == 1 ||
                   !agent.running();
        },
        kStartBound))
        << agent.text().toStdString();
    const int id = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                  QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] { return nothingPending(data) || !agent.running(); }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    // Hot kitchen once; cold kitchen twice (its print count), each copy a job of its own. The
    // agent's status questions between requests come in sessions of their own, without a page.
    ASSERT_TRUE(hot.waitForClosedSessions(1, 10000));
    ASSERT_TRUE(cold.waitForClosedSessions(2, 10000));
    const auto withPages = [](const QList<EscPosPrinterDouble::Session>& all) {
        QList<EscPosPrinterDouble::Session> jobs;
        for (const auto& s : all)
            if (!s.pages.isEmpty())
                jobs.append(s);
        return jobs;
    };
    const auto hotSessions = withPages(hot.sessions());
    const auto coldSessions = withPages(cold.sessions());
    ASSERT_EQ(hotSessions.size(), 1);
    ASSERT_EQ(coldSessions.size(), 2);
    const QList<report::BitImage> hotPreview =
        previewed(data, dir_.path(), 1, QStringLiteral("Kitchen-Hot"));
    const QList<report::BitImage> coldPreview =
        previewed(data, dir_.path(), 1, QStringLiteral("Kitchen-Cold"));
    ASSERT_EQ(hotPreview.size(), 1);
    ASSERT_EQ(coldPreview.size(), 2);
    for (const auto* sessions : {&hotSessions, &coldSessions}) {
        const auto& previews = sessions == &hotSessions ? hotPreview : coldPreview;
        for (int i = 0; i < sessions->size(); ++i) {
            const auto& s = sessions->at(i);
            SCOPED_TRACE(i);
            EXPECT_FALSE(s.truncated);
            EXPECT_EQ(s.cuts(), 1);
            EXPECT_TRUE(s.drawerPulses().isEmpty()) << "no drawer behind a kitchen ticket";
            ASSERT_EQ(s.pages.size(), 1);
            expectSameTicket(s.pages.front().image(), previews[i]);
        }
    }

    // The mark follows the last byte the cold kitchen took.
    const QRegularExpression marked(QStringLiteral("remote action %1 marked done").arg(id));
    QDateTime markTime;
    for (const QString& line : agent.lines())
        if (line.contains(marked))
            markTime = logTime(line);
    ASSERT_TRUE(markTime.isValid()) << agent.text().toStdString();
    const QMutexLocker lock(&mutex);
    ASSERT_TRUE(lastByte.isValid());
    EXPECT_LE(lastByte, markTime.addMSecs(1));
}

// The demo's A5 invoice on a receipt printer with a cash drawer: the whole invoice and two group
// receipts come out as three tickets, each ending below its last printed row rather than at the
// sheet's length, and the drawer opens once, after the last of them.
TEST_F(ReceiptEndToEnd, AnInvoiceOnARollEndsAtItsInkAndOpensTheDrawerOnce) {
    EscPosPrinterDouble cashBox;
    PrinterStatusModel healthy;
    cashBox.setResponder(healthy.responder());
    QString error;
    ASSERT_TRUE(cashBox.listenTcp(0, &error) && cashBox.start(&error)) << error.toStdString();
    const QString data = folder(QStringLiteral("Kestrel"));
    DataFolderTest::writeSqliteIni(data,
                                   QStringLiteral("Kitchen-Hot=pdf:out/kitchen-hot\n"
                                                  "Kitchen-Cold=pdf:out/kitchen-cold\n"
                                                  "CashBox=escpos:tcp://127.0.0.1:%1?drawer=2\n"
                                                  "Hall=pdf:out/hall\n")
                                       .arg(cashBox.port())
                                       .toUtf8());
    ASSERT_EQ(runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")}).exitCode, 0);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_GT(enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                             QStringLiteral("--type"), QStringLiteral("2")}),
              0);
    ASSERT_TRUE(waitUntil([&] { return nothingPending(data) || !agent.running(); }, kPrintBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    QList<EscPosPrinterDouble::Session> tickets;
    for (const auto& s : cashBox.sessions())
        if (!s.pages.isEmpty())
            tickets.append(s);
    ASSERT_EQ(tickets.size(), 3) << agent.text().toStdString();
    // A5 is 210 mm long; the 128 mm between its side margins go onto 72 mm of roll.
    const int sheetDots = static_cast<int>(210 * 203 / 25.4 * 576 / (128 * 203 / 25.4));
    int pulses = 0;
    for (int i = 0; i < tickets.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(tickets[i].pages.size(), 1);
        const auto& page = tickets[i].pages.front();
        EXPECT_EQ(page.width, 576);
        EXPECT_EQ(page.feedDots, 32);
        EXPECT_LT(page.height, sheetDots - 45);
        // Below the last inked row only the bottom margin: 8 mm, 4.5 mm on the roll.
        const report::BitImage image = page.image();
        int inked = image.height() - 1;
        const auto white = [&](int y) {
            for (int x = 0; x < image.width(); ++x)
                if (image.black(x, y))
                    return false;
            return true;
        };
        while (inked > 0 && white(inked))
            --inked;
        EXPECT_NEAR(image.height() - 1 - inked, 36, 1);
        pulses += tickets[i].drawerPulses().size();
        if (i + 1 == tickets.size()) {
            ASSERT_EQ(tickets[i].drawerPulses().size(), 1);
            EXPECT_EQ(tickets[i].drawerPulses().front().pin, 2);
        }
    }
    EXPECT_EQ(pulses, 1);
    // The scale-to-fit line names the ticket and its print line, once.
    EXPECT_EQ(agent.count(QStringLiteral("Printer \"CashBox\": invoice_order-1 of print line 3 is "
                                         "laid out wider than its 576 dots at 203 dpi; printed at "
                                         "56% of its size to fit")),
              1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("Kestrel System")), 0);
}

// A printer that stops reading holds the ticket for its timeout; a stop signal meanwhile ends
// the agent at once, and the request, unmarked, waits for the next start.
TEST_F(ReceiptEndToEnd, AStopSignalDuringAPrinterWaitEndsTheAgentAtOnce) {
    EscPosPrinterDouble kitchen;
    PrinterStatusModel healthy;
    kitchen.setResponder(healthy.responder());
    QString error;
    ASSERT_TRUE(kitchen.listenTcp(0, &error) && kitchen.start(&error)) << error.toStdString();
    kitchen.setStalled(true);
    const QString data = folder(QStringLiteral("Kestrel"));
    DataFolderTest::writeSqliteIni(
        data, QStringLiteral("Kitchen-Hot=escpos:tcp://127.0.0.1:%1?timeout=60\n"
                             "Kitchen-Cold=pdf:out/kitchen-cold\n"
                             "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n")
                  .arg(kitchen.port())
                  .toUtf8());
    ASSERT_EQ(runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")}).exitCode, 0);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                   QStringLiteral("1")});
    // The stalled printer takes nothing: once the request is dispatched the agent waits on it.
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral(": type 1 (kitchen tickets)")) > 0 ||
                   !agent.running();
        },
        60000))
        << agent.text().toStdString();
    waitUntil([] { return false; }, 1500);
    ASSERT_TRUE(agent.running()) << agent.text().toStdString();
    QElapsedTimer took;
    took.start();
    const int code = agent.stop(20000);
    EXPECT_EQ(code, 0) << agent.text().toStdString();
    EXPECT_LT(took.elapsed(), 10000) << "well before the printer's 60 s";
    EXPECT_FALSE(nothingPending(data)) << "the request was not marked\n"
                                       << agent.text().toStdString();
}

} // namespace
