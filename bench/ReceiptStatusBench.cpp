// What asking a receipt printer costs on loopback: one ticket's job sent with the status
// request before and the confirmation after (status=auto) against the same job without them
// (status=none), and the idle watch's one status question. The printer double answers at
// once, so the difference is the agent's own cost.
#include "common/ReceiptPrinter.h"
#include "platform/InstalledPrinter.h"
#include "printer/MakePrinter.h"
#include "printer/ReceiptSession.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace kestrel;

struct Printer {
    test::EscPosPrinterDouble double_;
    test::PrinterStatusModel model;
    ReceiptPrinter receipt;

    explicit Printer(bool statusChecks) {
        double_.setResponder(model.responder());
        QString error;
        double_.listenTcp(0, &error);
        double_.start(&error);
        receipt.transport = ReceiptPrinter::Transport::Tcp;
        receipt.host = QStringLiteral("127.0.0.1");
        receipt.port = double_.port();
        receipt.statusChecks = statusChecks;
    }
};

// A 72 KB job, as a 20-line kitchen ticket at 576 dots is: initialise, one raster band, cut.
QByteArray ticketJob() {
    QByteArray job("\x1b@", 2);
    const int rows = 1000;
    job.append("\x1dv0\x00", 4);
    job.append(char(72)).append(char(0)).append(char(rows & 0xff)).append(char(rows >> 8));
    job.append(QByteArray(72 * rows, '\x55'));
    job.append("\x1dV\x42\x00", 4);
    return job;
}

void BM_TicketOnLoopback(benchmark::State& state) {
    Printer printer(state.range(0) != 0);
    const QByteArray job = ticketJob();
    for (auto _ : state) {
        const print::ReceiptOutcome outcome =
            print::RunReceiptJob(QStringLiteral("bench"), printer.receipt, job, 0);
        if (!outcome.printed) {
            state.SkipWithError(outcome.error.toUtf8().constData());
            break;
        }
    }
    state.SetLabel(state.range(0) != 0 ? "status=auto" : "status=none");
}
BENCHMARK(BM_TicketOnLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleWatchQuestion(benchmark::State& state) {
    Printer printer(true);
    platform::InstalledPrinter installed;
    installed.name = QStringLiteral("bench");
    installed.kind = platform::InstalledPrinter::Kind::Receipt;
    installed.receipt = printer.receipt;
    for (auto _ : state)
        benchmark::DoNotOptimize(print::MakePrinter(installed)->status().level);
}
BENCHMARK(BM_IdleWatchQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
