/*
 * Prints one small ticket report through a list of printers and reads the result back, either from
 * files in a folder or from CUPS queues on a test scheduler. The usual path is to build the
 * ticket, take a snapshot of the printer list, print by index, then look at the error text, the
 * last files or the last job id. A fixed clock, shared by report and output, makes the time in
 * file names exact. Tests that print to files point libcups at a missing socket first, so that
 * list positions do not depend on the machine's queues. The remaining tests cover the sweep of
 * leftover temporaries and the options of a CUPS job.
 */
#include "platform/InstalledPrinters.h"

#include "common/Clock.h"
#include "platform/CupsTestServer.h"
#include "printer/PrinterOutput.h"
#include "printer/QueuePrinter.h"
#include "printer/TicketFiles.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"
#include "report/TableDataSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// The blank matters: file names show it as a dash, while the PDF's Title field and the CUPS job
// title must keep it.
const QString kTitle = QStringLiteral("Kestrel System");
// Right-to-left text, so finding it in a finished PDF also shows that the letters can still be
// extracted in a readable order.
const QString kText = QStringLiteral("آزمایش چاپگر");

// A one-band ticket on 78 x 60 mm roll paper, titled and at the quality the builder uses.
void buildTicket(report::Report& report) {
    report.setTitle(kTitle);
    // The PNG test computes its pixel size from this 300, and the job options must repeat it as
    // 300dpi.
    report.setPrintQuality(300);
    report::PageSetup& page = report.page();
    page.setPaper(report::Paper::Custom);
    page.setWidth(78);
    page.setLength(60);
    page.setMargins(2, 2, 2, 2);
    report::Band& band = report.addBand(QStringLiteral("TitleBand"), report::BandType::Title);
    // 20 mm of band plus 2 mm of margin above and below is 24 mm, well inside the 60 mm form. The
    // roll media test builds on this 24.
    band.setHeight(20);
    report::Label& label = band.addLabel(QStringLiteral("Text"));
    label.setGeometry(2, 2, 70, 8);
    label.setFont({QStringLiteral("Tahoma"), 12, report::FontStyleFlag::Bold, Qt::black});
    label.setRightToLeft(true);
    label.setText(kText);
}

InstalledPrinter filePrinter(const QString& name, InstalledPrinter::Format format,
                             const QString& dir) {
    return InstalledPrinter::file(name, format, dir);
}

// googletest makes a new fixture object for each test, so the folder, the last files and the last
// job id never carry over from one test to the next.
class InstalledPrintersTest : public ::testing::Test {
protected:
    // Gives the 2024-03-20_141500 that the expected file names start with. It must stay above
    // output_, which takes it in its constructor, because members are built in the order they are
    // declared.
    FixedClock clock_{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    QTemporaryDir dir_;
    print::PrinterOutput output_{clock_};
};

// Points libcups at a scheduler that is not there for the life of the object.
class CupsUnreachable final {
public:
    // The name is copied because cupsServer() returns libcups' own buffer, which the next
    // cupsSetServer() rewrites.
    CupsUnreachable() : saved_(QString::fromUtf8(cupsServer())) {
        // A server name that starts with a slash is taken as the path of a local socket, so
        // connecting fails without any name lookup or network wait. libcups keeps this setting per
        // thread, so it affects lookups made on the thread that created the object.
        cupsSetServer(QByteArray(QDir::tempPath().toLocal8Bit() + "/kestrel-no-cupsd.sock"));
    }
    ~CupsUnreachable() { cupsSetServer(saved_.toUtf8().constData()); }

private:
    QString saved_;
};

TEST_F(InstalledPrintersTest, WithoutCupsTheListIsTheFilePrintersInTheirOrder) {
    CupsUnreachable noCups;
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, dir_.filePath("k")),
         filePrinter(QStringLiteral("Bar"), InstalledPrinter::Format::Png, dir_.filePath("b"))});
    QString cupsError;
    const QList<InstalledPrinter> list = printers.list(&cupsError);
    ASSERT_EQ(list.size(), 2);
    // Losing the scheduler is reported beside the result and not instead of it: the error text is
    // filled while both file printers are still listed.
    EXPECT_FALSE(cupsError.isEmpty());
    EXPECT_EQ(list[0].name, QStringLiteral("Kitchen"));
    EXPECT_EQ(list[0].kind, InstalledPrinter::Kind::File);
    EXPECT_EQ(list[0].format, InstalledPrinter::Format::Pdf);
    EXPECT_EQ(list[1].name, QStringLiteral("Bar"));
    EXPECT_EQ(list[1].format, InstalledPrinter::Format::Png);
    EXPECT_EQ(list[1].directory, dir_.filePath("b"));

    // Letter case is ignored whichever side has the capitals: "kitchen" finds Kitchen and "BAR"
    // finds Bar. An unknown or null name gives -1, which print() refuses as an index.
    EXPECT_EQ(printers.indexOf(QStringLiteral("kitchen")), 0);
    EXPECT_EQ(printers.indexOf(QStringLiteral("BAR")), 1);
    EXPECT_EQ(printers.indexOf(QStringLiteral("Cash")), -1);
    EXPECT_EQ(printers.indexOf(QString()), -1);

    report::Report report(clock_);
    buildTicket(report);
    QString error;
    EXPECT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
    // The scheduler is still unreachable here, but that is no error for a ticket that goes to a
    // file printer.
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(InstalledPrintersTest, AnIndexPastTheEndIsAClearFailure) {
    CupsUnreachable noCups;
    const QString folder = dir_.filePath(QStringLiteral("kitchen"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, folder)});
    report::Report report(clock_);
    buildTicket(report);
    // With one printer, 0 is the sole valid index. 1 is the first past the end, and -1 is what
    // indexOf() returns for an unknown name, so passing its result straight on must fail cleanly.
    for (int index : {1, 2, 255, -1}) {
        QString error;
        EXPECT_FALSE(output_.print(printers.snapshot(), index, report, &error)) << index;
        EXPECT_TRUE(error.contains(QStringLiteral("index %1").arg(index))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("there are 1"))) << error.toStdString();
        // Says why CUPS printers are missing, too.
        EXPECT_TRUE(error.contains(QStringLiteral("CUPS"))) << error.toStdString();
        EXPECT_TRUE(output_.lastFiles().isEmpty());
    }
    // The index is refused before the printer's folder is made, so a wrong index does not even
    // create the folder.
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_FALSE(output_.print(printers.snapshot(), 7, report)); // without an error text to fill
}

TEST_F(InstalledPrintersTest, AFilePrinterWritesAPdfNamedByTitleAndTimeAndNeverOverwrites) {
    CupsUnreachable noCups;
    // Neither level exists yet, so printing has to create the whole path.
    const QString folder = dir_.filePath(QStringLiteral("out/kitchen"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, folder)});
    report::Report report(clock_);
    buildTicket(report);

    QStringList written;
    // Title and clock are the same for all three prints, so the number at the end of the name is
    // all that can keep them apart.
    for (int i = 0; i < 3; ++i) {
        QString error;
        ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
        // lastFiles() holds the files of the latest print and does not add up over several, hence
        // the collecting in written.
        ASSERT_EQ(output_.lastFiles().size(), 1);
        written += output_.lastFiles();
    }
    // Without a file name of its own the report is named by its title, blanks made dashes.
    const QString stem = folder + QStringLiteral("/2024-03-20_141500_Kestrel-System_");
    EXPECT_EQ(written, (QStringList{stem + "1.pdf", stem + "2.pdf", stem + "3.pdf"}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);

    const QString pdf = written.first();
    EXPECT_TRUE(report::test::pdfText(pdf).contains(report::test::normalisedText(kText)));
    EXPECT_EQ(report::test::pdfInfoField(pdf, QStringLiteral("Title")), kTitle);
    const QSizeF size = report::test::pdfPageSizeMm(pdf);
    // PDF pages are measured in points of 1/72 inch, about 0.353 mm. Rounding to a whole point
    // shifts a side by at most 0.18 mm, which the 0.2 allows.
    EXPECT_NEAR(size.width(), 78, 0.2);
    EXPECT_NEAR(size.height(), 60, 0.2);
}

// The numbers of one second's tickets follow the order they were printed in: one that a reader
// took away (or any file under an earlier name) does not give its number to a later ticket.
TEST_F(InstalledPrintersTest, TheTicketsOfOneSecondAreNumberedOnInPrintingOrder) {
    CupsUnreachable noCups;
    const QString folder = dir_.filePath(QStringLiteral("kitchen"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, folder)});
    report::Report report(clock_);
    buildTicket(report);
    const QString stem = folder + QStringLiteral("/2024-03-20_141500_Kestrel-System_");
    QStringList written;
    for (int i = 0; i < 4; ++i) {
        QString error;
        ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
        written += output_.lastFiles();
        // Files 1 and 2 exist at this point. Removing them frees their names, yet the third print
        // must get 3; the fourth then steps over the stray 4 and gets 5. Picking the first free
        // name would hand out 1 again, and a later ticket would sort before an earlier one.
        if (i == 1) {
            // A reader takes the first two; a stray file takes a later number.
            QFile::remove(stem + "1.pdf");
            QFile::remove(stem + "2.pdf");
            QFile stray(stem + "4.pdf");
            // Opening for writing creates the file. It stays empty, which is enough to make the
            // name taken.
            ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        }
    }
    EXPECT_EQ(written,
              (QStringList{stem + "1.pdf", stem + "2.pdf", stem + "3.pdf", stem + "5.pdf"}));
}

// A write killed at any moment leaves nothing under a ticket's name: while the ticket is drawn
// the folder holds no file a reader would take for a ticket, and afterwards just the ticket.
TEST_F(InstalledPrintersTest, ATicketAppearsWholeOrNotAtAll) {
    CupsUnreachable noCups;
    for (const InstalledPrinter::Format format :
         {InstalledPrinter::Format::Pdf, InstalledPrinter::Format::Png}) {
        // Each format gets its own folder, so the PNG round cannot see the ticket of the PDF
        // round.
        const QString folder =
            dir_.filePath(format == InstalledPrinter::Format::Pdf ? QStringLiteral("pdf")
                                                                  : QStringLiteral("png"));
        InstalledPrinters printers({filePrinter(QStringLiteral("Kitchen"), format, folder)});
        report::Report report(clock_);
        buildTicket(report);
        QStringList seenWhileDrawing;
        // Runs from inside print(), when the band is about to be printed. QDir::Files without
        // QDir::Hidden leaves out dot files, so a hidden temporary does not count as something a
        // reader would see.
        report.bands().front()->setBeforePrint(
            [&](report::Band&, bool&) { seenWhileDrawing += QDir(folder).entryList(QDir::Files); });
        QString error;
        ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
        EXPECT_TRUE(seenWhileDrawing.isEmpty()) << seenWhileDrawing.join(u' ').toStdString();
        // Hidden files are listed this time, so a temporary left behind after the print would fail
        // the comparison.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(output_.lastFiles().value(0)).fileName()});
        EXPECT_GT(QFileInfo(output_.lastFiles().value(0)).size(), 0);
    }
}

// What a killed agent left half-written goes at the next start; a write still running, and
// the tickets, stay.
TEST_F(InstalledPrintersTest, TheStartUpSweepRemovesOnlyStaleTemporaries) {
    const QString folder = dir_.filePath(QStringLiteral("sweep"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 0;
    // The age is given through the modification time: 0 means now, 7200 means two hours ago.
    // setFileTime() needs the file to be open, so it is called before the QFile goes out of scope.
    auto make = [&](const QString& name, qint64 ageSecs) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs),
                         QFileDevice::FileModificationTime);
    };
    // The parent process serves as another program still at work: its pid is in use, but it is not
    // the pid of this test.
    const QString alive = QString::number(::getppid());
    make(QStringLiteral(".kestrel-partial-%1-00000000000a.pdf").arg(deadPid), 0);
    // A running pid does not protect a file for good: this fresh one stays, while the next, two
    // hours old under the same pid, goes. Age alone does not condemn a file either, as the
    // finished ticket is just as old and stays, its name lacking the temporaries' prefix.
    make(QStringLiteral(".kestrel-partial-%1-00000000000b.png").arg(alive), 0);
    make(QStringLiteral(".kestrel-partial-%1-00000000000c.pdf").arg(alive), 7200);
    make(QStringLiteral("2024-03-20_141500_kitchen_order-1_1.pdf"), 7200);

    QStringList removed = print::SweepTicketTemporaries(folder);
    // Sorted because the order in which the sweep meets the files is not part of what is checked.
    // The entries are bare file names without the folder.
    removed.sort();
    EXPECT_EQ(removed,
              (QStringList{QStringLiteral(".kestrel-partial-%1-00000000000a.pdf").arg(deadPid),
                           QStringLiteral(".kestrel-partial-%1-00000000000c.pdf").arg(alive)}));
    // QDir::Hidden is needed to see the temporaries at all, since their names start with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".kestrel-partial-%1-00000000000b.png").arg(alive),
                           QStringLiteral("2024-03-20_141500_kitchen_order-1_1.pdf")}));
}

// The start-up sweep goes through the file printers' own folders only: a receipt printer has
// none, and the folder the agent was started in is nobody's printer.
TEST_F(InstalledPrintersTest, TheStartUpSweepGoesOnlyThroughFilePrintersFolders) {
    const QString folder = dir_.filePath(QStringLiteral("kitchen"));
    const QString startedIn = dir_.filePath(QStringLiteral("started-in"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(startedIn));
    // Pid 1 is in use on a running Linux system, so it is the age of two hours that makes this
    // file stale.
    const QString stale = QStringLiteral(".kestrel-partial-1-00000000000a.pdf");
    for (const QString& where : {folder, startedIn}) {
        QFile file(QDir(where).filePath(stale));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                         QFileDevice::FileModificationTime);
    }
    // The receipt printer is put first in the list, so the sweep has to pass over an entry without
    // a folder and still reach the kitchen's.
    ReceiptPrinter receipt;
    ASSERT_TRUE(ReceiptPrinter::parse(QStringLiteral("tcp://127.0.0.1:9"), &receipt, nullptr));
    const QString before = QDir::currentPath();
    // QDir reads an empty path as the current directory. Sweeping a printer that has no folder
    // would therefore clear started-in, and the stale file placed there would show it by being
    // gone.
    ASSERT_TRUE(QDir::setCurrent(startedIn));
    const QStringList said = print::SweepUnfinishedTickets(
        {InstalledPrinter::receiptAt(QStringLiteral("Counter"), receipt),
         filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, folder)});
    // The current directory belongs to the whole process, and a failed ASSERT leaves the function
    // at once. It is put back before the first check so that later tests do not run in a folder
    // that is about to be deleted.
    QDir::setCurrent(before);

    // One folder was swept and had something to remove, so there is one message, and it names the
    // printer in quotes.
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("\"Kitchen\""))) << said[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(stale)));
    EXPECT_TRUE(QFileInfo::exists(QDir(startedIn).filePath(stale))) << "not a printer's folder";
}

TEST_F(InstalledPrintersTest, AFilePrinterWritesPngAtThePrintQuality) {
    CupsUnreachable noCups;
    const QString folder = dir_.filePath(QStringLiteral("bar"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Bar"), InstalledPrinter::Format::Png, folder)});
    report::Report report(clock_);
    buildTicket(report);
    QString error;
    ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
    ASSERT_EQ(output_.lastFiles().size(), 1);
    const QString png = output_.lastFiles().first();
    EXPECT_TRUE(png.endsWith(QStringLiteral("/2024-03-20_141500_Kestrel-System_1.png")));
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // At 25.4 mm to the inch and 300 dpi, 78 x 60 mm is about 921 x 709 pixels. Two pixels either
    // way leave room for rounding.
    EXPECT_NEAR(image.width(), 78 / 25.4 * 300, 2);
    EXPECT_NEAR(image.height(), 60 / 25.4 * 300, 2);
}

TEST_F(InstalledPrintersTest, UnsafeTitleCharactersDoNotLeaveTheFolder) {
    CupsUnreachable noCups;
    const QString folder = dir_.filePath(QStringLiteral("k"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("K"), InstalledPrinter::Format::Pdf, folder)});
    report::Report report(clock_);
    buildTicket(report);
    report.setTitle(QStringLiteral("../فیش: 12/3"));
    QString error;
    ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
    // Slashes and the colon become underscores and the blank a dash: "../" turns into ".._", ": "
    // into "_-" and "12/3" into "12_3". With no slash left, the two dots are plain characters and
    // cannot lead out of the folder. The Persian letters are kept.
    EXPECT_EQ(output_.lastFiles(),
              QStringList{folder + QStringLiteral("/2024-03-20_141500_.._فیش_-12_3_1.pdf")});
    // A file name of the report's own comes before its title.
    report.setFileName(QStringLiteral("kitchen_order-12"));
    ASSERT_TRUE(output_.print(printers.snapshot(), 0, report, &error)) << error.toStdString();
    // The number is 1 again although the folder already holds a ticket of this second: numbers are
    // counted for each name, not for the folder.
    EXPECT_EQ(output_.lastFiles(),
              QStringList{folder + QStringLiteral("/2024-03-20_141500_kitchen_order-12_1.pdf")});
}

TEST_F(InstalledPrintersTest, AFolderThatCannotBeMadeOrAFailedReportIsAClearFailure) {
    CupsUnreachable noCups;
    // A plain file where a parent folder is needed makes creating the path fail for any user, even
    // root, which taking away permissions would not.
    QFile blocker(dir_.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString good = dir_.filePath(QStringLiteral("good"));
    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Blocked"), InstalledPrinter::Format::Pdf,
                     blocker.fileName() + QStringLiteral("/inside")),
         filePrinter(QStringLiteral("Good"), InstalledPrinter::Format::Pdf, good)});
    report::Report report(clock_);
    buildTicket(report);
    QString error;
    EXPECT_FALSE(output_.print(printers.snapshot(), 0, report, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Blocked"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("cannot create the folder"))) << error.toStdString();

    // A report the engine cannot run: no file is left behind.
    report::TableDataSource rows({QStringLiteral("CMD_Name")});
    rows.addRow({QStringLiteral("کباب")});
    report::Band& detail = report.addBand(QStringLiteral("Detail"), report::BandType::Detail);
    report::DataField& field = detail.addDataField(QStringLiteral("Cell"));
    field.setDataSource(&rows);
    // The table has one column, CMD_Name, and one row. The row gives the detail band something to
    // print, and the field then asks for a column that is not there.
    field.setColumn(QStringLiteral("NoSuchColumn"));
    report.setDataSource(&rows);
    // Index 1 is the printer whose folder can be made, so this failure comes from the report and
    // not from the disk.
    EXPECT_FALSE(output_.print(printers.snapshot(), 1, report, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Printer \"Good\": "))) << error.toStdString();
    // An empty list is also what QDir gives for a folder that does not exist, so the check holds
    // whether or not the folder was made before the report failed.
    EXPECT_TRUE(QDir(good).entryList(QDir::Files).isEmpty());
}

class CupsPrintingTest : public InstalledPrintersTest {
protected:
    // A fatal failure in SetUp() makes googletest skip the test body, so no test goes on to talk
    // to a scheduler that did not start.
    void SetUp() override { ASSERT_TRUE(cups_.ok()) << cups_.error().toStdString(); }

    test::CupsTestServer cups_;
};

// Waits for the scheduler to finish the job (the file device is written by then).
bool jobCompleted(const QString& queue, int jobId, QString* title) {
    // 600 tries with 100 ms between them give the scheduler about a minute before the job counts
    // as not completed.
    for (int attempt = 0; attempt < 600; ++attempt) {
        cups_job_t* jobs = nullptr;
        // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones,
        // without which the job would vanish from the list just when it is done. A failed request
        // returns -1, so the loop below does nothing and the next try follows.
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0,
                                       CUPS_WHICHJOBS_ALL);
        bool done = false;
        for (int i = 0; i < count; ++i) {
            // IPP numbers the final states last: canceled, aborted, completed. A canceled or
            // aborted job thus ends the wait at once with false instead of using up the minute.
            if (jobs[i].id == jobId && jobs[i].state >= IPP_JSTATE_CANCELED) {
                done = jobs[i].state == IPP_JSTATE_COMPLETED;
                *title = QString::fromUtf8(jobs[i].title);
                // State and title are copied out before this call, which frees the strings the
                // jobs point to.
                cupsFreeJobs(count, jobs);
                return done;
            }
        }
        cupsFreeJobs(count, jobs);
        QThread::msleep(100);
    }
    // On a timeout the caller's title is left as it was.
    return false;
}

TEST_F(CupsPrintingTest, CupsDestinationsComeFirstInTheSchedulersOrder) {
    // The names are chosen to tell the orders apart. Zeta is added first, and a capital Z also
    // comes before a small a by character code, so alpha ends up in front just when letter case is
    // ignored.
    const QString zeta = test::CupsTestServer::uniqueQueueName(QStringLiteral("Zeta"));
    const QString alpha = test::CupsTestServer::uniqueQueueName(QStringLiteral("alpha"));
    ASSERT_TRUE(cups_.addFileQueue(zeta, cups_.outputFolder() + "/" + zeta + ".pdf"))
        << cups_.error().toStdString();
    ASSERT_TRUE(cups_.addFileQueue(alpha, cups_.outputFolder() + "/" + alpha + ".pdf"))
        << cups_.error().toStdString();

    InstalledPrinters printers(
        {filePrinter(QStringLiteral("Kitchen"), InstalledPrinter::Format::Pdf, dir_.path())});
    QString cupsError;
    const QList<InstalledPrinter> list = printers.list(&cupsError);
    EXPECT_TRUE(cupsError.isEmpty()) << cupsError.toStdString();
    // At least three, not exactly three: the two new queues and Kitchen must be there, and further
    // queues on the scheduler do no harm.
    ASSERT_GE(list.size(), 3);
    EXPECT_EQ(list.last().name, QStringLiteral("Kitchen"));
    EXPECT_EQ(list.last().kind, InstalledPrinter::Kind::File);
    for (int i = 0; i + 1 < list.size(); ++i)
        EXPECT_EQ(list[i].kind, InstalledPrinter::Kind::Cups) << i;

    // CUPS sorts by name without regard to letter case.
    const int a = printers.indexOf(alpha);
    const int z = printers.indexOf(zeta.toLower());
    ASSERT_GE(a, 0);
    ASSERT_GE(z, 0);
    EXPECT_LT(a, z);
    EXPECT_EQ(list[z].name, zeta);
    EXPECT_EQ(printers.indexOf(QStringLiteral("Kitchen")), list.size() - 1);

    EXPECT_TRUE(cups_.removeQueue(zeta));
    EXPECT_TRUE(cups_.removeQueue(alpha));
    // The same object no longer finds the queue, so lookups follow the scheduler's present state
    // and do not stick to the first list. An index is therefore good only as long as the queues
    // stay unchanged.
    EXPECT_EQ(printers.indexOf(alpha), -1);
}

TEST_F(CupsPrintingTest, PrintsThroughARealQueueIntoItsFile) {
    const QString queue = test::CupsTestServer::uniqueQueueName(QStringLiteral("Kitchen"));
    const QString output = cups_.outputFolder() + QLatin1Char('/') + queue + ".pdf";
    ASSERT_TRUE(cups_.addFileQueue(queue, output)) << cups_.error().toStdString();

    InstalledPrinters printers({});
    const int index = printers.indexOf(queue);
    ASSERT_GE(index, 0);
    report::Report report(clock_);
    buildTicket(report);
    QString error;
    ASSERT_TRUE(output_.print(printers.snapshot(), index, report, &error)) << error.toStdString();
    // A queue print yields a job id in place of file names. The scheduler writes the output in its
    // own time, so the file may not exist yet when print() returns, and the test waits for the job
    // before opening it.
    EXPECT_GT(output_.lastJobId(), 0);
    EXPECT_TRUE(output_.lastFiles().isEmpty());

    QString title;
    ASSERT_TRUE(jobCompleted(queue, output_.lastJobId(), &title));
    EXPECT_EQ(title, kTitle);
    ASSERT_TRUE(QFile::exists(output));
    EXPECT_TRUE(report::test::pdfText(output).contains(report::test::normalisedText(kText)));
    // The band and margins need just 24 mm, yet the page stays 60 mm long: content makes a roll
    // page longer than the form says, but not shorter.
    const QSizeF size = report::test::pdfPageSizeMm(output);
    EXPECT_NEAR(size.width(), 78, 0.2);
    EXPECT_NEAR(size.height(), 60, 0.2);

    EXPECT_TRUE(cups_.removeQueue(queue));
}

TEST_F(CupsPrintingTest, AQueueThatRefusesJobsIsAClearFailure) {
    const QString queue = test::CupsTestServer::uniqueQueueName(QStringLiteral("Closed"));
    ASSERT_TRUE(cups_.addFileQueue(queue, cups_.outputFolder() + "/" + queue + ".pdf"))
        << cups_.error().toStdString();
    // A rejecting queue is still listed and still has an index, so the refusal has to come from
    // print() and not from the lookup.
    ASSERT_TRUE(cups_.run(QStringLiteral("cupsreject"), {queue})) << cups_.error().toStdString();

    InstalledPrinters printers({});
    const int index = printers.indexOf(queue);
    ASSERT_GE(index, 0);
    report::Report report(clock_);
    buildTicket(report);
    QString error;
    EXPECT_FALSE(output_.print(printers.snapshot(), index, report, &error));
    EXPECT_TRUE(error.contains(queue)) << error.toStdString();
    // Seen before the job is sent: the queue's own state says it takes none.
    EXPECT_TRUE(error.contains(QStringLiteral("rejecting jobs; nothing was sent")))
        << error.toStdString();
    EXPECT_EQ(output_.lastJobId(), 0);

    EXPECT_TRUE(cups_.removeQueue(queue));
}

} // namespace
} // namespace kestrel::platform

namespace kestrel::platform {
namespace {

TEST(CupsJobOptions, RollMediaIsThePageAsLaidOutNotTheFormsLength) {
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    report::Report report(clock);
    buildTicket(report);
    // The form guessed 30 mm; the band and margins need 24, then a second band 40 more.
    report.page().setLength(30);
    report.addBand(QStringLiteral("Summary"), report::BandType::Summary).setHeight(40);
    // Laying out comes before jobOptions(), which reports the page as prepared. That is why
    // prepare() is called again below once the paper has changed.
    ASSERT_TRUE(report.prepare());
    const auto options = print::QueuePrinter::jobOptions(report);
    ASSERT_FALSE(options.isEmpty());
    EXPECT_EQ(options[0].first, QStringLiteral("media"));
    // Margins and bands add up to 2 + 20 + 40 + 2 = 64 mm, more than the form's 30, so the length
    // becomes 64 while the width stays 78. Media has to be the first option; the resolution may
    // stand anywhere.
    EXPECT_EQ(options[0].second, QStringLiteral("Custom.78x64mm"));
    EXPECT_TRUE(options.contains(
        qMakePair(QStringLiteral("printer-resolution"), QStringLiteral("300dpi"))));

    report.page().setPaper(report::Paper::A5);
    ASSERT_TRUE(report.prepare());
    // A named paper goes out under its name, and the custom width and length still set on the page
    // play no part.
    EXPECT_EQ(print::QueuePrinter::jobOptions(report)[0].second, QStringLiteral("A5"));
}

} // namespace
} // namespace kestrel::platform
