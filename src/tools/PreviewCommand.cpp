/*
 * Writes a report to a PDF or PNG file by running the report builder with a file target in place
 * of a printer. A command line that mentions --order goes whole to the order preview; otherwise
 * the options are checked one by one before anything is built. The sample then fills the
 * application state, and the builder calls back into a print step that picks the target by suffix.
 * Operator messages and log lines gather in one list, which ends up either in the failure text or
 * on standard error after a successful write.
 */
#include "tools/PreviewCommand.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "layout/ReportBuilder.h"
#include "layout/SampleReports.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "tools/Kestrelctl.h"
#include "tools/KestrelctlOptions.h"
#include "tools/OrderPreview.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel::tools {

namespace {

// What the agent would show the operator is kept with the log lines.
class SilentOperator final : public Operator {
public:
    // Keeps a reference, not a copy, so the list must outlive this object. Messages and log lines
    // share it and so stay in the order they were raised.
    explicit SilentOperator(QStringList& said) : said_(said) {}
    int ShowMsg(const QString& Text, std::uint8_t, std::uint8_t, std::uint8_t) override {
        // Answering Ok at once lets the layout go on without anyone at the keyboard.
        said_.append(Text);
        return MsgAnswer::Ok;
    }
    void ShowBalloonMsg(int, int, const QString& Text, std::uint8_t) override {
        said_.append(Text);
    }
    void ShowTrayMsg(const QString& Text, std::uint8_t) override { said_.append(Text); }
    void StartBusyIndicator() override {}
    void StopBusyIndicator() override {}
    void ShowDebugMsg(const QString& Text) override { said_.append(Text); }
    void SetCloseHandler(std::function<void()>) override {}

private:
    QStringList& said_;
};

} // namespace

// The flag is written on each call, so the caller can tell a usage error from a failure of the
// environment. The suffix is what follows the last dot in lower case: "a.b.PDF" gives "pdf" and
// passes, "report" gives an empty suffix and does not.
QString PreviewOutProblem(const QString& out, bool* wrongCommandLine) {
    const QFileInfo info(out);
    const QString suffix = info.suffix().toLower();
    *wrongCommandLine = suffix != QLatin1String("pdf") && suffix != QLatin1String("png");
    if (*wrongCommandLine)
        return QStringLiteral("--out must name a .pdf or .png file, not '%1'").arg(out);
    if (!info.absoluteDir().exists())
        return QStringLiteral("the folder of --out, %1, does not exist; it is not created")
            .arg(info.absolutePath());
    return {};
}

int PreviewCommand(Kestrelctl& ctl, const QStringList& args) {
    // An order of the database instead of a built-in report.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--order") || arg.startsWith(QLatin1String("--order=")))
            return OrderPreviewCommand(ctl, args);
    }
    KestrelctlOptions options;
    QString error;
    if (!options.parse(
            args, {QStringLiteral("--sample"), QStringLiteral("--paper"), QStringLiteral("--out")},
            {}, &error))
        return ctl.usageError(error);
    const auto kind = SampleKindByName(options.value(QStringLiteral("--sample")));
    if (!kind)
        return ctl.usageError(QStringLiteral("--sample must be one of: ") +
                              SampleKindNames().join(QStringLiteral(", ")));
    // Used when --paper is absent. The option is held to 0 to 5, so the later cast to eight bits
    // loses nothing.
    qint64 paper = 5;
    if (options.has(QStringLiteral("--paper")) &&
        !options.integer(QStringLiteral("--paper"), 0, 5, &paper, &error))
        return ctl.usageError(error);
    if (!options.has(QStringLiteral("--out")))
        return ctl.usageError(QStringLiteral("--out is required"));
    const QString out = options.value(QStringLiteral("--out"));
    bool wrongCommandLine = false;
    if (const QString problem = PreviewOutProblem(out, &wrongCommandLine); !problem.isEmpty())
        return wrongCommandLine ? ctl.usageError(problem) : ctl.failure(problem);
    // Only two suffixes got past the check above, so not PNG means PDF here.
    const bool png = QFileInfo(out).suffix().toLower() == QLatin1String("png");

    SampleReport sample = MakeSampleReport(*kind, static_cast<std::uint8_t>(paper));
    AppState state;
    state.CurrentUserID = 3;
    ApplySample(state, sample);
    SampleReportServices services(sample.Profile);
    // What the layout says goes out only when the report was written; a failure is one line.
    QStringList said;
    SilentOperator op(said);
    // Without the log's time stamp ("yyyy-MM-dd hh:mm:ss.zzz "): a preview's lines are its own.
    const Log log(ctl.clock(), [&said](const QString& line) { said.append(line.mid(24)); });
    const SystemRegionalSettings regional;
    // Filled by the step below and read after PrintReport, whose result alone does not carry the
    // target's error.
    QString writeError;
    const ReportPrintStep step = [&](report::Report& report, int, QString* stepError) {
        bool ok = false;
        if (png) {
            report::PngTarget target(out, 203);
            ok = report.print(target);
        } else {
            report::PdfTarget target(out);
            ok = report.print(target);
        }
        if (!ok) {
            writeError = report.lastError();
            if (stepError)
                *stepError = writeError;
        }
        return ok;
    };
    ReportBuilder builder(state, services, op, ctl.clock(), regional, log, step);
    // A refusal before the step ran leaves writeError empty, and the gathered messages explain it
    // instead: "a" and "b" become "cannot write x.pdf: a; b".
    if (!builder.PrintReport(sample.Inputs, &sample.Rows, true))
        return ctl.failure(
            QStringLiteral("cannot write %1: %2")
                .arg(out, writeError.isEmpty() ? said.join(QStringLiteral("; ")) : writeError));
    // Messages go to standard error so that standard output carries just the path, which a script
    // can read.
    for (const QString& line : said)
        ctl.err() << "kestrelctl: " << line << '\n';
    ctl.out() << out << '\n';
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
