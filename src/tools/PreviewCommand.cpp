#include "tools/PreviewCommand.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "print/ReportBuilder.h"
#include "print/SampleReports.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "tools/Kestrelctl.h"
#include "tools/OrderPreview.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace kestrel::tools {

namespace {

// What the agent would show the operator goes to standard error.
class StderrOperator final : public Operator {
public:
    explicit StderrOperator(QTextStream& err) : err_(err) {}
    int ShowMsg(const QString& Text, std::uint8_t, std::uint8_t, std::uint8_t) override {
        say(Text);
        return MsgAnswer::Ok;
    }
    void ShowBalloonMsg(int, int, const QString& Text, std::uint8_t) override { say(Text); }
    void ShowTrayMsg(const QString& Text, std::uint8_t) override { say(Text); }
    void StartBusyIndicator() override {}
    void StopBusyIndicator() override {}
    void ShowDebugMsg(const QString& Text) override { say(Text); }
    void SetCloseHandler(std::function<void()>) override {}

private:
    void say(const QString& text) {
        err_ << "kestrelctl: " << text << '\n';
        err_.flush();
    }
    QTextStream& err_;
};

} // namespace

int PreviewCommand(Kestrelctl& ctl, const QStringList& args) {
    // An order of the database instead of a built-in report.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--order") || arg.startsWith(QLatin1String("--order=")))
            return OrderPreviewCommand(ctl, args);
    }
    QCommandLineParser parser;
    const QCommandLineOption sampleOption(QStringLiteral("sample"), QString(),
                                          QStringLiteral("KIND"));
    const QCommandLineOption paperOption(QStringLiteral("paper"), QString(), QStringLiteral("N"),
                                         QStringLiteral("5"));
    const QCommandLineOption outOption(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    parser.addOption(sampleOption);
    parser.addOption(paperOption);
    parser.addOption(outOption);
    if (!parser.parse(QStringList{QStringLiteral("preview")} + args))
        return ctl.usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return ctl.usageError(QStringLiteral("preview takes no arguments: ") +
                              parser.positionalArguments().join(u' '));

    const auto kind = SampleKindByName(parser.value(sampleOption));
    if (!kind)
        return ctl.usageError(QStringLiteral("--sample must be one of: ") +
                              SampleKindNames().join(QStringLiteral(", ")));
    bool paperOk = false;
    const int paper = parser.value(paperOption).toInt(&paperOk);
    if (!paperOk || paper < 0 || paper > 255)
        return ctl.usageError(QStringLiteral("--paper must be a paper type from 0 to 5"));
    const QString out = parser.value(outOption);
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (out.isEmpty() || (suffix != QLatin1String("pdf") && suffix != QLatin1String("png")))
        return ctl.usageError(QStringLiteral("--out must name a .pdf or .png file"));

    SampleReport sample = MakeSampleReport(*kind, static_cast<std::uint8_t>(paper));
    AppState state;
    state.CurrentUserID = 3;
    ApplySample(state, sample);
    SampleReportServices services(sample.Profile);
    StderrOperator op(ctl.err());
    const Log log(ctl.clock(), [&ctl](const QString& line) {
        ctl.err() << line << '\n';
        ctl.err().flush();
    });
    const SystemRegionalSettings regional;
    const ReportPrintStep step = [&](report::Report& report, int, QString* error) {
        bool ok = false;
        if (suffix == QLatin1String("png")) {
            report::PngTarget target(out, 203);
            ok = report.print(target);
        } else {
            report::PdfTarget target(out);
            ok = report.print(target);
        }
        if (!ok && error)
            *error = report.lastError();
        return ok;
    };
    ReportBuilder builder(state, services, op, ctl.clock(), regional, log, step);
    if (!builder.PrintReport(sample.Inputs, &sample.Rows, true))
        return ctl.failure(QStringLiteral("the report could not be written to ") + out);
    ctl.out() << out << '\n';
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
