// One table of printer states drives the three kinds alike: a file printer's folder, a spooler
// queue, an ESC/POS receipt printer. Each state is said in the one vocabulary (keyword,
// severity, the operator's Persian), asking creates nothing, and doctor fails exactly the
// printers the agent does not print on.
#include "common/Clock.h"
#include "platform/InstalledPrinters.h"
#include "platform/fake/FakePrintSpooler.h"
#include "printer/MakePrinter.h"
#include "printer/PrinterOutput.h"
#include "printer/PrinterReasons.h"
#include "report/Report.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"
#include "tools/Doctor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>

namespace kestrel::print {
namespace {

using platform::InstalledPrinter;
using platform::PrintSpooler;
using Level = PrinterState::Level;
using Severity = PrinterReasons::Severity;

// Puts a printer into each state of kRows and checks that the probe, the doctor and real printing
// agree about it. A row's setUp changes the fixture (its scratch folder, fake spooler or receipt
// printer double) and fills in the InstalledPrinter that leads there. The first test asks the
// printer for its status and compares it with the row, then checks that asking left no trace. The
// second runs the doctor and afterwards prints a real ticket on the same entry. One name serves
// every kind, so the expected texts differ only by state.
const QString kName = QStringLiteral("Grill");

// A tmpfs of its own, unmounted at the end; only root may mount one.
class Mount final {
public:
    // The mount point has to exist before mount runs. Any exit code but 0, or a program that
    // cannot be started, leaves mounted_ false, and the row is then skipped rather than failed.
    Mount(const QString& at, const QString& options) : at_(at) {
        QDir().mkpath(at);
        mounted_ =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               options, QStringLiteral("tmpfs"), at}) == 0;
    }
    ~Mount() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {at_});
    }
    bool mounted() const { return mounted_; }

private:
    QString at_;
    bool mounted_ = false;
};

// Declared early because Row's setUp takes the fixture, while the fixture needs Row complete as
// its parameter type.
class StatusTableTest;

// One printer state and what is expected of it. gtest builds a new fixture for each test, so setUp
// starts from an empty folder and default models, and nothing carries over between rows.
struct Row {
    const char* name;
    // The printer in that state; false when it cannot be set up here (a mount needs root).
    std::function<bool(StatusTableTest& test, InstalledPrinter* printer)> setUp;
    // Empty: ready, nothing to say.
    const char* keyword;
    // Compared only when the row has a keyword; in the ready rows it is a filler.
    Severity severity;
    Level level;
    // What the operator is told, "%1" the printer's name.
    const char* persian;
};

class StatusTableTest : public ::testing::TestWithParam<Row> {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        receipt_.setResponder(model_.responder());
        QString error;
        // Port 0 lets the system pick a free port, which receipt() reads back, so parallel runs do
        // not collide. The double is started for folder and queue rows too.
        ASSERT_TRUE(receipt_.listenTcp(0, &error) && receipt_.start(&error)) << error.toStdString();
    }
    // Runs after a skip as well. The double is stopped while model_, which its responder was taken
    // from, still exists: members are destroyed in reverse order, model_ before receipt_.
    void TearDown() override { receipt_.stop(); }

    InstalledPrinter folder(const QString& relative) const {
        return InstalledPrinter::file(kName, InstalledPrinter::Format::Pdf,
                                      dir_.filePath(relative));
    }
    // The entry carries only name and kind; the state lives in the spooler under the same name, so
    // the probe has to ask there.
    InstalledPrinter queue(const PrintSpooler::QueueState& state) {
        PrintSpooler::QueueState found = state;
        found.found = true;
        spooler_.setQueue(kName, found);
        InstalledPrinter printer;
        printer.name = kName;
        printer.kind = InstalledPrinter::Kind::Cups;
        return printer;
    }
    InstalledPrinter receipt(const QString& options = {}) const {
        ReceiptPrinter settings;
        EXPECT_TRUE(ReceiptPrinter::parse(
            QStringLiteral("tcp://127.0.0.1:%1?timeout=1%2").arg(receipt_.port()).arg(options),
            &settings, nullptr));
        return InstalledPrinter::receiptAt(kName, settings);
    }
    // Null when the mount failed, which ends a row's && chain. The Mount stays owned by mounts_
    // either way.
    Mount* mount(const QString& relative, const QString& options) {
        mounts_.push_back(std::make_unique<Mount>(dir_.filePath(relative), options));
        return mounts_.back()->mounted() ? mounts_.back().get() : nullptr;
    }

    // Everything under the scratch folder, with what each is.
    QStringList tree() const {
        // Hidden entries are listed too, so a dot file left behind by a probe would show. Folders
        // end in "/", as in "there/", and sorting is needed because the iterator promises no
        // order.
        QStringList entries;
        for (QDirIterator it(dir_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo info(it.next());
            entries.append(QDir(dir_.path()).relativeFilePath(info.filePath()) +
                           (info.isDir() ? QStringLiteral("/") : QString()));
        }
        entries.sort();
        return entries;
    }
    // Pictures the receipt printer was sent.
    int receiptPages() const {
        int pages = 0;
        for (const auto& session : receipt_.sessions())
            pages += static_cast<int>(session.pages.size());
        return pages;
    }

    // Declared before mounts_ and so destroyed after it: the file systems are unmounted before the
    // scratch folder is removed.
    QTemporaryDir dir_;
    platform::FakePrintSpooler spooler_;
    test::EscPosPrinterDouble receipt_;
    test::PrinterStatusModel model_;
    // Held by pointer because a growing vector would copy each Mount and destroy the old one,
    // unmounting a folder still in use.
    std::vector<std::unique_ptr<Mount>> mounts_;
    const FixedClock clock_{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
};

PrintSpooler::QueueState queueState(PrintSpooler::QueueActivity activity, bool accepting,
                                    QStringList reasons, bool raw = false) {
    PrintSpooler::QueueState state;
    state.activity = activity;
    state.accepting = accepting;
    state.reasons = std::move(reasons);
    state.raw = raw;
    return state;
}

// Makes nothing on disk and always returns true, so it can close a setUp's && chain.
bool folderRow(StatusTableTest& t, InstalledPrinter* p, const char* relative) {
    *p = t.folder(QString::fromLatin1(relative));
    return true;
}

const auto Idle = PrintSpooler::QueueActivity::Idle;

const Row kRows[] = {
    {"folder there",
     [](StatusTableTest& t, InstalledPrinter* p) {
         return QDir().mkpath(t.dir_.filePath(QStringLiteral("there"))) && folderRow(t, p, "there");
     },
     "", Severity::Report, Level::Ready, ""},
    {"folder missing, made by its first ticket",
     [](StatusTableTest& t, InstalledPrinter* p) { return folderRow(t, p, "out/kitchen"); }, "",
     Severity::Report, Level::Ready, ""},
    {"folder missing, a file in its way",
     [](StatusTableTest& t, InstalledPrinter* p) {
         // A plain file named "blocked" means that "blocked/kitchen" can never be made a folder,
         // unlike the missing folder of the row above.
         QFile file(t.dir_.filePath(QStringLiteral("blocked")));
         return file.open(QIODevice::WriteOnly) && file.write("x") == 1 &&
                folderRow(t, p, "blocked/kitchen");
     },
     "folder-missing-error", Severity::Fault, Level::Fault, "پوشه چاپگر %1 در دسترس نیست"},
    {"folder read-only",
     [](StatusTableTest& t, InstalledPrinter* p) {
         // A read-only mount refuses root too, which mode bits would not. The size equals that of
         // the nearly full row, so being read-only must win over the low space warning.
         return t.mount(QStringLiteral("ro"), QStringLiteral("ro,size=16m")) &&
                folderRow(t, p, "ro");
     },
     "folder-read-only-error", Severity::Fault, Level::Fault, "پوشه چاپگر %1 قابل نوشتن نیست"},
    {"folder full",
     [](StatusTableTest& t, InstalledPrinter* p) {
         // Nothing is written to fill it: an empty 1 MiB file system must already count as full,
         // while 16 MiB in the next row only warns.
         return t.mount(QStringLiteral("full"), QStringLiteral("size=1m")) &&
                folderRow(t, p, "full");
     },
     "folder-full-error", Severity::Fault, Level::Fault, "پوشه چاپگر %1 جا ندارد"},
    {"folder nearly full",
     [](StatusTableTest& t, InstalledPrinter* p) {
         return t.mount(QStringLiteral("low"), QStringLiteral("size=16m")) &&
                folderRow(t, p, "low");
     },
     "folder-low-warning", Severity::Warning, Level::Warning, "پوشه چاپگر %1 جای کمی دارد"},
    {"queue ready",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, true, {}));
         return true;
     },
     "", Severity::Report, Level::Ready, ""},
    {"queue stopped",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(PrintSpooler::QueueActivity::Stopped, true, {}));
         return true;
     },
     "stopped", Severity::Fault, Level::Fault, "چاپگر %1 متوقف شده است"},
    {"queue paused",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, true, {QStringLiteral("paused")}));
         // The queue is idle and accepting, so the reason alone has to make the fault.
         return true;
     },
     "paused", Severity::Fault, Level::Fault, "چاپگر %1 متوقف شده است"},
    {"queue rejecting jobs",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, false, {}));
         return true;
     },
     "rejecting-jobs", Severity::Fault, Level::Fault, "چاپگر %1 متوقف شده است"},
    {"queue raw",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, true, {}, true));
         return true;
     },
     "raw-queue-error", Severity::Fault, Level::Fault, "چاپگر %1 صف خام چاپ است"},
    {"queue out of paper",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, true, {QStringLiteral("media-empty")}));
         // The spooler's reason has no severity suffix; the probe is expected to report it with
         // "-error" added.
         return true;
     },
     "media-empty-error", Severity::Fault, Level::Fault, "کاغذ چاپگر %1 تمام شده است"},
    {"queue paper low",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.queue(queueState(Idle, true, {QStringLiteral("media-low-warning")}));
         return true;
     },
     "media-low-warning", Severity::Warning, Level::Warning, "کاغذ چاپگر %1 رو به اتمام است"},
    {"receipt ready",
     [](StatusTableTest& t, InstalledPrinter* p) {
         *p = t.receipt();
         return true;
     },
     "", Severity::Report, Level::Ready, ""},
    {"receipt paper end",
     [](StatusTableTest& t, InstalledPrinter* p) {
         t.model_.paperEnd = true;
         *p = t.receipt();
         return true;
     },
     "media-empty-error", Severity::Fault, Level::Fault, "کاغذ چاپگر %1 تمام شده است"},
    {"receipt cover open",
     [](StatusTableTest& t, InstalledPrinter* p) {
         t.model_.coverOpen = true;
         *p = t.receipt();
         return true;
     },
     "cover-open-error", Severity::Fault, Level::Fault, "درب چاپگر %1 باز است"},
    {"receipt offline",
     [](StatusTableTest& t, InstalledPrinter* p) {
         t.model_.offline = true;
         *p = t.receipt();
         return true;
     },
     "not-ready-error", Severity::Fault, Level::Fault, "چاپگر %1 آماده چاپ نیست"},
    {"receipt paper near its end",
     [](StatusTableTest& t, InstalledPrinter* p) {
         t.model_.paperNearEnd = true;
         *p = t.receipt();
         return true;
     },
     "media-low-warning", Severity::Warning, Level::Warning, "کاغذ چاپگر %1 رو به اتمام است"},
    {"receipt silent",
     [](StatusTableTest& t, InstalledPrinter* p) {
         // The one row with a keyword but no operator text: the state must still give a reason,
         // yet the operator is told nothing.
         t.model_.silent = true;
         *p = t.receipt();
         return true;
     },
     "status-unknown-report", Severity::Report, Level::Unknown, ""},
    {"receipt unreachable",
     [](StatusTableTest& t, InstalledPrinter* p) {
         // The severity does not follow the suffix here: "offline-report" counts as a fault.
         t.receipt_.setConnect(test::EscPosPrinterDouble::Connect::Refuse);
         *p = t.receipt();
         return true;
     },
     "offline-report", Severity::Fault, Level::Fault, "چاپگر %1 در دسترس نیست"},
};

// gtest allows only letters, digits and underscores in these names, so "queue out of paper"
// becomes "queue_out_of_paper". Row names must still differ after that, as duplicates are
// rejected. The cast matters because isalnum is undefined for negative char values.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

TEST_P(StatusTableTest, TheProbeSaysItInOneVocabularyAndMakesNothing) {
    const Row& row = GetParam();
    InstalledPrinter entry;
    if (!row.setUp(*this, &entry))
        GTEST_SKIP() << "cannot be set up here (a mount needs root)";
    // Taken after setUp, whose own folders and files must not count as made by the probe.
    const QStringList before = tree();
    const int jobsBefore = spooler_.submitted;

    const std::unique_ptr<Printer> printer = MakePrinter(entry, &spooler_);
    const PrinterState state = printer->status();
    EXPECT_EQ(state.level, row.level) << state.describe().toStdString();
    const QString keyword = QString::fromLatin1(row.keyword);
    if (keyword.isEmpty()) {
        EXPECT_TRUE(state.reasons.isEmpty()) << state.reasons.join(u',').toStdString();
    } else {
        EXPECT_TRUE(state.reasons.contains(keyword)) << state.reasons.join(u',').toStdString();
        EXPECT_EQ(PrinterReasons::severityOf(keyword), row.severity);
        EXPECT_FALSE(state.reason.isEmpty());
    }
    // An exact match, so a ready printer must leave the text empty; "stopped" expects the sentence
    // with Grill in place of %1.
    EXPECT_EQ(state.operatorText, QString::fromUtf8(row.persian).arg(kName));
    // Only looked at: no folder, no file, no job, no ticket.
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(spooler_.submitted, jobsBefore);
    EXPECT_EQ(receiptPages(), 0);
    if (state.level == Level::Fault) {
        EXPECT_FALSE(printer->remedy(state).isEmpty()) << "an installer is told what to do";
    }
}

TEST_P(StatusTableTest, DoctorFailsExactlyWhereTheAgentDoesNotPrint) {
    const Row& row = GetParam();
    InstalledPrinter entry;
    if (!row.setUp(*this, &entry))
        GTEST_SKIP() << "cannot be set up here (a mount needs root)";

    tools::Doctor::Setup setup;
    setup.dataFolder = dir_.path();
    // A queue is left out of the configuration, since the doctor can find it through the spooler;
    // the other kinds are known only from agent.ini.
    if (entry.kind != InstalledPrinter::Kind::Cups)
        setup.config.printers.append(entry);
    setup.spooler = &spooler_;
    tools::Doctor doctor(setup, clock_);
    doctor.checkPrinter(kName, QStringLiteral("agent.ini"));
    ASSERT_EQ(doctor.findings().size(), 1);
    const tools::Doctor::Finding& finding = doctor.findings().front();

    // Printing comes after the doctor because a ticket may change what is examined, for example by
    // creating the missing out/kitchen folder.
    PrinterOutput output(clock_, &spooler_);
    report::Report report(clock_);
    report.page().setPaper(report::Paper::Custom);
    report.page().setWidth(72);
    report.page().setLength(40);
    report::Band& band = report.addBand(QStringLiteral("Title"), report::BandType::Title);
    band.setHeight(20);
    band.addLabel(QStringLiteral("Text")).setText(QStringLiteral("آزمایش"));
    ASSERT_TRUE(report.prepare());
    QString error;
    const bool printed = output.print(entry, report, &error);

    // Holds in both directions: a fault on a printer that prints fails the test, and so does a
    // refused ticket without a fault.
    EXPECT_EQ(finding.status == tools::Doctor::Status::Fault, !printed)
        << finding.message.toStdString() << " / " << error.toStdString();
    // Together with the check above this means a warning never stops a ticket: for "folder nearly
    // full" the finding is Warning, hence not Fault, so printed must be true.
    EXPECT_EQ(finding.status == tools::Doctor::Status::Warning, row.level == Level::Warning)
        << finding.message.toStdString();
    EXPECT_TRUE(finding.message.contains(QStringLiteral("\"%1\"").arg(kName)))
        << finding.message.toStdString();
}

// Each row runs once under both tests, and rowName supplies the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(Printers, StatusTableTest, ::testing::ValuesIn(kRows), rowName);

} // namespace
} // namespace kestrel::print
