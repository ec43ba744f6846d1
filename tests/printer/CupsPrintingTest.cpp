// A ticket on a CUPS queue counts as printed only when CUPS says the job completed: a stopped
// queue gets nothing and the operator is told why; a job whose backend fails is a failed
// ticket; a job still on its way when the bound runs out is handed to CUPS.
#include "common/Clock.h"
#include "layout/SampleReports.h"
#include "platform/CupsTestServer.h"
#include "platform/InstalledPrinter.h"
#include "printer/PrinterOutput.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(CupsPrinting, CompletedIsPrintedStoppedGetsNothingAFailedJobIsNotPrinted) {
    test::CupsTestServer cups;
    if (!cups.ok())
        GTEST_SKIP() << cups.error().toStdString();
    const QString good = test::CupsTestServer::uniqueQueueName(QStringLiteral("good"));
    const QString stopped = test::CupsTestServer::uniqueQueueName(QStringLiteral("stopped"));
    const QString broken = test::CupsTestServer::uniqueQueueName(QStringLiteral("broken"));
    const QString out = QDir(cups.outputFolder()).filePath(good + QStringLiteral(".pdf"));
    ASSERT_TRUE(cups.addFileQueue(good, out)) << cups.error().toStdString();
    ASSERT_TRUE(cups.addFileQueue(stopped, QDir(cups.outputFolder()).filePath(stopped)));
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {stopped})) << cups.error().toStdString();
    // The scheduler cannot open the backend's output: the job stops.
    ASSERT_TRUE(cups.addFileQueue(broken, QStringLiteral("/nonexistent-folder/ticket.pdf")));

    const struct {
        QString queue;
        bool printed;
        const char* reason;
        const char* operatorText; // after the English reason, on a line of its own
    } cases[] = {
        {good, true, "", ""},
        {stopped, false, "the queue is stopped", "متوقف شده است"},
        {broken, false, "was stopped", ""},
    };
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        print::PrinterOutput output(clock);
        output.setCupsConfirmSecs(20);
        platform::InstalledPrinter printer;
        printer.name = c.queue;
        printer.kind = platform::InstalledPrinter::Kind::Cups;
        report::Report report(clock);
        report.page().setPaper(report::Paper::A5);
        report::Band& band = report.addBand(QStringLiteral("Title"), report::BandType::Title);
        band.setHeight(20);
        band.addLabel(QStringLiteral("Text")).setText(QStringLiteral("آزمایش"));
        ASSERT_TRUE(report.prepare());
        QString error;
        EXPECT_EQ(output.print(printer, report, &error), c.printed) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        const QString persian = error.section(u'\n', 1);
        EXPECT_TRUE(persian.contains(QString::fromUtf8(c.operatorText))) << error.toStdString();
        if (c.printed) {
            EXPECT_GT(output.lastJobId(), 0);
            EXPECT_TRUE(QFile::exists(out));
        }
    }
}

} // namespace
} // namespace kestrel
