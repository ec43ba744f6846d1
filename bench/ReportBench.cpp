// A 78 mm invoice of 20 Persian rows with the totals box and the delivery barcode, built by
// PrintReport from its record exactly as customers get it: profile, fresh report form,
// layout, preparing pass, printing pass, log row. Each iteration is one print job.
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "layout/ReportBuilder.h"
#include "layout/SampleReports.h"
#include "report/PdfTarget.h"
#include "report/PngEncoder.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "report/TextBlock.h"
#include "report/TextCache.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace kestrel;

class SilentOperator final : public Operator {
public:
    int ShowMsg(const QString&, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return MsgAnswer::Ok;
    }
    void ShowBalloonMsg(int, int, const QString&, std::uint8_t) override {}
    void ShowTrayMsg(const QString&, std::uint8_t) override {}
    void StartBusyIndicator() override {}
    void StopBusyIndicator() override {}
    void ShowDebugMsg(const QString&) override {}
    void SetCloseHandler(std::function<void()>) override {}
};

enum class Output { None, Pdf, Png };

// Runs PrintReport of the invoice onto the output; false with the reason on failure.
class InvoiceJob {
public:
    InvoiceJob()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          sample_(MakeSampleReport(SampleKind::Invoice, 5, 20)), services_(sample_.Profile),
          log_(clock_, [](const QString&) {}) {
        state_.CurrentUserID = 3;
        ApplySample(state_, sample_);
    }

    bool print(Output output, const QString& path) {
        const ReportPrintStep step = [&](report::Report& report, int, QString*) {
            switch (output) {
            case Output::None:
                return true;
            case Output::Pdf: {
                report::PdfTarget target(path);
                return report.print(target);
            }
            case Output::Png: {
                report::PngTarget target(path, 203);
                if (!report.print(target))
                    return false;
                if (path.isEmpty())
                    page_ = target.pages().front();
                return true;
            }
            }
            return false;
        };
        ReportBuilder builder(state_, services_, op_, clock_, regional_, log_, step);
        return builder.PrintReport(sample_.Inputs, &sample_.Rows, true);
    }

    // The first page of the last PNG print to an empty path.
    const QImage& page() const { return page_; }

private:
    FixedClock clock_;
    FixedRegionalSettings regional_;
    SilentOperator op_;
    AppState state_;
    SampleReport sample_;
    SampleReportServices services_;
    Log log_;
    QImage page_;
};

QTemporaryDir& outDir() {
    static QTemporaryDir dir;
    return dir;
}

// Files in memory (tmpfs), where writing and syncing cost next to nothing: the rendering
// alone, apart from what the disk under the temporary folder adds.
QTemporaryDir& memoryDir() {
    static QTemporaryDir dir(QStringLiteral("/dev/shm/kestrel-bench-XXXXXX"));
    return dir;
}

void runJob(benchmark::State& state, Output output, const QString& name,
            QTemporaryDir& dir = outDir()) {
    if (!dir.isValid()) {
        state.SkipWithError("no folder to write in");
        return;
    }
    InvoiceJob job;
    const QString path = dir.filePath(name);
    for (auto _ : state) {
        if (!job.print(output, path)) {
            state.SkipWithError("PrintReport failed");
            break;
        }
    }
    if (!name.isEmpty())
        state.counters["bytes"] = double(QFileInfo(path).size());
}

// Layout and the preparing pass alone: the builder's and the engine's share of the others.
void BM_InvoiceLayoutAndPrepare(benchmark::State& state) {
    runJob(state, Output::None, QString());
}
BENCHMARK(BM_InvoiceLayoutAndPrepare)->Unit(benchmark::kMillisecond);

void BM_InvoiceToPdf(benchmark::State& state) {
    runJob(state, Output::Pdf, QStringLiteral("invoice.pdf"));
}
BENCHMARK(BM_InvoiceToPdf)->Unit(benchmark::kMillisecond);

void BM_InvoiceToPng203(benchmark::State& state) {
    runJob(state, Output::Png, QStringLiteral("invoice.png"));
}
BENCHMARK(BM_InvoiceToPng203)->Unit(benchmark::kMillisecond);

void BM_InvoiceToPdfInMemoryFiles(benchmark::State& state) {
    runJob(state, Output::Pdf, QStringLiteral("invoice.pdf"), memoryDir());
}
BENCHMARK(BM_InvoiceToPdfInMemoryFiles)->Unit(benchmark::kMillisecond);

void BM_InvoiceToPng203InMemoryFiles(benchmark::State& state) {
    runJob(state, Output::Png, QStringLiteral("invoice.png"), memoryDir());
}
BENCHMARK(BM_InvoiceToPng203InMemoryFiles)->Unit(benchmark::kMillisecond);

// The PNG encoder alone, on the painted invoice page.
void BM_EncodeInvoicePage(benchmark::State& state) {
    InvoiceJob job;
    if (!job.print(Output::Png, QString())) {
        state.SkipWithError("PrintReport failed");
        return;
    }
    QByteArray png;
    for (auto _ : state) {
        if (!report::encodeGreyPng(job.page(), png)) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_EncodeInvoicePage)->Unit(benchmark::kMillisecond);

// A kitchen ticket whose one row's comment is that many characters without a blank (as a
// faulty device sent 1.3 MB), laid out, prepared and drawn to a 203-dpi page in memory.
void BM_KitchenTicketWithALongComment(benchmark::State& state) {
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    FixedRegionalSettings regional;
    SilentOperator op;
    AppState app;
    app.CurrentUserID = 3;
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 0);
    const QString comment(static_cast<qsizetype>(state.range(0)), QLatin1Char('x'));
    sample.Rows.addRow(
        {QStringLiteral("چلو کباب"), QStringLiteral("1"), QStringLiteral("جدید"), comment});
    sample.LineComments = {comment};
    ApplySample(app, sample);
    SampleReportServices services(sample.Profile);
    const Log log(clock, [](const QString&) {});
    const ReportPrintStep step = [](report::Report& report, int, QString*) {
        report::PngTarget target(QString(), 203);
        return report.print(target);
    };
    ReportBuilder builder(app, services, op, clock, regional, log, step);
    // The fonts are found once per process, not per ticket.
    SampleReport warm = MakeSampleReport(SampleKind::Kitchen, 5);
    builder.PrintReport(warm.Inputs, &warm.Rows, true);
    ApplySample(app, sample);
    for (auto _ : state) {
        // A new ticket: nothing of it shaped before.
        state.PauseTiming();
        report::TextCache::shared()->clear();
        state.ResumeTiming();
        if (!builder.PrintReport(sample.Inputs, &sample.Rows, true)) {
            state.SkipWithError("PrintReport failed");
            break;
        }
    }
    state.counters["chars"] = double(state.range(0));
}
BENCHMARK(BM_KitchenTicketWithALongComment)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(128000)
    ->Unit(benchmark::kMillisecond);

// The engine's wrap of a text without a blank into 70 mm lines at 9 pt (shrunk, then broken
// where it must be): its time per character stays the same as the text grows.
void BM_WrapAWordWithoutBlanks(benchmark::State& state) {
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    report::Report report(clock);
    const QString text(static_cast<qsizetype>(state.range(0)), QChar(0x0628));
    report::Font font = report.defaultFont();
    font.size = 9;
    const double wrapPx = 70 * 96 / 25.4;
    for (auto _ : state) {
        report.textCache().clear();
        const auto block = report.textCache().get(text, font, report.defaultFont(), wrapPx, true);
        benchmark::DoNotOptimize(block->heightPx());
    }
    state.counters["s_per_char"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_WrapAWordWithoutBlanks)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // KESTREL_BENCH_KEEP=<dir>: also leave the invoice of each kind there, to look at.
    if (const QString keep = qEnvironmentVariable("KESTREL_BENCH_KEEP"); !keep.isEmpty()) {
        InvoiceJob job;
        job.print(Output::Pdf, keep + QStringLiteral("/invoice.pdf"));
        job.print(Output::Png, keep + QStringLiteral("/invoice.png"));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
