// The cost of one polling step of the main form on SQLite, and on SQL Server through tds-double
// (the same SQLite file behind TDS and ODBC): the idle step (test query and "RMA_Select" on an
// empty queue) and a step that handles one action (print operations recorded, the one-second
// pause left out).

#include "app/HeadlessOperator.h"
#include "app/ShellServices.h"
#include "app/TFrm_HourlyBackup.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/DatabaseSetup.h"
#include "db/TDM.h"
#include "support/RecordingPrintOperations.h"
#include "support/TdsDoubleProcess.h"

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
    void EnsureSqlServerRunning() override {}
    bool ConnectDatabase() override { return true; }
    void LoadActionTypeIDs() override {}
    bool LoadSettings() override { return true; }
    void KillProcessesByName(const QString&) override {}
    QString AgentExecutableName() const override { return QStringLiteral("RemoteAction"); }
    void ExitProcess(int) override {}
    void Terminate() override {}
};

// A demo database in a temporary folder and a connected main form on it.
struct Bench {
    QTemporaryDir dir;
    db::TDM dm;
    AppState state;
    SystemClock clock;
    SystemRegionalSettings regional;
    Log log{clock, [](const QString&) {}};
    HeadlessOperator op{log};
    RecordingPrintOperations print;
    ConnectedServices services;
    std::unique_ptr<TFrm_HourlyBackup> form;
    test::TdsDoubleProcess server;

    explicit Bench(bool sqlServer = false) {
        const QString file = QDir(dir.path()).filePath(QStringLiteral("kestrel.db"));
        QString error;
        db::ConnectionParams spec;
        spec.database = file;
        if (!db::DatabaseSetup::createSqliteFile(file, &error) || !dm.ADOConnection.open(spec) ||
            !db::DatabaseSetup::createSchema(dm, &error) ||
            !db::DatabaseSetup::loadDemo(dm, &error))
            std::abort();
        if (sqlServer) {
            dm.ADOConnection.close();
            test::TdsDoubleProcess::Options options;
            options.databaseFile = file;
            options.quiet = true;
            db::ConnectionParams odbc;
            odbc.engine = db::Engine::SqlServer;
            if (!server.start(options, &error)) {
                std::fprintf(stderr, "tds-double: %s\n", qPrintable(error));
                std::abort();
            }
            odbc.odbcConnectionString = server.odbcConnectionString(options.password);
            if (!dm.ADOConnection.open(odbc)) {
                std::fprintf(stderr, "%s\n", qPrintable(dm.ADOConnection.lastError()));
                std::abort();
            }
        }
        form = std::make_unique<TFrm_HourlyBackup>(state, dm, clock, regional, op, print, services,
                                                   log);
        form->setSleep([](int) {});
        form->WaitForDataBaseTimeTimer();
    }

    void enqueue() {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("RMA_Insert"));
        cmd->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, 1);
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

void BM_IdlePollingStep(benchmark::State& s) {
    Bench b;
    for (auto _ : s)
        b.form->CheckTimeTimer();
}
BENCHMARK(BM_IdlePollingStep)->Unit(benchmark::kMicrosecond);

void BM_PollingStepHandlingOneAction(benchmark::State& s) {
    Bench b;
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue();
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.print.Calls.size() != static_cast<std::size_t>(s.iterations()))
        s.SkipWithError("an action was not handled");
}
BENCHMARK(BM_PollingStepHandlingOneAction)->Unit(benchmark::kMicrosecond);

void BM_IdlePollingStepOnSqlServer(benchmark::State& s) {
    Bench b(true);
    for (auto _ : s)
        b.form->CheckTimeTimer();
}
BENCHMARK(BM_IdlePollingStepOnSqlServer)->Unit(benchmark::kMicrosecond);

void BM_PollingStepHandlingOneActionOnSqlServer(benchmark::State& s) {
    Bench b(true);
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue();
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.print.Calls.size() != static_cast<std::size_t>(s.iterations()))
        s.SkipWithError("an action was not handled");
}
BENCHMARK(BM_PollingStepHandlingOneActionOnSqlServer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
