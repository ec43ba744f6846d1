// A 20-line kitchen ticket on an 80 mm receipt printer: layout, the 1-bit raster at 576 dots
// and the ESC/POS encoding, as PrintReport builds it for a receipt printer. Each iteration is
// one ticket; "bytes" is the job's size.
#include "app/HeadlessOperator.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "escpos/EscPosEncoder.h"
#include "layout/ReportBuilder.h"
#include "layout/SampleReports.h"
#include "printer/EscPosPrinter.h"
#include "printer/PrinterOutput.h"
#include "report/BitImage.h"
#include "report/BitmapTarget.h"
#include "report/Report.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace kestrel;

void BM_KitchenTicketToEscPos80(benchmark::State& state) {
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    FixedRegionalSettings regional;
    AppState appState;
    appState.CurrentUserID = 3;
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 20);
    ApplySample(appState, sample);
    SampleReportServices services(sample.Profile);
    const Log log(clock, [](const QString&) {});
    HeadlessOperator op(log);
    ReceiptPrinter printer;
    printer.transport = ReceiptPrinter::Transport::Tcp;
    printer.host = QStringLiteral("127.0.0.1");
    QByteArray job;
    const ReportPrintStep step = [&](report::Report& report, int, QString* error) {
        return print::EscPosPrinter::receiptJob(printer, report, &job, error);
    };
    ReportBuilder builder(appState, services, op, clock, regional, log, step);
    for (auto _ : state) {
        if (!builder.PrintReport(sample.Inputs, &sample.Rows, true)) {
            state.SkipWithError("PrintReport failed");
            break;
        }
        benchmark::DoNotOptimize(job.data());
    }
    state.counters["bytes"] = double(job.size());
}
BENCHMARK(BM_KitchenTicketToEscPos80)->Unit(benchmark::kMillisecond);

// The threshold from the grey page to dots alone, on an 80 mm page 150 mm long.
void BM_ThresholdPage(benchmark::State& state) {
    QImage grey(576, 1200, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 13) % 256);
    for (auto _ : state) {
        const report::BitImage bits = report::BitImage::fromImage(grey);
        benchmark::DoNotOptimize(bits.bits().constData());
    }
}
BENCHMARK(BM_ThresholdPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
