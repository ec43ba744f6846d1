// Database round trips of the agent on SQLite and PostgreSQL: one polling step's two calls
// (the test query and "RMA_Select" on an empty queue), and a settings load of one call per key.
// PostgreSQL runs when KESTREL_TEST_PG_HOST (and _PORT, _USER) name a server; a throwaway
// one:  w=$(mktemp -d); chmod 755 $w; eval "$(scripts/lib/pg-server start $w)"

#include "ServerStatement.h"
#include "common/SettingsCatalog.h"
#include "db/Command.h"
#include "db/DatabaseSetup.h"
#include "db/TDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kestrel;

namespace {

// The arguments of one settings lookup: the title and the user id it is asked for.
struct Setting {
    const char* key;
    int user;
};

// Expands the settings catalogue into one entry per key, in catalogue order. #key turns the
// identifier into the title text; the user is 0 for System scope and 3 for any other. The type and
// default columns are ignored. The list is built on the first call and shared afterwards.
const std::vector<Setting>& settingKeys() {
    static const std::vector<Setting> keys{
#define KESTREL_BENCH_SETTING(key, type, def, scope)                                               \
    {#key, SettingScope::scope == SettingScope::System ? 0 : 3},
        KESTREL_SETTINGS(KESTREL_BENCH_SETTING)
#undef KESTREL_BENCH_SETTING
    };
    return keys;
}

// A demo database on one engine for the whole run.
class BenchDatabase {
public:
    // A failure leaves ready_ false instead of throwing, so the benchmarks skip this engine and
    // can still run on the other.
    explicit BenchDatabase(db::Engine engine) : engine_(engine) {
        QString error;
        if (engine == db::Engine::Sqlite) {
            spec_.engine = db::Engine::Sqlite;
            spec_.database = QDir(dir_.path()).filePath(QStringLiteral("kestrel.db"));
            if (!db::DatabaseSetup::createSqliteFile(spec_.database, &error))
                return;
        } else {
            if (qEnvironmentVariableIsEmpty("KESTREL_TEST_PG_HOST"))
                return;
            spec_.engine = db::Engine::Postgres;
            spec_.host = qEnvironmentVariable("KESTREL_TEST_PG_HOST");
            spec_.port = qEnvironmentVariable("KESTREL_TEST_PG_PORT").toInt();
            spec_.user = qEnvironmentVariable("KESTREL_TEST_PG_USER", QStringLiteral("kestrel"));
            // The process id keeps two runs on one server apart. No counter is needed, as
            // database() makes a single PostgreSQL instance per process.
            spec_.database =
                QStringLiteral("kestrel_bench_%1").arg(QCoreApplication::applicationPid());
            if (!bench::RunOnServer(spec_,
                                    QStringLiteral("CREATE DATABASE \"%1\"").arg(spec_.database)))
                return;
            // From here on the destructor has a database to drop, even if the steps below fail.
            created_ = true;
        }
        // The chain stops at the first failure, and its order matters: the schema needs the open
        // connection and the demo data needs the tables.
        ready_ = dm_.ADOConnection.open(spec_) && db::DatabaseSetup::createSchema(dm_, &error) &&
                 db::DatabaseSetup::loadDemo(dm_, &error);
        if (!ready_)
            std::fprintf(stderr, "bench database: %s %s\n", qPrintable(error),
                         qPrintable(dm_.ADOConnection.lastError()));
    }
    ~BenchDatabase() {
        // This connection is closed before the database it uses is dropped; FORCE ends sessions
        // that are still attached.
        dm_.ADOConnection.close();
        if (created_)
            bench::RunOnServer(
                spec_,
                QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(spec_.database));
    }

    bool ready() const { return ready_; }
    db::TDM& dm() { return dm_; }

private:
    db::Engine engine_;
    // Declared before dm_ and so destroyed after it: the folder with the SQLite file goes only
    // once the connection object is gone.
    QTemporaryDir dir_;
    db::ConnectionParams spec_;
    db::TDM dm_;
    bool created_ = false;
    bool ready_ = false;
};

// Both databases are set up on the first call, whichever engine is asked for, and live until the
// process exits. Benchmarks fetch theirs before the timed loop, so set-up is not measured. They
// share the data: what one benchmark leaves in the queue, the next one finds.
BenchDatabase& database(db::Engine engine) {
    static BenchDatabase sqlite(db::Engine::Sqlite);
    static BenchDatabase postgres(db::Engine::Postgres);
    return engine == db::Engine::Sqlite ? sqlite : postgres;
}

// Argument 0 is SQLite and any other value PostgreSQL.
db::Engine engineOf(const benchmark::State& state) {
    return state.range(0) == 0 ? db::Engine::Sqlite : db::Engine::Postgres;
}

// TestDatabase and SelectNextRemoteAction as the polling step runs them, each call with a
// command object of its own; RMA_Select looks for a request to claim and finds none.
void BM_PollingStep(benchmark::State& state) {
    BenchDatabase& db = database(engineOf(state));
    if (!db.ready()) {
        state.SkipWithError("no database for this engine");
        return;
    }
    for (auto _ : state) {
        // The command objects are made inside the loop, so their construction and destruction
        // count towards the step's time.
        auto test = db.dm().NewQuery();
        test->setCommandText(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"));
        test->open();
        auto select = db.dm().NewStoredProc();
        select->close();
        select->setCommandText(QStringLiteral("RMA_Select"));
        select->clearParameters();
        select->open();
        // Keeps the compiler from dropping the read of the result, which is otherwise unused.
        benchmark::DoNotOptimize(select->firstColumnIsNull());
    }
}
// ArgName labels the argument in the report, so the PostgreSQL run appears as
// BM_PollingStep/postgres:1.
BENCHMARK(BM_PollingStep)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One request through the queue: RMA_Select claims it, RMA_SelectClaim reads the claim and
// RMA_Active marks it done (its insertion is not timed).
void BM_ClaimAndMark(benchmark::State& state) {
    // This variable hides the namespace db for plain names only; before :: the compiler looks up
    // namespaces and types, so db::ParamType below still works.
    BenchDatabase& db = database(engineOf(state));
    if (!db.ready()) {
        state.SkipWithError("no database for this engine");
        return;
    }
    for (auto _ : state) {
        // The queue must hold a request before the claim, so one is inserted per iteration with
        // the clock stopped.
        state.PauseTiming();
        auto insert = db.dm().NewStoredProc();
        insert->setCommandText(QStringLiteral("RMA_Insert"));
        insert->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, 1);
        insert->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, 1);
        insert->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 4);
        insert->addNullParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String);
        insert->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, QString());
        insert->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                             QStringLiteral("2024/03/20"));
        insert->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                             QStringLiteral("14:15:00"));
        insert->open();
        state.ResumeTiming();

        auto select = db.dm().NewStoredProc();
        select->setCommandText(QStringLiteral("RMA_Select"));
        select->open();
        // A null first column means that no request was claimed. SkipWithError does not leave the
        // loop by itself, hence the return.
        if (select->firstColumnIsNull()) {
            state.SkipWithError("nothing was handed out");
            return;
        }
        // The id comes from the claimed row, not from the insertion, so the later calls act on the
        // request that was really handed out.
        const int id = select->field(QStringLiteral("RMA_ID")).asInteger();
        auto claim = db.dm().NewStoredProc();
        claim->setCommandText(QStringLiteral("RMA_SelectClaim"));
        claim->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
        claim->open();
        // Marking the request done keeps the queue from growing, so later iterations do the same
        // work as the first.
        auto mark = db.dm().NewStoredProc();
        mark->setCommandText(QStringLiteral("RMA_Active"));
        mark->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
        mark->addParameter(QStringLiteral("@RMA_ActionDate"), db::ParamType::String,
                           QStringLiteral("2024/03/20"));
        mark->addParameter(QStringLiteral("@RMA_ActionTime"), db::ParamType::String,
                           QStringLiteral("14:15:00"));
        mark->execute();
    }
}
BENCHMARK(BM_ClaimAndMark)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// LoadSettings: one "SST_SelectByTitle" call per key of the catalogue.
void BM_LoadSettings(benchmark::State& state) {
    BenchDatabase& db = database(engineOf(state));
    if (!db.ready()) {
        state.SkipWithError("no database for this engine");
        return;
    }
    for (auto _ : state) {
        int found = 0;
        // One round trip per key, with a new command each time; this repetition is the cost being
        // measured.
        for (const Setting& s : settingKeys()) {
            auto cmd = db.dm().NewStoredProc();
            cmd->close();
            cmd->clearParameters();
            cmd->setCommandText(QStringLiteral("SST_SelectByTitle"));
            cmd->addParameter(QStringLiteral("@SST_Title"), db::ParamType::String,
                              QString::fromLatin1(s.key));
            cmd->addParameter(QStringLiteral("@SST_UserID"), db::ParamType::Integer, s.user);
            cmd->open();
            // A null first column counts as a missing setting, so a catalogue key without a row
            // shows up in the total below.
            if (!cmd->firstColumnIsNull())
                ++found;
        }
        if (found != SettingsKeyCount)
            state.SkipWithError("a setting is missing");
    }
    // A plain counter, reported as it stands and not divided by the iterations; dividing the time
    // by it gives the cost of one call.
    state.counters["calls"] = SettingsKeyCount;
}
// Milliseconds here, where the other benchmarks use microseconds, since one iteration makes a call
// for every key.
BENCHMARK(BM_LoadSettings)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The order header and lines a kitchen ticket reads, for scale.
void BM_OrderForTicket(benchmark::State& state) {
    BenchDatabase& db = database(engineOf(state));
    if (!db.ready()) {
        state.SkipWithError("no database for this engine");
        return;
    }
    for (auto _ : state) {
        auto header = db.dm().NewStoredProc();
        header->setCommandText(QStringLiteral("FCT_Details"));
        header->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, 1);
        header->open();
        // The header result stays open while the lines are read, as both commands live to the end
        // of the iteration.
        auto lines = db.dm().NewStoredProc();
        lines->setCommandText(QStringLiteral("FCI_SelectFactorID;1"));
        lines->addParameter(QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, 1);
        // The wanted statuses travel as one comma-separated string, not as a parameter each.
        lines->addParameter(QStringLiteral("@FCI_Status"), db::ParamType::String,
                            QStringLiteral("4,2,5,3,1"));
        lines->addParameter(QStringLiteral("@CMD_PTL_ID"), db::ParamType::Integer, 1);
        // The two filters are passed as explicit nulls, so the call still names its full parameter
        // list.
        lines->addNullParameter(QStringLiteral("@CMD_LKP_RecGrpID"), db::ParamType::Integer);
        lines->addNullParameter(QStringLiteral("@FCT_Style"), db::ParamType::Integer);
        lines->open();
        // Asking for the count uses the result, so the read cannot be optimised away.
        benchmark::DoNotOptimize(lines->recordCount());
    }
}
BENCHMARK(BM_OrderForTicket)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the first benchmark runs, because that is when
    // database() opens its connections. Merely listing the benchmarks creates no database.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
