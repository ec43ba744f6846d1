// How fast the real agent drains a backlog: REQUESTS mixed requests (default 2000; kitchen
// tickets, invoices and messages in turn, over the demo's orders) queued on SQLite before it
// starts, four PDF file printers, [Agent] Backlog=drain. Measures requests/s and tickets/s
// from the agent's connection to the empty queue. With --syscalls a second, smaller round
// (REQUESTS / 10) runs the agent under strace and counts the syncs and renames per request.
// KESTREL_AGENT names another agent binary to measure (an earlier build, for the figures before).
// With --sqlserver the agent reaches the same database as SQL Server, through tds-double.
// Usage: drain_bench [REQUESTS] [--syscalls] [--sqlserver]

#include "db/Command.h"
#include "db/DatabaseSetup.h"
#include "db/TDM.h"
#include "support/TdsDoubleProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// Each name is both a key under [Printers] and, in lower case, an output folder:
// Kitchen-Hot=pdf:out/kitchen-hot.
const QStringList kPrinters{QStringLiteral("Kitchen-Hot"), QStringLiteral("Kitchen-Cold"),
                            QStringLiteral("CashBox"), QStringLiteral("Hall")};

// Uses the steady clock, so a change of the system time during a long drain does not distort the
// figures.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One data folder for one agent run: database, agent.ini and a filled queue, all in place before
// the agent starts. Its own SQLite connection stays open during the run to watch the queue from
// outside the agent.
class Backlog {
public:
    explicit Backlog(int requests) {
        folder_ = QDir(dir_.path()).filePath(QStringLiteral("Kestrel"));
        QDir().mkpath(folder_);
        spec_.engine = db::Engine::Sqlite;
        spec_.database = QDir(folder_).filePath(QStringLiteral("kestrel.db"));
        QString error;
        if (!db::DatabaseSetup::createSqliteFile(spec_.database, &error))
            return;
        // Written for SQLite first; serveAsSqlServer() replaces the whole file when the agent is
        // to use the other engine.
        QString ini = QStringLiteral("[Database]\nEngine=sqlite\nFile=%1\n\n[Agent]\n"
                                     "Backlog=drain\n\n[Printers]\n")
                          .arg(spec_.database);
        for (const QString& printer : kPrinters)
            ini += QStringLiteral("%1=pdf:out/%2\n").arg(printer, printer.toLower());
        QFile file(QDir(folder_).filePath(QStringLiteral("agent.ini")));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(ini.toUtf8());
        file.close();
        // The order is fixed: the tables come before the demo data, and the requests refer to the
        // demo's orders. ready_ stays false if one step fails, and the message below prints both
        // error sources since either may hold the reason.
        ready_ = dm_.ADOConnection.open(spec_) && db::DatabaseSetup::createSchema(dm_, &error) &&
                 db::DatabaseSetup::loadDemo(dm_, &error) && queue(requests);
        if (!ready_)
            std::fprintf(stderr, "bench database: %s %s\n", qPrintable(error),
                         qPrintable(dm_.ADOConnection.lastError()));
    }
    ~Backlog() { dm_.ADOConnection.close(); }

    // The agent reaches the database as SQL Server, through tds-double on the same file.
    bool serveAsSqlServer() {
        test::TdsDoubleProcess::Options options;
        options.databaseFile = spec_.database;
        options.quiet = true;
        QString error;
        // Started before the files are written, because Server.txt needs the port the server
        // listens on.
        if (!server_.start(options, &error)) {
            std::fprintf(stderr, "tds-double: %s\n", qPrintable(error));
            return false;
        }
        // The password in the file is the one from the options the server was started with, so the
        // two must stay in step.
        QString ini = QStringLiteral("[Database]\nEngine=sqlserver\nSqlLoginPassword=%1\n"
                                     "ConnectTimeout=3\n\n[Agent]\nBacklog=drain\n\n[Printers]\n")
                          .arg(options.password);
        for (const QString& printer : kPrinters)
            ini += QStringLiteral("%1=pdf:out/%2\n").arg(printer, printer.toLower());
        // Truncates, so nothing of a longer earlier agent.ini is left behind the new text. A short
        // write counts as failure.
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile file(QDir(folder_).filePath(name));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            // Access is narrowed to the owner while the file is still empty, before the login
            // password goes in.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return file.write(bytes) == bytes.size();
        };
        return write(QStringLiteral("agent.ini"), ini.toUtf8()) &&
               write(QStringLiteral("Server.txt"),
                     "127.0.0.1," + QByteArray::number(server_.port())) &&
               write(QStringLiteral("registry.ini"),
                     "[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
                     "MSSQLSERVER=MSSQL10.MSSQLSERVER\n"
                     "[SYSTEM\\CurrentControlSet\\Services\\MSSQLSERVER]\n"
                     "[SYSTEM\\CurrentControlSet\\Services\\SQLSERVERAGENT]\n");
    }

    bool ready() const { return ready_; }
    const QString& folder() const { return folder_; }
    // Counts requests not yet done, directly on the SQLite file even when the agent goes through
    // the SQL Server double. Returns -1 if the query fails, which ends the wait in drain() without
    // passing for an empty queue.
    int pending() {
        QSqlQuery query(dm_.ADOConnection.database());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM \"RemoteAction\" WHERE "
                                       "\"RMA_IsDone\" = 0")) ||
            !query.next())
            return -1;
        return query.value(0).toInt();
    }
    // Counts the PDF files in all printers' folders under out; a missing folder gives 0.
    int tickets() const {
        int files = 0;
        QDirIterator it(QDir(folder_).filePath(QStringLiteral("out")), {QStringLiteral("*.pdf")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
        }
        return files;
    }

private:
    // Kitchen tickets, an invoice and a message in turn, over the demo's six orders, in one
    // transaction as a busy evening's devices would have left them.
    bool queue(int requests) {
        // The local db does not get in the way of db::ParamType below, since a name before :: is
        // looked up only among namespaces and types. With one transaction SQLite commits once
        // instead of once per request.
        QSqlDatabase db = dm_.ADOConnection.database();
        db.transaction();
        try {
            for (int i = 0; i < requests; ++i) {
                // Types 1, 2 and 3 alternate, and the order moves on after each three: i = 7 gives
                // type 2 on order 1 + 2 % 6 = 3, and i = 18 is back at order 1.
                const int type = 1 + i % 3;
                auto cmd = dm_.NewStoredProc();
                cmd->setCommandText(QStringLiteral("RMA_Insert"));
                cmd->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer,
                                  1 + (i / 3) % 6);
                cmd->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, type);
                cmd->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 4);
                cmd->addParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String,
                                  QStringLiteral("tablet"));
                // Only type 3, the message, carries text; the others get an empty description.
                cmd->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String,
                                  type == 3 ? QStringLiteral("میز ۴ عجله دارد") : QString());
                cmd->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                                  QStringLiteral("1403/01/01"));
                cmd->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                                  QStringLiteral("12:00:00"));
                cmd->open();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "queueing failed: %s\n", e.what());
            // A failed insert undoes the whole batch, so the agent is not measured on a partly
            // filled queue.
            db.rollback();
            return false;
        }
        return db.commit();
    }

    // Declared first and so destroyed last, after the connection and the server process that use
    // files in this folder.
    QTemporaryDir dir_;
    QString folder_;
    db::ConnectionParams spec_;
    db::TDM dm_;
    test::TdsDoubleProcess server_;
    bool ready_ = false;
};

// Result of one run. ok stays false on every early return, and the other figures count only when
// it is true.
struct Drained {
    bool ok = false;
    double seconds = 0;
    int requests = 0;
    int tickets = 0;
    QString straceSummary;
};

// Starts the agent (under strace when given its output file) and waits for the empty queue.
Drained drain(int requests, bool sqlServer, const QString& straceOut = QString()) {
    // Each run builds its own Backlog, so the traced round starts from a fresh database and not
    // from the first round's output.
    Drained result;
    Backlog backlog(requests);
    if (!backlog.ready() || (sqlServer && !backlog.serveAsSqlServer()))
        return result;
    QProcess agent;
    // Standard error is kept apart from standard output because the wait below looks for the
    // agent's state line there.
    agent.setProcessChannelMode(QProcess::SeparateChannels);
    const QString binary = qEnvironmentVariable(
        "KESTREL_AGENT", QStringLiteral(KESTREL_BINARY_DIR "/src/app/RemoteAction"));
    const QStringList args{QStringLiteral("--headless"), QStringLiteral("--data-folder"),
                           backlog.folder()};
    // strace follows threads and children (-f), and writes only a summary table (-c) to the given
    // file (-o), limited to the listed sync, rename and link calls.
    if (straceOut.isEmpty())
        agent.start(binary, args);
    else
        agent.start(QStringLiteral("strace"),
                    QStringList{QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"),
                                straceOut, QStringLiteral("-e"),
                                QStringLiteral("trace=fsync,fdatasync,renameat2,rename,link")} +
                        QStringList{binary} + args);
    if (!agent.waitForStarted())
        return result;
    QByteArray log;
    const auto started = Clock::now();
    // The output is collected in log because the state line may arrive split over two reads. After
    // 60 seconds without it the agent is killed and its log printed.
    while (!log.contains("state: connected")) {
        agent.waitForReadyRead(20);
        log += agent.readAllStandardError();
        if (secondsSince(started) > 60) {
            std::fprintf(stderr, "the agent did not connect:\n%s\n", log.constData());
            agent.kill();
            agent.waitForFinished();
            return result;
        }
    }
    // The clock starts here, so the agent's start-up and connection are left out of the rates.
    const auto connected = Clock::now();
    int left = backlog.pending();
    // Runs until the queue is empty, the count fails (-1) or half an hour has passed; only the
    // first makes the run ok.
    while (left > 0 && secondsSince(connected) < 1800) {
        // Waits up to 20 ms between counts, less when the agent logs something. The text is read
        // and thrown away so that it does not pile up in the QProcess buffer.
        agent.waitForReadyRead(20);
        agent.readAllStandardError();
        left = backlog.pending();
    }
    // Taken before the agent is stopped, so neither its shutdown nor strace's summary is in the
    // time.
    result.seconds = secondsSince(connected);
    // Under strace, processId() is strace's own, so the agent is found as its child and signalled
    // directly.
    if (!straceOut.isEmpty()) {
        // strace writes its table once the agent under it has ended.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(agent.processId()));
        // The kernel lists the ids separated by spaces, with one at the end: "501 " splits into
        // "501" and an empty part. The empty part converts to 0 and must be skipped, since kill
        // with 0 would signal this program's own process group.
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : children.readAll().split(' '))
                if (pid.trimmed().toInt() > 0)
                    ::kill(pid.trimmed().toInt(), SIGTERM);
    }
    agent.terminate();
    // Tickets are counted and the strace file is read only after this wait, when the process has
    // had up to 30 seconds to finish its output.
    agent.waitForFinished(30000);
    result.ok = left == 0;
    result.requests = requests;
    result.tickets = backlog.tickets();
    if (!straceOut.isEmpty()) {
        QFile summary(straceOut);
        if (summary.open(QIODevice::ReadOnly))
            result.straceSummary = QString::fromUtf8(summary.readAll());
    }
    return result;
}

// Calls (or their failures) of one system call in strace -c's table.
int callsOf(const QString& summary, const QString& call, bool failed = false) {
    // Matches a table row: percentage, seconds, microseconds per call, calls, errors if there were
    // any, name. In "60.00 0.000120 4 30 2 renameat2" group 1 is 30, group 2 is 2 and group 3 the
    // name.
    static const QRegularExpression row(
        QStringLiteral("^\\s*[\\d.]+\\s+[\\d.]+\\s+\\d+\\s+(\\d+)\\s+(\\d+\\s+)?(\\w+)\\s*$"),
        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(summary); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The whole name is compared, so rename does not pick up the renameat2 row. Without an
        // error column group 2 is empty and converts to 0.
        if (m.captured(3) == call)
            return failed ? m.captured(2).trimmed().toInt() : m.captured(1).toInt();
    }
    // strace has no row for a call that was not made, so a missing row means 0.
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int requests = 2000;
    bool syscalls = false;
    bool sqlServer = false;
    for (int i = 1; i < argc; ++i) {
        // An argument that is neither flag is taken as the request count. Text that is not a
        // number converts to 0 and is raised to 3, one request of each type.
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--syscalls"))
            syscalls = true;
        else if (arg == QStringLiteral("--sqlserver"))
            sqlServer = true;
        else
            requests = std::max(3, arg.toInt());
    }
    // The timed round runs without strace, whose tracing would slow the agent and lower the rates.
    const Drained run = drain(requests, sqlServer);
    if (!run.ok) {
        std::printf("drain: the queue was not drained\n");
        return 1;
    }
    std::printf("drain of %d requests (%d tickets) on %s, 4 PDF file printers: %.1f s, "
                "%.1f requests/s, %.1f tickets/s\n",
                run.requests, run.tickets, sqlServer ? "SQL Server (tds-double)" : "SQLite",
                run.seconds, run.requests / run.seconds, run.tickets / run.seconds);
    // Shows the first result before the slower traced round, also when the output goes to a pipe.
    std::fflush(stdout);
    if (!syscalls)
        return 0;
    // A machine without strace still counts as a success, since the main measurement is done.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        std::printf("syscalls: skipped (no strace)\n");
        return 0;
    }
    QTemporaryDir work;
    // A tenth of the requests, but at least 30: 2000 gives 200, and 100 gives 30 instead of 10.
    const Drained traced = drain(std::max(30, requests / 10), sqlServer,
                                 QDir(work.path()).filePath(QStringLiteral("strace.txt")));
    if (!traced.ok) {
        std::printf("syscalls: the queue was not drained under strace\n");
        return 1;
    }
    // A double, so the divisions below keep their fraction: 30 calls over 200 requests print as
    // 0.15.
    const double n = traced.requests;
    // The failed renames are a total for the run; the other call counts are divided by the
    // requests.
    std::printf("per request (%d requests, %d tickets, under strace): %.2f fdatasync, %.2f "
                "fsync, %.2f renameat2 (%d failed in all), %.2f link\n",
                traced.requests, traced.tickets,
                callsOf(traced.straceSummary, QStringLiteral("fdatasync")) / n,
                callsOf(traced.straceSummary, QStringLiteral("fsync")) / n,
                callsOf(traced.straceSummary, QStringLiteral("renameat2")) / n,
                callsOf(traced.straceSummary, QStringLiteral("renameat2"), true),
                callsOf(traced.straceSummary, QStringLiteral("link")) / n);
    std::printf("%s", qPrintable(traced.straceSummary));
    return 0;
}
