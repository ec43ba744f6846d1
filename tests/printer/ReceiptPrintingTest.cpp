// Tickets on an ESC/POS receipt printer, as the printer double decodes them: the same dots as
// the engine's 1-bit raster of the report, one cut per ticket, the cash drawer kicked only after
// an invoice on the printer that has one, and every kind of printer fault a failed ticket
// within its timeout.
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "layout/ReportBuilder.h"
#include "layout/SampleReports.h"
#include "platform/CupsTestServer.h"
#include "platform/InstalledPrinter.h"
#include "printer/EscPosPrinter.h"
#include "printer/MakePrinter.h"
#include "printer/PrinterOutput.h"
#include "printer/ReceiptSend.h"
#include "printer/ReceiptStatusMemory.h"
#include "report/BitImage.h"
#include "report/BitmapTarget.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"
#include "support/RecordingOperator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrel {
namespace {

using test::EscPosPrinterDouble;

platform::InstalledPrinter receiptAt(const QString& name, const QString& address) {
    platform::InstalledPrinter printer;
    printer.name = name;
    printer.kind = platform::InstalledPrinter::Kind::Receipt;
    QString error;
    EXPECT_TRUE(ReceiptPrinter::parse(address, &printer.receipt, &error)) << error.toStdString();
    return printer;
}

// Rows of the decoded page against the engine's raster: the page ends at its last printed
// dot, so the raster's white rows below it were fed, not printed.
::testing::AssertionResult sameDots(const report::BitImage& printed,
                                    const report::BitImage& engine) {
    if (printed.width() != engine.width())
        return ::testing::AssertionFailure()
               << "width " << printed.width() << " against " << engine.width();
    if (printed.height() > engine.height())
        return ::testing::AssertionFailure()
               << "height " << printed.height() << " against " << engine.height();
    for (int y = 0; y < engine.height(); ++y) {
        for (int x = 0; x < engine.width(); ++x) {
            const bool ink = y < printed.height() && printed.black(x, y);
            if (ink != engine.black(x, y))
                return ::testing::AssertionFailure() << "dot (" << x << ", " << y << ") differs";
        }
    }
    return ::testing::AssertionSuccess();
}

class ReceiptPrintingTest : public ::testing::Test {
protected:
    ReceiptPrintingTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          log_(clock_, [this](const QString& line) { logLines_.append(line); }) {
        state_.CurrentUserID = 3;
    }

    void SetUp() override {
        QString error;
        ASSERT_TRUE(double_.listenTcp(0, &error)) << error.toStdString();
        double_.setResponder(status_.responder());
        ASSERT_TRUE(double_.start(&error)) << error.toStdString();
    }

    QString address(const QString& options = QString()) const {
        return QStringLiteral("tcp://127.0.0.1:%1").arg(double_.port()) +
               (options.isEmpty() ? QString() : QLatin1Char('?') + options);
    }

    struct Printed {
        bool ok = false;
        QString error;
        QList<report::BitImage> engine;
    };

    // The sample laid out as the agent lays it out, printed on the printer, and the engine's
    // raster of the same report at the printer's width.
    Printed print(SampleReport& sample, const platform::InstalledPrinter& printer) {
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        Printed printed;
        print::PrinterOutput output(clock_);
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            if (!print::EscPosPrinter::receiptRaster(printer.receipt, report, &printed.engine,
                                                     error))
                return false;
            return output.print(printer, report, error);
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        printed.ok = builder.PrintReport(sample.Inputs, &sample.Rows, true);
        printed.error = logLines_.join(u'\n');
        return printed;
    }

    // One kitchen ticket of that many rows on the printer through that output.
    bool printWith(print::PrinterOutput& output, const platform::InstalledPrinter& printer,
                   int rows = 8) {
        SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, rows);
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            return output.print(printer, report, error);
        };
        logLines_.clear();
        op_.Msgs.clear();
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        return builder.PrintReport(sample.Inputs, &sample.Rows, true);
    }

    FixedClock clock_;
    FixedRegionalSettings regional_;
    fake::RecordingOperator op_;
    AppState state_;
    QStringList logLines_;
    Log log_;
    test::PrinterStatusModel status_;
    EscPosPrinterDouble double_;
    QTemporaryDir dir_;
};

TEST_F(ReceiptPrintingTest, EveryKindOfTicketComesOutAsTheEnginesRaster) {
    const struct {
        const char* name;
        SampleKind kind;
        std::uint8_t paper;
        int dots;
        bool barcode;
    } cases[] = {
        {"kitchen-80", SampleKind::Kitchen, 5, 576, false},
        {"invoice-80", SampleKind::Invoice, 5, 576, true},
        {"message-80", SampleKind::Message, 5, 576, false},
        {"kitchen-58", SampleKind::Kitchen, 4, 384, false},
        {"invoice-58", SampleKind::Invoice, 4, 384, true},
        {"message-58", SampleKind::Message, 4, 384, false},
    };
    // The drawer is on this printer: only the invoices kick it.
    const platform::InstalledPrinter printer =
        receiptAt(QStringLiteral("Counter"), address(QStringLiteral("drawer=2")));
    int sessions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleReport sample = MakeSampleReport(c.kind, c.paper);
        const Printed printed = print(sample, printer);
        ASSERT_TRUE(printed.ok) << printed.error.toStdString();
        ++sessions;
        ASSERT_TRUE(double_.waitForClosedSessions(sessions, 10000));
        const EscPosPrinterDouble::Session session = double_.sessions().at(sessions - 1);
        EXPECT_FALSE(session.truncated);
        EXPECT_TRUE(session.unknowns.isEmpty());
        ASSERT_EQ(session.pages.size(), 1);
        EXPECT_EQ(session.cuts(), 1);
        const auto& page = session.pages.front();
        EXPECT_EQ(page.cut.kind, print::EscPosDecoder::CutKind::Partial);
        EXPECT_EQ(page.feedDots + (printed.engine.front().height() - page.height), 32)
            << "4 mm fed before the cut";
        ASSERT_EQ(printed.engine.size(), 1);
        EXPECT_EQ(printed.engine.front().width(), c.dots);
        EXPECT_TRUE(sameDots(page.image(), printed.engine.front()));

        const auto pulses = session.drawerPulses();
        if (c.kind == SampleKind::Invoice) {
            ASSERT_EQ(pulses.size(), 1);
            EXPECT_EQ(pulses.front().pin, 2);
        } else {
            EXPECT_TRUE(pulses.isEmpty());
        }

        if (c.barcode) {
            const QString png = dir_.filePath(QString::fromLatin1(c.name) + ".png");
            ASSERT_TRUE(page.image().toImage().save(png));
            const auto scan = report::test::runTool(
                QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("-Sdisable"),
                                            QStringLiteral("-Scode128.enable"), png});
            ASSERT_TRUE(scan.started);
            EXPECT_EQ(scan.out.trimmed(), QLatin1String("CODE-128:1042"));
        }
    }
}

TEST_F(ReceiptPrintingTest, ADrawerOnlyWhereTheEntryNamesOneAndACutAsAsked) {
    SampleReport invoice = MakeSampleReport(SampleKind::Invoice, 5);
    const Printed plain = print(invoice, receiptAt(QStringLiteral("Plain"), address()));
    ASSERT_TRUE(plain.ok);
    SampleReport again = MakeSampleReport(SampleKind::Invoice, 5);
    const Printed full = print(
        again, receiptAt(QStringLiteral("Full"), address(QStringLiteral("cut=full&drawer=5"))));
    ASSERT_TRUE(full.ok);
    ASSERT_TRUE(double_.waitForClosedSessions(2, 10000));
    const auto sessions = double_.sessions();
    EXPECT_TRUE(sessions[0].drawerPulses().isEmpty());
    ASSERT_EQ(sessions[1].drawerPulses().size(), 1);
    EXPECT_EQ(sessions[1].drawerPulses().front().pin, 5);
    ASSERT_EQ(sessions[1].pages.size(), 1);
    EXPECT_EQ(sessions[1].pages.front().cut.kind, print::EscPosDecoder::CutKind::Full);
}

TEST_F(ReceiptPrintingTest, AReportWiderThanThePrinterIsScaledToFitAndSaidOnce) {
    print::PrinterOutput output(clock_);
    QStringList notices;
    output.setNotice([&](const QString& text) { notices.append(text); });
    const platform::InstalledPrinter narrow =
        receiptAt(QStringLiteral("Narrow"), address(QStringLiteral("dots=384")));
    for (int i = 0; i < 2; ++i) {
        SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5);
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        QList<report::BitImage> engine;
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            return print::EscPosPrinter::receiptRaster(narrow.receipt, report, &engine, error) &&
                   output.print(narrow, report, error);
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
        ASSERT_EQ(engine.size(), 1);
        EXPECT_EQ(engine.front().width(), 384);
        // Never cropped: ink reaches neither edge column beyond the page's own margins.
        int inkLeft = 384, inkRight = -1;
        for (int y = 0; y < engine.front().height(); ++y)
            for (int x = 0; x < 384; ++x)
                if (engine.front().black(x, y)) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        EXPECT_GE(inkLeft, 0);
        EXPECT_LT(inkRight, 384);
        EXPECT_GT(inkRight - inkLeft, 300) << "scaled to the width, not shrunk away";
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().contains(QStringLiteral("Narrow")));
    EXPECT_TRUE(notices.front().contains(QStringLiteral("384 dots")));
}

// The roll's own edges are the page's side margins: a 78 mm profile with 3 mm margins fills the
// 72 mm an 80 mm roll prints, at full size. A sheet ends at its last inked row and its bottom
// margin instead of at the sheet's length. The scale line names the ticket and its print line.
TEST_F(ReceiptPrintingTest, TheRollsEdgesAreTheMarginsAndASheetEndsAtItsInk) {
    const struct {
        const char* name;
        SampleKind kind;
        std::uint8_t paper;
        double sideMm;
        int dots;
        const char* notice;
    } cases[] = {
        {"78 mm, 3 mm margins", SampleKind::Kitchen, 5, 3, 576, ""},
        {"78 mm, no margins", SampleKind::Kitchen, 5, 0, 576,
         "Printer \"Counter\": kitchen_order-1042 of print line 1 is laid out wider than its 576 "
         "dots at 203 dpi; printed at 92% of its size to fit"},
        {"56 mm, 4 mm margins", SampleKind::Kitchen, 4, 4, 384, ""},
        {"A5 sheet", SampleKind::Invoice, 2, 10, 576,
         "Printer \"Counter\": invoice_order-1042 of print line 1 is laid out wider than its 576 "
         "dots at 203 dpi; printed at 56% of its size to fit"},
    };
    const platform::InstalledPrinter printer = receiptAt(QStringLiteral("Counter"), address());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        print::PrinterOutput output(clock_);
        QStringList notices;
        output.setNotice([&](const QString& text) { notices.append(text); });
        SampleReport sample = MakeSampleReport(c.kind, c.paper);
        sample.Profile.LeftMargin = sample.Profile.RightMargin = c.sideMm;
        sample.Inputs.TicketName =
            QStringLiteral("%1_order-1042")
                .arg(c.kind == SampleKind::Kitchen ? QStringLiteral("kitchen")
                                                   : QStringLiteral("invoice"));
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        QList<report::BitImage> engine;
        double sheetDots = 0;
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            sheetDots = report.page().length() * 203 / 25.4;
            return print::EscPosPrinter::receiptRaster(printer.receipt, report, &engine, error) &&
                   output.print(printer, report, error);
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
        EXPECT_EQ(notices, *c.notice ? QStringList{QString::fromUtf8(c.notice)} : QStringList{});
        ASSERT_EQ(engine.size(), 1);
        const report::BitImage& page = engine.front();
        EXPECT_EQ(page.width(), c.dots);
        if (c.paper != 2)
            continue;
        // 10 mm of bottom margin at 56 %: 45 dots below the last inked row, and the page well
        // short of the sheet.
        int inked = page.height() - 1;
        const auto white = [&](int y) {
            for (int x = 0; x < page.width(); ++x)
                if (page.black(x, y))
                    return false;
            return true;
        };
        while (inked > 0 && white(inked))
            --inked;
        EXPECT_NEAR(page.height() - 1 - inked, 45, 1);
        EXPECT_LT(page.height(), sheetDots * 0.563 - 45);
    }
}

TEST_F(ReceiptPrintingTest, APrinterThatFailsFailsItsTicketInTimeAndTheNextOnePrints) {
    using Connect = EscPosPrinterDouble::Connect;
    const QString missing = dir_.filePath(QStringLiteral("no-such-lp0"));
    const QString folder = dir_.filePath(QStringLiteral("a-folder"));
    QDir().mkpath(folder);
    const QString fifo = dir_.filePath(QStringLiteral("fifo-without-reader"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString address; // empty: the double's TCP port
        Connect connect;
        bool stall;
        qint64 dropAfter;
        const char* reason;
    } cases[] = {
        {"refused", {}, Connect::Refuse, false, -1, "Connection refused"},
        {"never answers", {}, Connect::NeverAnswer, false, -1, "no answer within 1 s"},
        {"never reads", {}, Connect::Accept, true, -1, "took no data for 1 s"},
        {"drops after 3000 bytes", {}, Connect::Accept, false, 3000, ""},
        {"no such device", missing, Connect::Accept, false, -1, "No such file or directory"},
        {"a folder", folder, Connect::Accept, false, -1, "Is a directory"},
        {"a FIFO nobody reads", fifo, Connect::Accept, false, -1, "no printer behind it"},
    };
    int sessionsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_.setConnect(c.connect);
        double_.setStalled(c.stall);
        double_.setDropAfter(c.dropAfter);
        const QString where =
            (c.address.isEmpty() ? address() : c.address) + QStringLiteral("?timeout=1");
        const platform::InstalledPrinter printer = receiptAt(QStringLiteral("Grill"), where);
        SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 12);
        QElapsedTimer took;
        took.start();
        logLines_.clear();
        const Printed printed = print(sample, printer);
        EXPECT_FALSE(printed.ok) << "a ticket not fully sent is never printed";
        // The timeout bounds each wait; a connect and a stalled write make two of them.
        EXPECT_LT(took.elapsed(), 8000);
        EXPECT_TRUE(printed.error.contains(QStringLiteral("\"Grill\"")))
            << printed.error.toStdString();
        EXPECT_TRUE(printed.error.contains(QString::fromLatin1(c.reason)))
            << printed.error.toStdString();
        EXPECT_EQ(op_.Msgs.size(), std::size_t(1)) << "the printer-fault dialog";
        op_.Msgs.clear();

        // Back to health: the next ticket prints whole.
        double_.setConnect(Connect::Accept);
        double_.setStalled(false);
        double_.setDropAfter(-1);
        sessionsBefore = double_.sessionCount();
        SampleReport next = MakeSampleReport(SampleKind::Kitchen, 5, 3);
        const Printed good = print(next, receiptAt(QStringLiteral("Grill"), address()));
        ASSERT_TRUE(good.ok) << good.error.toStdString();
        ASSERT_TRUE(double_.waitFor(
            [&] {
                const auto all = double_.sessions();
                return all.size() > sessionsBefore && all.last().closed;
            },
            10000));
        const auto last = double_.sessions().last();
        ASSERT_EQ(last.pages.size(), 1);
        EXPECT_TRUE(sameDots(last.pages.front().image(), good.engine.front()));
    }
}

// A raw CUPS queue in front of the printer (CUPS's socket backend to the double): named as
// escpos:cups: it gets the ESC/POS job; as a plain CUPS printer it is never sent a PDF.
TEST_F(ReceiptPrintingTest, ARawCupsQueueGetsTheJobOrNothing) {
    kestrel::test::CupsTestServer cups;
    if (!cups.ok())
        GTEST_SKIP() << cups.error().toStdString();
    const QString queue = kestrel::test::CupsTestServer::uniqueQueueName(QStringLiteral("raw"));
    ASSERT_TRUE(cups.run(QStringLiteral("lpadmin"),
                         {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                          QStringLiteral("socket://127.0.0.1:%1").arg(double_.port()),
                          QStringLiteral("-m"), QStringLiteral("raw")}))
        << cups.error().toStdString();

    platform::InstalledPrinter asCups;
    asCups.name = queue;
    asCups.kind = platform::InstalledPrinter::Kind::Cups;
    SampleReport ticket = MakeSampleReport(SampleKind::Kitchen, 5, 3);
    const Printed refused = print(ticket, asCups);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("raw CUPS queue")))
        << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("escpos:cups:") + queue))
        << refused.error.toStdString();
    ASSERT_FALSE(op_.Msgs.empty());
    EXPECT_TRUE(op_.Msgs.back().Text.contains(QStringLiteral("صف خام"))) << "told in Persian";

    SampleReport again = MakeSampleReport(SampleKind::Kitchen, 5, 3);
    const Printed printed =
        print(again, receiptAt(QStringLiteral("Terrace"), QStringLiteral("cups:") + queue));
    ASSERT_TRUE(printed.ok) << printed.error.toStdString();
    ASSERT_TRUE(double_.waitForClosedSessions(1, 30000));
    const auto sessions = double_.sessions();
    ASSERT_EQ(sessions.size(), 1) << "the refused PDF never reached the printer";
    ASSERT_EQ(sessions.front().pages.size(), 1);
    EXPECT_TRUE(sameDots(sessions.front().pages.front().image(), printed.engine.front()));
}

// What the printer says of itself before, during and after a ticket: a fault sends nothing or
// fails the ticket, with the operator told why in Persian; a warning prints and is said once; a
// printer that never answers prints unconfirmed; status=none asks nothing.
TEST_F(ReceiptPrintingTest, ThePrintersStatusDecidesWhetherATicketCountsPrinted) {
    const struct {
        const char* name;
        const char* options;
        bool paperEnd, nearEnd, coverOpen, silent;
        qint64 paperOutAfter;
        bool printed;
        bool rasterSent; // the ticket's picture reached the printer
        bool requestsSent;
        const char* logged;       // in the English reason or the notice
        const char* operatorText; // the dialog's text
    } cases[] = {
        {"healthy", "", false, false, false, false, -1, true, true, true, "", ""},
        {"out of paper before", "", true, false, false, false, -1, false, false, true,
         "out of paper; nothing was sent", "کاغذ چاپگر Grill تمام شده است"},
        {"cover open before", "", false, false, true, false, -1, false, false, true,
         "cover open; nothing was sent", "درب چاپگر Grill باز است"},
        {"paper runs out during", "", false, false, false, false, 5000, false, true, true,
         "stopped during the ticket: out of paper", "کاغذ چاپگر Grill تمام شده است"},
        {"paper near its end", "", false, true, false, false, -1, true, true, true,
         "paper near its end", ""},
        {"never answers", "", false, false, false, true, -1, true, true, true,
         "answers no status request", ""},
        {"status=none", "status=none", false, false, false, true, -1, true, true, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status_.paperEnd = c.paperEnd;
        status_.paperNearEnd = c.nearEnd;
        status_.coverOpen = c.coverOpen;
        status_.silent = c.silent;
        status_.paperOutAfter = c.paperOutAfter;
        const int before = double_.sessionCount();
        print::PrinterOutput output(clock_);
        QStringList notices;
        output.setNotice([&](const QString& text) { notices.append(text); });
        const platform::InstalledPrinter printer =
            receiptAt(QStringLiteral("Grill"),
                      address(QStringLiteral("timeout=1") +
                              (*c.options ? QStringLiteral("&") + QString::fromLatin1(c.options)
                                          : QString())));
        SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 8);
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            return output.print(printer, report, error);
        };
        logLines_.clear();
        op_.Msgs.clear();
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        const bool printed = builder.PrintReport(sample.Inputs, &sample.Rows, true);
        EXPECT_EQ(printed, c.printed) << logLines_.join(u'\n').toStdString();
        EXPECT_EQ(output.lastConfirmed(), c.printed && !c.silent);
        ASSERT_TRUE(double_.waitForClosedSessions(before + 1, 10000));
        const auto session = double_.sessions().at(before);
        EXPECT_EQ(!session.pages.isEmpty() && !session.pages.front().strips.isEmpty(),
                  c.rasterSent);
        EXPECT_EQ(!session.requests.isEmpty(), c.requestsSent);
        const QString said = logLines_.join(u'\n') + notices.join(u'\n');
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.logged))) << said.toStdString();
        if (c.printed) {
            EXPECT_TRUE(op_.Msgs.empty());
        } else {
            ASSERT_EQ(op_.Msgs.size(), std::size_t(1));
            EXPECT_EQ(op_.Msgs.front().Text, QString::fromUtf8(c.operatorText));
            // The English reason stays in the log, the Persian in the dialog.
            EXPECT_FALSE(logLines_.join(u'\n').contains(QString::fromUtf8(c.operatorText)));
        }
    }
    status_.paperEnd = status_.paperNearEnd = status_.coverOpen = status_.silent = false;
    status_.paperOutAfter = -1;
}

// A printer on a device file (a serial port here, played by a pty): the same dots, cut, and the
// status asked and answered on the same device.
TEST_F(ReceiptPrintingTest, ADevicePrinterGetsTheSameTicketAndConfirmsIt) {
    EscPosPrinterDouble serial;
    const QString path = dir_.filePath(QStringLiteral("ttyPrinter"));
    QString error;
    ASSERT_TRUE(serial.openPty(path, &error)) << error.toStdString();
    serial.setResponder(status_.responder());
    ASSERT_TRUE(serial.start(&error)) << error.toStdString();

    print::PrinterOutput output(clock_);
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 4);
    ApplySample(state_, sample);
    SampleReportServices services(sample.Profile);
    QList<report::BitImage> engine;
    const platform::InstalledPrinter printer =
        receiptAt(QStringLiteral("Serial"), path + QStringLiteral("?drawer=5&timeout=2"));
    ReportPrintStep step = [&](report::Report& report, int, QString* stepError) {
        return print::EscPosPrinter::receiptRaster(printer.receipt, report, &engine, stepError) &&
               output.print(printer, report, stepError);
    };
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
    ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true))
        << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(output.lastConfirmed());
    ASSERT_TRUE(serial.waitFor(
        [&] {
            const auto all = serial.sessions();
            return !all.isEmpty() && all.front().cuts() == 1 &&
                   !all.front().drawerPulses().isEmpty();
        },
        10000));
    const auto session = serial.sessions().front();
    ASSERT_EQ(session.pages.size(), 1);
    ASSERT_EQ(engine.size(), 1);
    EXPECT_TRUE(sameDots(session.pages.front().image(), engine.front()));
    EXPECT_EQ(session.drawerPulses().front().pin, 5);
    EXPECT_FALSE(session.requests.isEmpty());
    serial.stop();
}

// A printer that has answered status once is two-way for good, also after a restart (the data
// folder remembers it): when it then accepts the connection and reads nothing (a hung printer,
// a print server in front of it), its ticket fails before a byte of it is sent, however large
// the receive window that would swallow it unread. The idle watch finds it in fault as well.
TEST_F(ReceiptPrintingTest, APrinterThatAnsweredStatusOnceIsNeverTakenForOneWayWhenItStalls) {
    EscPosPrinterDouble printer;
    // A print server's window: the whole ticket fits unread into the buffers.
    printer.setReceiveBuffer(512 * 1024);
    QString error;
    ASSERT_TRUE(printer.listenTcp(0, &error)) << error.toStdString();
    printer.setResponder(status_.responder());
    ASSERT_TRUE(printer.start(&error)) << error.toStdString();
    const platform::InstalledPrinter grill =
        receiptAt(QStringLiteral("Grill"),
                  QStringLiteral("tcp://127.0.0.1:%1?timeout=1").arg(printer.port()));
    const QString file = print::ReceiptStatusMemory::fileIn(dir_.path());

    print::ReceiptStatusMemory memory(file);
    ASSERT_TRUE(memory.load(&error)) << error.toStdString();
    print::PrinterOutput output(clock_);
    output.setReceiptMemory(&memory);
    ASSERT_TRUE(printWith(output, grill)) << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(output.lastConfirmed());
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains(grill.receipt.address().toUtf8()));
    EXPECT_EQ(QFile::permissions(file) & 0077, 0) << "private to the agent's user";

    const struct {
        const char* name;
        bool stalled;
        qint64 stallAfter;
        bool restarted; // a new output reading the data folder's memory
        const char* reason;
    } rows[] = {
        {"stalls from the start", true, -1, false, "answered status requests before"},
        {"stalls from the start, after a restart", true, -1, true,
         "answered status requests before"},
        {"stalls in the middle of the ticket", false, 3000, false, "did not confirm the ticket"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        printer.setStalled(row.stalled);
        printer.setStallAfter(row.stallAfter);
        print::ReceiptStatusMemory reread(file);
        ASSERT_TRUE(reread.load(&error)) << error.toStdString();
        print::PrinterOutput restarted(clock_);
        restarted.setReceiptMemory(&reread);
        print::PrinterOutput& used = row.restarted ? restarted : output;
        const int before = printer.sessionCount();
        EXPECT_FALSE(printWith(used, grill)) << "never printed, and its request never marked";
        EXPECT_TRUE(used.lastFailureAtPrinter()) << "a fault that holds the ticket with wait";
        const QString log = logLines_.join(u'\n');
        EXPECT_TRUE(log.contains(QString::fromLatin1(row.reason))) << log.toStdString();
        ASSERT_EQ(op_.Msgs.size(), std::size_t(1));
        if (row.stalled) {
            EXPECT_EQ(op_.Msgs.front().Text,
                      QStringLiteral("چاپگر Grill پاسخ نمی‌دهد"));
            EXPECT_TRUE(log.contains(QStringLiteral("nothing was sent")));
            // The idle watch and the waits' question say so too.
            const print::PrinterState state = print::MakePrinter(grill)->status(&reread);
            EXPECT_EQ(state.level, print::PrinterState::Level::Fault)
                << state.describe().toStdString();
        }
        printer.setStalled(false);
        printer.setStallAfter(-1);
        ASSERT_TRUE(printer.waitForClosedSessions(printer.sessionCount(), 10000));
        for (const auto& session : printer.sessions().mid(before))
            EXPECT_TRUE(row.stallAfter >= 0 || session.pages.isEmpty())
                << "a stalled printer is sent no ticket";
    }
    // Back to reading: it prints and confirms again.
    ASSERT_TRUE(printWith(output, grill)) << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(output.lastConfirmed());
    printer.stop();
}

// A printer without a return channel: asked once, its ticket waits out the question and prints
// unconfirmed, said once; the next tickets are not asked, so they do not wait. The idle watch
// asks it again, and once it answers it is two-way.
TEST_F(ReceiptPrintingTest, APrinterThatNeverAnswersIsAskedAgainOnlyByTheIdleWatch) {
    status_.silent = true;
    const platform::InstalledPrinter grill =
        receiptAt(QStringLiteral("Grill"), address(QStringLiteral("timeout=1")));
    print::ReceiptStatusMemory memory;
    print::PrinterOutput output(clock_);
    output.setReceiptMemory(&memory);
    QStringList notices;
    output.setNotice([&](const QString& text) { notices.append(text); });
    for (int ticket = 0; ticket < 3; ++ticket) {
        SCOPED_TRACE(ticket);
        const int before = double_.sessionCount();
        ASSERT_TRUE(printWith(output, grill, 3)) << logLines_.join(u'\n').toStdString();
        EXPECT_FALSE(output.lastConfirmed());
        ASSERT_TRUE(double_.waitForClosedSessions(before + 1, 10000));
        const auto session = double_.sessions().at(before);
        EXPECT_EQ(session.pages.size(), 1);
        EXPECT_EQ(session.requests.isEmpty(), ticket > 0) << "asked before the first ticket only";
    }
    EXPECT_EQ(notices.filter(QStringLiteral("answers no status request")).size(), 1);

    // The idle watch asks; still silent, it stays a printer without a return channel.
    EXPECT_EQ(print::MakePrinter(grill)->status(&memory).level,
              print::PrinterState::Level::Unknown);
    status_.silent = false;
    EXPECT_EQ(print::MakePrinter(grill)->status(&memory).level, print::PrinterState::Level::Ready);
    EXPECT_EQ(memory.known(grill.receipt), print::ReceiptReturn::TwoWay);
    ASSERT_TRUE(printWith(output, grill, 3)) << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(output.lastConfirmed());

    // Unasked for a while only: then a ticket asks again.
    print::ReceiptStatusMemory later;
    qint64 now = 0;
    later.setClock([&now] { return now; });
    print::ReceiptOutcome silent;
    silent.asked = true;
    later.learn(grill.receipt, silent);
    EXPECT_EQ(later.known(grill.receipt), print::ReceiptReturn::Silent);
    EXPECT_EQ(later.known(grill.receipt, true), print::ReceiptReturn::Unknown) << "the watch asks";
    now += print::ReceiptStatusMemory::SilentRecheckMs;
    EXPECT_EQ(later.known(grill.receipt), print::ReceiptReturn::Unknown);
}

// A ticket cut short by the cover opened or the printer gone offline on its way is not
// printed, even where the paper sensor still says paper: the status is asked after it too.
TEST_F(ReceiptPrintingTest, ACoverOpenedDuringTheTicketFailsItThoughThePaperSensorAnswers) {
    const platform::InstalledPrinter grill =
        receiptAt(QStringLiteral("Grill"), address(QStringLiteral("timeout=1")));
    const struct {
        const char* name;
        qint64 coverOpenAfter, paperOutAfter;
        bool printed;
        const char* reason;
        const char* operatorText;
    } rows[] = {
        {"cover opened during", 3000, -1, false, "stopped during the ticket: cover open",
         "درب چاپگر Grill باز است"},
        {"paper out during", -1, 3000, false, "ran out of paper with the ticket",
         "کاغذ چاپگر Grill تمام شده است"},
        {"nothing happens", -1, -1, true, "", ""},
    };
    status_.paperSensorAlways = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        status_.coverOpenAfter = row.coverOpenAfter;
        status_.paperOutAfter = row.paperOutAfter;
        print::PrinterOutput output(clock_);
        EXPECT_EQ(printWith(output, grill), row.printed) << logLines_.join(u'\n').toStdString();
        EXPECT_EQ(output.lastConfirmed(), row.printed);
        EXPECT_TRUE(logLines_.join(u'\n').contains(QString::fromUtf8(row.reason)))
            << logLines_.join(u'\n').toStdString();
        if (!row.printed) {
            ASSERT_EQ(op_.Msgs.size(), std::size_t(1));
            EXPECT_EQ(op_.Msgs.front().Text, QString::fromUtf8(row.operatorText));
        }
    }
    status_.paperSensorAlways = false;
    status_.coverOpenAfter = status_.paperOutAfter = -1;
}

// A printer that takes its ticket slowly (a slow serial line, a busy print server) is given
// the time it takes while bytes still go in: the ticket prints once, confirmed, instead of
// failing its confirmation and coming out again and again.
TEST_F(ReceiptPrintingTest, APrinterReadingSlowlyIsGivenTheTimeItTakes) {
    const platform::InstalledPrinter grill =
        receiptAt(QStringLiteral("Grill"), address(QStringLiteral("timeout=1")));
    print::PrinterOutput output(clock_);
    // At 8 KB/s the printer takes the ticket for longer than the confirmation's own time (the
    // 1 s timeout and the ticket's length at 50 mm/s) allows.
    double_.setReadRate(8000);
    const int before = double_.sessionCount();
    const bool printed = printWith(output, grill, 2);
    double_.setReadRate(0);
    EXPECT_TRUE(printed) << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(output.lastConfirmed());
    ASSERT_TRUE(double_.waitForClosedSessions(before + 1, 10000));
    EXPECT_EQ(double_.sessionCount(), before + 1);
    EXPECT_GT(output.lastReceiptJob().size(), 8000 * 2) << "a ticket that outlasts the wait";
}

// The event loop told to end while a ticket waits on its printer (the tray menu, or a stop the
// loop saw first): the wait ends at once and the ticket counts neither printed nor failed.
TEST_F(ReceiptPrintingTest, AnEndingEventLoopLeavesATicketWithoutAVerdict) {
    double_.setStalled(true);
    ReceiptPrinter printer;
    ASSERT_TRUE(ReceiptPrinter::parse(address(QStringLiteral("timeout=30")), &printer, nullptr));
    // As in the agent: the wait runs inside the application's loop, which the quit ends.
    print::ReceiptOutcome outcome;
    QElapsedTimer took;
    QTimer::singleShot(0, [&] {
        took.start();
        outcome = print::SendReceiptJobResponsive(QStringLiteral("Grill"), printer,
                                                  QByteArray(200000, '\0'), 100);
    });
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_LT(took.elapsed(), 10000) << "not the printer's 30 s";
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_FALSE(outcome.printed);
    double_.setStalled(false);
}

} // namespace
} // namespace kestrel
