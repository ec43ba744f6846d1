// The cost of one polling step of the main form on SQLite, on SQL Server through tds-double
// (the same SQLite file behind TDS and ODBC) and on PostgreSQL: the idle step (test query and
// "RMA_Select" on an empty queue), a step that handles one action (print operations recorded, the
// one-second pause left out), and on SQLite a step that handles a new action while 0, 10 or 200
// requests are held for a printer in fault (their claims kept with "RMA_Renew").

#include "BenchDatabase.h"
#include "app/HeadlessOperator.h"
#include "app/RequestTickets.h"
#include "app/ShellServices.h"
#include "app/TFrm_HourlyBackup.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/DatabaseSetup.h"
#include "db/SystemSettings.h"
#include "db/TDM.h"
#include "print/PrintOperations.h"
#include "printer/PrinterWaits.h"
#include "support/RecordingPrintOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace kestrel;

namespace {

class ConnectedServices final : public ShellServices {
public:
    explicit ConnectedServices(const db::SystemSettings& settings) : settings_(settings) {}
    void EnsureSqlServerRunning() override {}
    bool ConnectDatabase() override { return true; }
    void LoadActionTypeIDs() override {}
    bool LoadSettings() override { return true; }
    // As the agent's own: the settings table looked at before every step takes a request (on
    // SQL Server there is no fingerprint, and the step goes on without it).
    bool RefreshSettings(QString*) override {
        settings_.Fingerprint();
        return true;
    }
    void KillCopiesOfDataFolder(const QString&) override {}
    QString AgentExecutableName() const override { return QStringLiteral("RemoteAction"); }
    void ExitProcess(int) override {}
    void Terminate() override {}

private:
    const db::SystemSettings& settings_;
};

// The demo database in a temporary folder, on SQL Server reached through tds-double, or on
// PostgreSQL.
struct DemoDatabase {
    bench::BenchDatabase base;
    db::TDM& dm;

    explicit DemoDatabase(bench::BenchEngine engine = bench::BenchEngine::Sqlite)
        : base(engine), dm(base.dm) {}

    void enqueue(int order = 1) {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("RMA_Insert"));
        cmd->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, order);
        cmd->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, 1);
        cmd->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 4);
        cmd->addNullParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String);
        cmd->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, QString());
        cmd->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                          QStringLiteral("2024/03/20"));
        cmd->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                          QStringLiteral("14:15:00"));
        cmd->open();
    }
};

// A connected main form on the demo database.
struct Bench : DemoDatabase {
    AppState state;
    SystemClock clock;
    SystemRegionalSettings regional;
    Log log{clock, [](const QString&) {}};
    HeadlessOperator op{log};
    RecordingPrintOperations print;
    db::SystemSettings settings{dm, state, regional};
    ConnectedServices services{settings};
    std::unique_ptr<TFrm_HourlyBackup> form;

    explicit Bench(bench::BenchEngine engine) : DemoDatabase(engine) {
        if (!base.ready())
            return;
        form = std::make_unique<TFrm_HourlyBackup>(state, dm, clock, regional, op, print, services,
                                                   log);
        form->setSleep([](int) {});
        form->WaitForDataBaseTimeTimer();
    }
};

// Order 1's tickets wait for the printer "Hot", in fault; every other order prints.
class HoldingPrintOperations final : public PrintOperations {
public:
    explicit HoldingPrintOperations(print::PrinterWaits& waits) : waits_(waits) {}
    void KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t, const QString&, bool,
                                  const QString&) override {
        ticket(FactorID);
    }
    void CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t, const QString&) override {
        ticket(FactorID);
    }
    int printed = 0;

private:
    void ticket(std::int32_t FactorID) {
        const QString hot = QStringLiteral("Hot");
        if (FactorID != 1) {
            ++printed;
            return;
        }
        if (!waits_.holdBack(hot, FactorID))
            waits_.printFailed(hot, QStringLiteral("paper end"), true);
    }
    print::PrinterWaits& waits_;
};

// The main form as the agent sets it up for waiting on printer faults, with `held` requests
// of order 1 held for "Hot".
struct HeldBench : DemoDatabase {
    AppState state;
    SystemClock clock;
    SystemRegionalSettings regional;
    Log log{clock, [](const QString&) {}};
    HeadlessOperator op{log};
    print::PrinterWaits waits{op, log, QPoint(), [](const QString&) {
                                  return print::PrinterState{print::PrinterState::Level::Fault,
                                                             QStringLiteral("paper end"),
                                                             {}};
                              }};
    HoldingPrintOperations print{waits};
    RequestTickets tickets{dm, log};
    db::SystemSettings settings{dm, state, regional};
    ConnectedServices services{settings};
    std::unique_ptr<TFrm_HourlyBackup> form;

    explicit HeldBench(int held) {
        if (!base.ready())
            std::abort();
        form = std::make_unique<TFrm_HourlyBackup>(state, dm, clock, regional, op, print, services,
                                                   log);
        form->setSleep([](int) {});
        form->setRequestStart([this](std::int32_t id) { tickets.begin(id); });
        form->setPrinterWaits(
            &waits, 3600, [this](std::int32_t id, bool* ours) { return tickets.renew(id, ours); });
        form->WaitForDataBaseTimeTimer();
        for (int i = 0; i < held; ++i)
            enqueue(1);
        for (int i = 0; i < held; ++i)
            form->CheckTimeTimer();
        if (form->HeldRequests().size() != held)
            std::abort();
    }
};

// Argument 0: SQLite; 1: SQL Server through tds-double; 2: PostgreSQL.
void BM_IdlePollingStep(benchmark::State& s) {
    Bench b(static_cast<bench::BenchEngine>(s.range(0)));
    if (!b.base.ready()) {
        s.SkipWithError(qPrintable(b.base.why()));
        return;
    }
    for (auto _ : s)
        b.form->CheckTimeTimer();
}
// Real time: on a server most of the step is the server's, in another process.
BENCHMARK(BM_IdlePollingStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PollingStepHandlingOneAction(benchmark::State& s) {
    Bench b(static_cast<bench::BenchEngine>(s.range(0)));
    if (!b.base.ready()) {
        s.SkipWithError(qPrintable(b.base.why()));
        return;
    }
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue();
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.print.Calls.size() != static_cast<std::size_t>(s.iterations()))
        s.SkipWithError("an action was not handled");
}
BENCHMARK(BM_PollingStepHandlingOneAction)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A new request's step while others wait for their printer: the same with 200 held as with 0.
void BM_PollingStepWithHeldRequests(benchmark::State& s) {
    HeldBench b(static_cast<int>(s.range(0)));
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue(2);
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.print.printed != static_cast<int>(s.iterations()))
        s.SkipWithError("an action was not handled");
}
BENCHMARK(BM_PollingStepWithHeldRequests)->Arg(0)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
