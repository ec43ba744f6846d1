// A queued kitchen request to its tickets, on SQLite (and the ticket files on SQL Server through
// tds-double and on PostgreSQL, beside it): an order of 20 lines on two kitchens,
// enqueued, then one polling step of the real main form (the request read, both tickets laid
// out and written as PDF files by the file printers, or sent to two ESC/POS receipt printers on
// loopback until each took its last byte, one action-log row each, the request marked done);
// the one-second pause and the 3-s wait for the poll left out. On SQL Server also with the
// ticket spool the agent keeps there: the request written to the spool and marked before its
// tickets, their starts and confirmations recorded in it.

#include "BenchDatabase.h"
#include "app/HeadlessOperator.h"
#include "app/RequestSpool.h"
#include "app/RequestTickets.h"
#include "app/ShellServices.h"
#include "app/TFrm_HourlyBackup.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/DatabaseSetup.h"
#include "db/SystemSettings.h"
#include "db/TDM.h"
#include "db/TicketSpool.h"
#include "layout/DatabaseReportServices.h"
#include "layout/ReportBuilder.h"
#include "platform/InstalledPrinters.h"
#include "print/OrderPrintOperations.h"
#include "printer/PrinterOutput.h"
#include "printer/PrinterWaits.h"
#include "printer/RequestPrinters.h"

#include <QApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrel;

namespace {

class ConnectedServices final : public ShellServices {
public:
    explicit ConnectedServices(db::SystemSettings& settings) : settings_(settings) {}
    void EnsureSqlServerRunning() override {}
    bool ConnectDatabase() override { return true; }
    void LoadActionTypeIDs() override {}
    bool LoadSettings() override { return settings_.LoadSettings(); }
    // As the agent's own: the settings table looked at before the step takes a request (on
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
    db::SystemSettings& settings_;
};

// Receipt printers that take every byte at once and close when the job ends. An answering
// one answers DLE EOT and GS r at once as a healthy printer does, so what is measured is the
// agent, not its wait for an answer; a silent one answers nothing, as a one-way printer.
class LoopbackSink final {
public:
    explicit LoopbackSink(bool answers = true) : answers_(answers) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size))
            std::abort();
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                Requests requests;
                char buffer[65536];
                ssize_t n = 0;
                while ((n = ::read(c, buffer, sizeof buffer)) > 0) {
                    bytes_ += n;
                    if (answers_)
                        requests.answer(c, buffer, n);
                }
                ::close(c);
                ++jobs_;
            }
        });
    }
    ~LoopbackSink() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    int jobs() const { return jobs_; }
    long long bytes() const { return bytes_; }

private:
    // Finds DLE EOT n and GS r n in the agent's job, stepping over GS v 0's raster bytes.
    class Requests {
    public:
        void answer(int fd, const char* bytes, ssize_t size) {
            for (ssize_t i = 0; i < size; ++i) {
                if (skip_ > 0) {
                    --skip_;
                    continue;
                }
                head_.push_back(static_cast<unsigned char>(bytes[i]));
                if (head_[0] != 0x10 && head_[0] != 0x1d) {
                    head_.clear();
                    continue;
                }
                if (head_.size() < 3)
                    continue;
                if (head_[0] == 0x10 && head_[1] == 0x04) {
                    send(fd, 0x12);
                } else if (head_[0] == 0x1d && head_[1] == 'r') {
                    send(fd, 0x00);
                } else if (head_[0] == 0x1d && head_[1] == 'v' && head_[2] == '0') {
                    if (head_.size() < 8)
                        continue;
                    skip_ = (head_[4] + 256LL * head_[5]) * (head_[6] + 256LL * head_[7]);
                }
                head_.clear();
            }
        }

    private:
        static void send(int fd, char byte) { ::send(fd, &byte, 1, MSG_NOSIGNAL); }
        std::vector<unsigned char> head_;
        long long skip_ = 0;
    };

    bool answers_ = true;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> jobs_{0};
    std::atomic<long long> bytes_{0};
};

QList<platform::InstalledPrinter> printersOf(const QString& folder, const LoopbackSink* sink) {
    QList<platform::InstalledPrinter> list;
    for (const char* name : {"Kitchen-Hot", "Kitchen-Cold", "CashBox"}) {
        platform::InstalledPrinter p = platform::InstalledPrinter::file(
            QString::fromLatin1(name), platform::InstalledPrinter::Format::Pdf,
            QDir(folder).filePath(QString::fromLatin1(name)));
        if (sink) {
            p.kind = platform::InstalledPrinter::Kind::Receipt;
            ReceiptPrinter::parse(QStringLiteral("tcp://127.0.0.1:%1").arg(sink->port()),
                                  &p.receipt, nullptr);
        }
        list.append(p);
    }
    return list;
}

// The demo restaurant with order 50: 20 lines, ten for each kitchen, one copy each.
struct Bench {
    // How the request's tickets are recorded on SQL Server, as the agent sets it up there.
    enum class Tickets { Unrecorded, Ledger, Spool };

    explicit Bench(const LoopbackSink* receiptSink = nullptr,
                   bench::BenchEngine engine = bench::BenchEngine::Sqlite,
                   Tickets recorded = Tickets::Unrecorded);

    bench::BenchDatabase base;
    const LoopbackSink* sink;
    db::TDM& dm;
    AppState state;
    SystemClock clock;
    SystemRegionalSettings regional;
    Log log{clock, [](const QString&) {}};
    HeadlessOperator op{log};
    db::SystemSettings settings{dm, state, regional};
    db::ActionLog actionLog{
        dm, state, clock, regional,
        db::HostIdentity{[] { return QStringLiteral("bench"); }, [] { return QString(); }}};
    platform::InstalledPrinters installed{printersOf(base.folder(), sink)};
    print::RequestPrinters printers{[this] { return installed.snapshot(); }};
    print::PrinterOutput output{clock};
    print::TicketTracker* tracker = nullptr;
    DatabaseReportServices services{dm, actionLog};
    ReportBuilder builder{state,
                          services,
                          op,
                          clock,
                          regional,
                          log,
                          [this](report::Report& report, int index, QString* error) {
                              const bool printed =
                                  output.print(printers.Snapshot(), index, report, error);
                              if (printed && tracker != nullptr)
                                  tracker->printed();
                              return printed;
                          }};
    std::unique_ptr<db::Command> lines;
    std::unique_ptr<print::PrintEnvironment> env;
    std::unique_ptr<print::OrderPrintOperations> operations;
    ConnectedServices shell{settings};
    // The database's ticket records (the agent before the spool asked the server for them) or
    // the spool, and the printer waits.
    RequestTickets ledger{dm, log};
    db::TicketSpool spoolFile;
    std::unique_ptr<RequestSpool> spool;
    print::PrinterWaits waits{op, log, QPoint(), {}};
    std::unique_ptr<TFrm_HourlyBackup> form;

    void enqueue();
    int tickets() const;
};

// Order 50: 20 lines, ten for each kitchen (quoted names: SQLite and PostgreSQL alike).
bool addOrder50(db::TDM& dm) {
    QSqlQuery q(dm.ADOConnection.database());
    bool ok = q.exec(QStringLiteral(
        "INSERT INTO \"Factor\" (\"FCT_ID\", \"FCT_No\", \"FCT_Comment\", \"FCT_Status\", "
        "\"FCT_Date\", \"FCT_Time\", \"FCT_Style\", \"FCT_IsChanged\", \"FCT_CST_ID\", "
        "\"FCT_Hostess\", \"FCT_Sum\") VALUES (50, '5050', 'میز ۱۲', 1, '1403/09/25', "
        "'13:00:00', 1, FALSE, 2, 4, 9000000)"));
    for (int i = 0; i < 20 && ok; ++i) {
        // Commodities 1-4 and 12 go to the hot kitchen, 5-11 to the cold one.
        const int commodity = i % 2 == 0 ? (i / 2) % 4 + 1 : (i / 2) % 7 + 5;
        ok = q.exec(QStringLiteral("INSERT INTO \"FactorItem\" (\"FCI_ID\", \"FCI_FCT_ID\", "
                                   "\"FCI_CMD_ID\", \"FCI_Status\", \"FCI_Count\", "
                                   "\"FCI_Price\", \"FCI_Total\", \"FCI_Comment\") VALUES (%1, "
                                   "50, %2, 2, %3, 100000, %4, %5)")
                        .arg(500 + i)
                        .arg(commodity)
                        .arg(i % 3 + 1)
                        .arg((i % 3 + 1) * 100000)
                        .arg(i % 5 == 0 ? QStringLiteral("'بدون نمک'") : QStringLiteral("''")));
    }
    if (!ok)
        std::fprintf(stderr, "order 50: %s\n", qPrintable(q.lastError().text()));
    return ok;
}

Bench::Bench(const LoopbackSink* receiptSink, bench::BenchEngine engine, Tickets recorded)
    : base(engine, addOrder50), sink(receiptSink), dm(base.dm) {
    if (!base.ready())
        return;
    {
        lines = dm.NewStoredProc();
        env = std::make_unique<print::PrintEnvironment>(print::PrintEnvironment{
            dm, state, clock, settings, regional, op, builder, *lines, printers, log, QPoint()});
        if (recorded == Tickets::Spool) {
            QString error;
            if (!spoolFile.open(db::TicketSpool::fileIn(base.folder()), false, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                std::abort();
            }
            spool = std::make_unique<RequestSpool>(spoolFile, clock, log);
            tracker = spool.get();
        } else if (recorded == Tickets::Ledger) {
            tracker = &ledger;
        }
        if (tracker != nullptr) {
            env->tickets = tracker;
            output.setOutputStarts([this] { tracker->outputStarts(); });
            output.setOutputPublishes([this] { tracker->outputPublishes(); });
        }
        operations = std::make_unique<print::OrderPrintOperations>(*env);
        form = std::make_unique<TFrm_HourlyBackup>(state, dm, clock, regional, op, *operations,
                                                   shell, log);
        form->setSleep([](int) {});
        if (tracker != nullptr) {
            waits.setWaiting(spool != nullptr);
            form->setRequestStart([this](std::int32_t id) {
                output.newRequest();
                if (spool)
                    spool->begin(id);
                else
                    ledger.begin(id);
            });
            form->setPrinterWaits(&waits, 600, {});
            form->setSpool(spool.get());
        }
        form->WaitForDataBaseTimeTimer();
        actionLog.LoadActionTypeIDs();
        state.UsePrintLineCountForKitchenPrint = false;
        state.NumberOfPrintKitchen = 1;
    }
}

void Bench::enqueue() {
    {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("RMA_Insert"));
        cmd->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, 50);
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
}

int Bench::tickets() const {
    if (sink)
        return sink->jobs();
    {
        int n = 0;
        for (const char* name : {"Kitchen-Hot", "Kitchen-Cold"})
            n += static_cast<int>(QDir(QDir(base.folder()).filePath(QString::fromLatin1(name)))
                                      .entryList(QDir::Files)
                                      .size());
        return n;
    }
}

// Argument 0: SQLite; 1: SQL Server through tds-double; 2: PostgreSQL.
void BM_QueuedKitchenRequestToTwoTicketFiles(benchmark::State& s) {
    Bench b(nullptr, static_cast<bench::BenchEngine>(s.range(0)));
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
    if (b.tickets() != 2 * static_cast<int>(s.iterations()))
        s.SkipWithError("not every request printed both tickets");
}
BENCHMARK(BM_QueuedKitchenRequestToTwoTicketFiles)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// Until each receipt printer took the last byte of its ticket, confirmed it and closed.
void BM_QueuedKitchenRequestToTwoReceiptPrinters(benchmark::State& s) {
    LoopbackSink sink;
    Bench b(&sink);
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue();
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.tickets() != 2 * static_cast<int>(s.iterations()))
        s.SkipWithError("not every request printed both tickets");
    s.counters["bytes_per_ticket"] = double(sink.bytes()) / std::max(1, sink.jobs());
}
BENCHMARK(BM_QueuedKitchenRequestToTwoReceiptPrinters)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// The same on printers that answer no status request (the first request, not timed, has
// already asked them once).
void BM_QueuedKitchenRequestToTwoSilentReceiptPrinters(benchmark::State& s) {
    LoopbackSink sink(false);
    Bench b(&sink);
    b.enqueue();
    b.form->CheckTimeTimer();
    for (auto _ : s) {
        s.PauseTiming();
        b.enqueue();
        s.ResumeTiming();
        b.form->CheckTimeTimer();
    }
    if (b.tickets() != 2 * static_cast<int>(s.iterations() + 1))
        s.SkipWithError("not every request printed both tickets");
}
BENCHMARK(BM_QueuedKitchenRequestToTwoSilentReceiptPrinters)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// On SQL Server through tds-double, to two receipt printers; argument 0 as the agent was before
// the spool (its ticket records asked of the server, no waits), 1 with the ticket spool.
void BM_QueuedKitchenRequestOnSqlServer(benchmark::State& s) {
    LoopbackSink sink;
    Bench b(&sink, bench::BenchEngine::SqlServer,
            s.range(0) != 0 ? Bench::Tickets::Spool : Bench::Tickets::Ledger);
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
    if (b.tickets() != 2 * static_cast<int>(s.iterations()))
        s.SkipWithError("not every request printed both tickets");
    if (!b.form->HeldRequests().isEmpty())
        s.SkipWithError("a request was left in the spool");
}
BENCHMARK(BM_QueuedKitchenRequestOnSqlServer)
    ->ArgName("spool")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
