/*
 * Renders the tickets of one order to PNG or PDF files by running the agent's own print operations
 * with a different last step. The operations lay out reports through ReportBuilder, which hands
 * each one to a callback that has the target printer preview it into a temporary folder. Wrappers
 * around the operator and the report services send dialogs to standard error and leave out the
 * action-log row. Once the operations have returned, the collected files are moved to the names
 * given by --out.
 */
#include "tools/OrderPreview.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/SystemSettings.h"
#include "db/TDM.h"
#include "layout/DatabaseReportServices.h"
#include "layout/ReportBuilder.h"
#include "order/FactorHeader.h"
#include "platform/InstalledPrinters.h"
#include "print/OrderPrintOperations.h"
#include "print/PrintEnvironment.h"
#include "printer/MakePrinter.h"
#include "printer/PrinterOutput.h"
#include "printer/RequestPrinters.h"
#include "report/BitImage.h"
#include "tools/Kestrelctl.h"
#include "tools/KestrelctlOptions.h"
#include "tools/PreviewCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <limits>

namespace kestrel::tools {

namespace {

// The operator of a preview is whoever runs it: every dialog and balloon goes to standard
// error and is answered at once with OK.
class PreviewOperator final : public Operator {
public:
    explicit PreviewOperator(QTextStream& err) : err_(err) {}

    int ShowMsg(const QString& Text, std::uint8_t, std::uint8_t Buttons, std::uint8_t) override {
        // Nobody is asked, so the call returns at once. A dialog with only an OK button is
        // answered Ok, and every other set of buttons gets None, which picks no choice on the
        // user's behalf.
        say(QStringLiteral("dialog"), Text);
        return Buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::None;
    }
    void ShowBalloonMsg(int, int, const QString& Text, std::uint8_t) override {
        say(QStringLiteral("balloon"), Text);
    }
    void ShowTrayMsg(const QString& Text, std::uint8_t) override {
        say(QStringLiteral("tray"), Text);
    }
    void StartBusyIndicator() override {}
    void StopBusyIndicator() override {}
    void ShowDebugMsg(const QString& Text) override { say(QStringLiteral("debug"), Text); }
    void SetCloseHandler(std::function<void()>) override {}

private:
    void say(const QString& what, const QString& text) {
        QString line = text;
        // A carriage return would move the terminal's cursor back to the start of the line, and
        // the rest would overwrite the text already shown.
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        err_ << "kestrelctl: " << what << ": " << line << '\n';
        err_.flush();
    }

    QTextStream& err_;
};

// The builder's database work without the action-log row.
class PreviewReportServices final : public ReportServices {
public:
    // Only a reference is kept, so the real services must outlive this object.
    explicit PreviewReportServices(ReportServices& real) : real_(real) {}

    void ReadPrintProfile(std::int32_t PrintLineID, TMyReport& Profile) override {
        real_.ReadPrintProfile(PrintLineID, Profile);
    }
    void SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) override {
        real_.SelectRandomQuote(QuoteValue, QuoteSecondPart);
    }
    std::int32_t LookupFormID(const QString& Caption) override {
        return real_.LookupFormID(Caption);
    }
    bool InsertActionLog(std::int32_t, std::int32_t, const QString&, std::int32_t,
                         std::int32_t) override {
        // Reports success although nothing was written, so the builder goes on as it would after a
        // real insert.
        return true;
    }
    QString lastError() const override { return real_.lastError(); }

private:
    ReportServices& real_;
};

// The final names: FILE for one ticket, FILE-1, FILE-2 … for several (and -pK for the pages
// after the first of a PNG), written as FILE was given.
QString numbered(const QString& out, int ticket, int tickets, int page) {
    const QFileInfo info(out);
    // Cuts off the suffix and its dot, then puts them back behind the numbers. For "t.png", ticket
    // 2 of 3 and page index 1, the base "t" becomes "t-2" and then "t-2-p2", which gives
    // "t-2-p2.png". A single ticket's first page keeps the name "t.png".
    QString base = out.left(out.size() - info.suffix().size() - 1);
    if (tickets > 1)
        base += QLatin1Char('-') + QString::number(ticket);
    if (page > 0)
        base += QStringLiteral("-p%1").arg(page + 1);
    return base + QLatin1Char('.') + info.suffix();
}

} // namespace

// Checks the whole command line before the database is opened, then builds the objects the agent's
// print operations need, runs the operation for --kind and moves the results into place.
int OrderPreviewCommand(Kestrelctl& ctl, const QStringList& args) {
    KestrelctlOptions options;
    QString error;
    if (!options.parse(args,
                       {QStringLiteral("--order"), QStringLiteral("--kind"),
                        QStringLiteral("--text"), QStringLiteral("--printer"),
                        QStringLiteral("--out")},
                       {}, &error))
        return ctl.usageError(error);
    for (const char* required : {"--order", "--kind", "--out"}) {
        if (!options.has(QString::fromLatin1(required)))
            return ctl.usageError(
                QStringLiteral("%1 is required").arg(QString::fromLatin1(required)));
    }
    qint64 order = 0;
    // The upper limit makes the later cast of order to int32 exact.
    if (!options.integer(QStringLiteral("--order"), 1, std::numeric_limits<std::int32_t>::max(),
                         &order, &error))
        return ctl.usageError(error);
    const QString kind = options.value(QStringLiteral("--kind"));
    if (kind != QStringLiteral("kitchen") && kind != QStringLiteral("invoice") &&
        kind != QStringLiteral("message"))
        return ctl.usageError(
            QStringLiteral("--kind must be kitchen, invoice or message, not '%1'").arg(kind));
    const QString out = options.value(QStringLiteral("--out"));
    // Lower-cased for choosing the format, so "T.PNG" is rendered as PNG while the file keeps the
    // spelling given.
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (options.has(QStringLiteral("--text")) && kind != QStringLiteral("message"))
        return ctl.usageError(QStringLiteral("--text belongs to --kind message"));
    // An empty message would print empty tickets.
    if (kind == QStringLiteral("message") &&
        options.value(QStringLiteral("--text")).trimmed().isEmpty())
        return ctl.usageError(QStringLiteral("--kind message needs the --text to print"));
    // PreviewOutProblem tells the two kinds of problem apart through this variable: a wrong
    // command line ends as a usage error, anything else as an ordinary failure.
    bool wrongCommandLine = false;
    if (const QString problem = PreviewOutProblem(out, &wrongCommandLine); !problem.isEmpty())
        return wrongCommandLine ? ctl.usageError(problem) : ctl.failure(problem);
    const QString printerFilter = options.value(QStringLiteral("--printer"));

    db::TDM dm;
    if (!ctl.openDatabase(dm))
        return Kestrelctl::ExitFailure;

    // The agent's own start: the print action type, user 3's settings, the comment list.
    const SystemRegionalSettings regional;
    const Log log(ctl.clock(), [&ctl](const QString& line) {
        ctl.err() << "kestrelctl: " << line << '\n';
        ctl.err().flush();
    });
    AppState state;
    state.DataFolder = ctl.dataFolder();
    state.CurrentUserID = 3;
    state.LineComments = std::make_unique<QStringList>();
    db::ActionLog actionLog(
        dm, state, ctl.clock(), regional,
        db::HostIdentity{[] { return QStringLiteral("kestrelctl"); }, [] { return QString(); }});
    actionLog.LoadActionTypeIDs();
    db::SystemSettings settings(dm, state, regional);
    settings.LoadSettings();

    TFactorDetails header;
    LoadFactorDetails(dm, static_cast<std::int32_t>(order), header);
    // An FCT_ID of -1 after loading means that no order was read, so the command stops before
    // printing is set up.
    if (header.FCT_ID == -1)
        return ctl.failure(QStringLiteral("order %1 cannot be read").arg(order));

    const platform::InstalledPrinters installed(ctl.config().printers);
    print::RequestPrinters printers([&installed] { return installed.snapshot(); });

    // Each ticket goes to a folder of its own instead of its printer.
    QTemporaryDir work;
    if (!work.isValid())
        return ctl.failure(QStringLiteral("no temporary folder: %1").arg(work.errorString()));
    print::PrinterOutput output(ctl.clock());
    QList<QStringList> tickets;
    int failed = 0;
    // Stands in for the step that would send a report to its printer. It captures local variables
    // by reference and is called while the operations below run, so those variables must stay
    // alive until then.
    const ReportPrintStep step = [&](report::Report& report, int PrinterIndex, QString* stepError) {
        const auto& entries = printers.Snapshot().entries;
        if (PrinterIndex < 0 || PrinterIndex >= entries.size()) {
            *stepError = QStringLiteral("no printer at index %1").arg(PrinterIndex);
            return false;
        }
        // A ticket for another printer is skipped with success, so that the operations do not take
        // it for a failed print. It gets no folder and no number in the output names. The names
        // are compared without regard to case.
        if (!printerFilter.isEmpty() &&
            entries[PrinterIndex].name.compare(printerFilter, Qt::CaseInsensitive) != 0)
            return true;
        // As that printer would print it (a receipt printer: its 1-bit raster at its own
        // width), each ticket in a folder of its own instead of on the printer.
        const QString folder = work.filePath(QString::number(tickets.size() + 1));
        QStringList files;
        if (!print::MakePrinter(entries[PrinterIndex])
                 ->preview(report, folder,
                           suffix == QStringLiteral("png")
                               ? platform::InstalledPrinter::Format::Png
                               : platform::InstalledPrinter::Format::Pdf,
                           output, &files, stepError)) {
            // Counted so that the exit code shows the failure even if other tickets come out.
            ++failed;
            return false;
        }
        tickets.append(files);
        return true;
    };

    DatabaseReportServices databaseServices(dm, actionLog);
    PreviewReportServices services(databaseServices);
    PreviewOperator op(ctl.err());
    ReportBuilder builder(state, services, op, ctl.clock(), regional, log, step);
    const std::unique_ptr<db::Command> lines = dm.NewStoredProc();
    print::PrintEnvironment env{dm,      state,  ctl.clock(), settings, regional, op,
                                builder, *lines, printers,    log,      QPoint()};
    // Switched off because these tickets reach no printer: the run should neither mark the order
    // as printed nor announce that it went to the kitchen.
    env.MarkOrdersPrinted = false;
    env.TellSentToKitchen = false;
    env.MaxCopies = ctl.config().maxCopies;
    print::OrderPrintOperations operations(env);
    try {
        // Kitchen tickets and messages share one call and differ in the flag. For --kind kitchen
        // the text is empty, since --text was refused above.
        if (kind == QStringLiteral("invoice"))
            operations.CustomerPrintSameAsButton(header.FCT_ID, 0, QString());
        else
            operations.KitchenPrintSameAsButton(header.FCT_ID, header.FCT_Style, QString(),
                                                kind == QStringLiteral("message"),
                                                options.value(QStringLiteral("--text")));
    } catch (const std::exception& e) {
        return ctl.failure(QString::fromUtf8(e.what()));
    }

    // Naming waits until all tickets are known, because the total decides whether a number is
    // added: one ticket keeps the plain name, while two become -1 and -2.
    for (int t = 0; t < tickets.size(); ++t) {
        for (int page = 0; page < tickets[t].size(); ++page) {
            const QString target = numbered(out, t + 1, static_cast<int>(tickets.size()), page);
            // Neither rename nor copy in QFile replaces an existing file, so a result of an
            // earlier preview has to go first.
            QFile::remove(target);
            QFile ticket(tickets[t][page]);
            // The copy is a second attempt for when the rename fails, as it can when the temporary
            // folder lies on another file system.
            if (!ticket.rename(target) && !ticket.copy(target))
                return ctl.failure(
                    QStringLiteral("cannot write %1: %2").arg(target, ticket.errorString()));
            ctl.out() << target << '\n';
        }
    }
    ctl.out().flush();
    // Reached with no tickets when --printer matched none of them or when no preview succeeded; an
    // empty result is a failure and not a silent success.
    if (tickets.isEmpty())
        return ctl.failure(QStringLiteral("nothing was printed for order %1").arg(order));
    // Tickets that worked have been written and listed by now, but one failed preview still makes
    // the exit code a failure.
    return failed > 0 ? Kestrelctl::ExitFailure : Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
