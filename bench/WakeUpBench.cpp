// How soon the real agent prints, as whole processes on SQLite and PostgreSQL (PostgreSQL when
// KESTREL_TEST_PG_HOST, _PORT and _USER name a server; a throwaway one:
// w=$(mktemp -d); chmod 755 $w; eval "$(scripts/lib/pg-server start $w)"):
//   - a request queued while the agent is idle to its first ticket file (REQUESTS single
//     requests, default 100, each queued at a random moment once the agent is idle again);
//   - a start with 10 requests queued to the first ticket file;
//   - a kill -9 while the agent holds a request, and an immediate restart, to that request's
//     first ticket file.
// Ticket files are seen through inotify as the agent publishes them (renamed into place).
// Usage: wake_bench [REQUESTS]

#include "ServerStatement.h"
#include "db/ClaimSession.h"
#include "db/Command.h"
#include "db/DatabaseSetup.h"
#include "db/TDM.h"
#include "support/QueuedRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// Setup writes these names into agent.ini, and both it and TicketWatch lower-case them for the
// folders: Kitchen-Hot prints into out/kitchen-hot. The two must derive the same path or no ticket
// is seen.
const QStringList kPrinters{QStringLiteral("Kitchen-Hot"), QStringLiteral("Kitchen-Cold"),
                            QStringLiteral("CashBox"), QStringLiteral("Hall")};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// New ticket files in the printers' folders, as inotify reports them.
class TicketWatch {
public:
    // The folders are made here, before the agent runs, because inotify can watch only a directory
    // that exists. IN_MOVED_TO reports renames into it, so a file still being written raises
    // nothing.
    explicit TicketWatch(const QString& out) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const QString& printer : kPrinters) {
            const QString dir = QDir(out).filePath(printer.toLower());
            QDir().mkpath(dir);
            inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_MOVED_TO);
        }
    }
    ~TicketWatch() { ::close(fd_); }
    // Throws away the events already queued; the non-blocking read returns -1 once none are left.
    // Called just before each timed step, so a late ticket of the previous request is not taken
    // for the next one's first.
    void drain() {
        char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }
    // Waits for the next ticket file; false after boundMs.
    bool next(int boundMs) {
        const auto start = Clock::now();
        for (;;) {
            // Worked out anew each round, so skipped events or an interrupted poll do not stretch
            // the bound: with 10000 ms allowed and 2500 gone, poll gets 7500.
            const int left = boundMs - static_cast<int>(msSince(start));
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // One read may return several events. A failed read gives -1, which skips this loop
            // and goes back to poll. Returning at the first ticket drops the rest of the buffer,
            // as only the first one is timed.
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
                if (e->len > 0 && !QByteArray(e->name).startsWith(".kestrel-partial-"))
                    return true;
                // Records vary in size: a fixed header, then len bytes of padded name.
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd_ = -1;
};

// One headless agent process on a given data folder, which can be started again after kill() or
// stop(). Its stderr is gathered line by line, and the bench follows the agent's progress by
// counting lines that contain a known text.
class Agent {
public:
    explicit Agent(QString folder) : folder_(std::move(folder)) {}
    ~Agent() { kill(); }
    void start() {
        // Counts are per run: a "state: connected" left from the previous process would satisfy
        // waitFor() at once.
        lines_.clear();
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(KESTREL_BINARY_DIR "/src/app/RemoteAction"),
                       {QStringLiteral("--headless"), QStringLiteral("--data-folder"), folder_});
        process_.waitForStarted();
    }
    // SIGKILL, so the agent gets no chance to give back its claims. Returns once the process is
    // gone; the destructor relies on it when run() returns early.
    void kill() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }
    // SIGTERM, which lets the agent close by itself, with up to 15 s to do so.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(15000);
    }
    qint64 pid() const { return process_.processId(); }
    // Takes in what stderr holds now, without waiting, and returns how many lines of this run
    // contain the text. An unfinished last line stays in pending_ until its newline comes, so
    // neither a line nor a UTF-8 character is split between two reads.
    int count(const QString& part) {
        process_.waitForReadyRead(0);
        pending_ += process_.readAllStandardError();
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            lines_.append(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
        return static_cast<int>(lines_.filter(part).size());
    }
    // The number is a total since start(), not a number of new lines, so a caller waiting for
    // repeated events must raise it each time.
    bool waitFor(const QString& part, int times, int boundMs) {
        const auto start = Clock::now();
        while (count(part) < times) {
            if (msSince(start) > boundMs)
                return false;
            process_.waitForReadyRead(50);
        }
        return true;
    }
    QString text() { return lines_.join(u'\n'); }
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

// A demo database on one engine and a data folder whose agent.ini points at it.
class Setup {
public:
    // Every early return leaves ready_ false, which run() reports as a skipped engine. The
    // database must exist before the schema and the demo data are loaded through dm_.
    explicit Setup(db::Engine engine) {
        folder_ = QDir(dir_.path()).filePath(QStringLiteral("Kestrel/"));
        QDir().mkpath(folder_);
        QString error;
        QString ini = QStringLiteral("[Database]\n");
        if (engine == db::Engine::Sqlite) {
            spec_.engine = db::Engine::Sqlite;
            spec_.database = QDir(folder_).filePath(QStringLiteral("kestrel.db"));
            if (!db::DatabaseSetup::createSqliteFile(spec_.database, &error))
                return;
            ini += QStringLiteral("Engine=sqlite\nFile=%1\n").arg(spec_.database);
        } else {
            if (qEnvironmentVariableIsEmpty("KESTREL_TEST_PG_HOST"))
                return;
            spec_.engine = db::Engine::Postgres;
            spec_.host = qEnvironmentVariable("KESTREL_TEST_PG_HOST");
            spec_.port = qEnvironmentVariable("KESTREL_TEST_PG_PORT").toInt();
            spec_.user = qEnvironmentVariable("KESTREL_TEST_PG_USER", QStringLiteral("kestrel"));
            // The process id keeps the databases of two benches running at once apart: pid 4321
            // gives kestrel_wake_4321.
            spec_.database =
                QStringLiteral("kestrel_wake_%1").arg(QCoreApplication::applicationPid());
            if (!bench::RunOnServer(spec_,
                                    QStringLiteral("CREATE DATABASE \"%1\"").arg(spec_.database)))
                return;
            // Set only after CREATE DATABASE succeeded, so the destructor never drops a database
            // this run did not make.
            created_ = true;
            ini += QStringLiteral("Engine=postgresql\nHost=%1\nPort=%2\nName=%3\nUser=%4\n")
                       .arg(spec_.host)
                       .arg(spec_.port)
                       .arg(spec_.database, spec_.user);
        }
        ini += QStringLiteral("\n[Printers]\n");
        for (const QString& printer : kPrinters)
            ini += QStringLiteral("%1=pdf:out/%2\n").arg(printer, printer.toLower());
        QFile file(QDir(folder_).filePath(QStringLiteral("agent.ini")));
        file.open(QIODevice::WriteOnly);
        // Access is narrowed to the owner while the file is still empty, before the connection
        // settings go in.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(ini.toUtf8());
        file.close();
        // The chain stops at the first step that fails; its reason may be in either error or the
        // connection's lastError, so both are printed.
        ready_ = dm_.ADOConnection.open(spec_) && db::DatabaseSetup::createSchema(dm_, &error) &&
                 db::DatabaseSetup::loadDemo(dm_, &error);
        if (!ready_)
            std::fprintf(stderr, "bench database: %s %s\n", qPrintable(error),
                         qPrintable(dm_.ADOConnection.lastError()));
    }
    // Our own connection is closed first; FORCE then ends any session still on the database, which
    // would otherwise make the DROP fail.
    ~Setup() {
        dm_.ADOConnection.close();
        if (created_)
            bench::RunOnServer(
                spec_,
                QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(spec_.database));
    }
    bool ready() const { return ready_; }
    const QString& folder() const { return folder_; }
    QString out() const { return QDir(folder_).filePath(QStringLiteral("out")); }
    bool postgres() const { return spec_.engine == db::Engine::Postgres; }

    // A kitchen request as a device queues it.
    int enqueue(int order) { return test::QueueKitchenRequest(dm_, order); }
    bool sql(const QString& statement) {
        QSqlQuery query(dm_.ADOConnection.database());
        const bool ok = query.exec(statement);
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return ok;
    }
    // Marks every request done instead of deleting it, so nothing is left for the agent to pick
    // up. PostgreSQL does not accept 1 for a boolean column, hence the two spellings.
    void clearQueue() {
        sql(postgres() ? QStringLiteral("UPDATE \"RemoteAction\" SET \"RMA_IsDone\" = true")
                       : QStringLiteral("UPDATE \"RemoteAction\" SET \"RMA_IsDone\" = 1"));
    }

private:
    // Declared first and so destroyed last: the folder with the SQLite file goes after dm_.
    QTemporaryDir dir_;
    QString folder_;
    db::ConnectionParams spec_;
    db::TDM dm_;
    bool created_ = false;
    bool ready_ = false;
};

// Takes its own copy of the samples because it sorts them.
void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-58s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // Nearest rank by rounding q * (n - 1). With 100 samples the median is ms[50] and p99 is
    // ms[98], the second largest; with the 5 samples of the restart rounds p99 is ms[4], the same
    // as max.
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("%-58s n=%3zu  min %7.1f  median %7.1f  p99 %7.1f  max %7.1f ms\n", what, ms.size(),
                ms.front(), at(0.5), at(0.99), ms.back());
    std::fflush(stdout);
}

void run(db::Engine engine, int requests) {
    const char* name = engine == db::Engine::Sqlite ? "sqlite" : "postgresql";
    // Declared before the agent, so on every return the agent is killed before its database is
    // dropped and its folder deleted.
    Setup setup(engine);
    if (!setup.ready()) {
        std::printf("%s: skipped (no database)\n", name);
        return;
    }
    TicketWatch tickets(setup.out());
    Agent agent(setup.folder());
    char label[128];

    // Idle agent: one request at a time, each queued at a random moment after the last one.
    {
        agent.start();
        if (!agent.waitFor(QStringLiteral("state: connected"), 1, 30000)) {
            std::printf("%s: the agent did not connect:\n%s\n", name, qPrintable(agent.text()));
            return;
        }
        // Lets the rest of the start settle, so that it does not count towards the first sample.
        QThread::msleep(500);
        std::vector<double> ms;
        int missed = 0;
        for (int i = 0; i < requests; ++i) {
            // 50 to 449 ms, so the requests do not all fall at the same phase of the agent's
            // timers.
            QThread::msleep(50 + QRandomGenerator::global()->bounded(400));
            tickets.drain();
            // Taken before the insert, so the time to queue the request is part of the sample.
            const auto start = Clock::now();
            setup.enqueue(6);
            if (tickets.next(10000))
                ms.push_back(msSince(start));
            else
                ++missed;
            // Idle again: the request marked and the one-second pause over.
            agent.waitFor(QStringLiteral("busy indicator off"), i + 1, 20000);
        }
        std::snprintf(label, sizeof label, "%s: queued while idle -> first ticket file", name);
        report(label, ms);
        if (missed > 0)
            std::printf("%s: %d requests printed no ticket within 10 s\n", name, missed);
        agent.stop();
    }

    // A start with ten requests waiting.
    {
        std::vector<double> ms;
        for (int round = 0; round < 5; ++round) {
            // The previous round stops the agent after its first ticket, so some of its ten
            // requests may still be open.
            setup.clearQueue();
            // Orders 1 to 6, then 1 to 4 again.
            for (int i = 0; i < 10; ++i)
                setup.enqueue(1 + i % 6);
            tickets.drain();
            // The sample includes launching the process. A ticket published while start() is still
            // waiting is not lost, since inotify keeps the event until next() reads it.
            const auto start = Clock::now();
            agent.start();
            if (tickets.next(20000))
                ms.push_back(msSince(start));
            agent.stop();
        }
        std::snprintf(label, sizeof label, "%s: start with 10 queued -> first ticket file", name);
        report(label, ms);
        setup.clearQueue();
    }

    // Killed while it holds a request (its claim made as its own polling step makes it), then
    // started again at once.
    {
        std::vector<double> ms;
        for (int round = 0; round < 5; ++round) {
            agent.start();
            // Leaves the rounds, not the function: the samples gathered so far are still reported.
            if (!agent.waitFor(QStringLiteral("state: connected"), 1, 30000))
                break;
            // The folder is taken from the agent's own starting line, so the holder name below is
            // built from the spelling the agent uses and not from the bench's.
            static const QRegularExpression folderRe(QStringLiteral("data folder (.*), database "));
            const QString folder = folderRe.match(agent.text()).captured(1);
            // Needs the running process, as QProcess gives 0 for the id after it has ended. A
            // restarted agent hands out again the claims of its host and data folder, so the name
            // must match for the request to come back at once.
            const QString holder =
                db::ClaimHolderName(QSysInfo::machineHostName(), agent.pid(), folder);
            const int held = setup.enqueue(1);
            // Quotes in the holder are doubled for the SQL literal. The claim time is now() on
            // PostgreSQL and seconds since 1970 on SQLite: 2440587.5 is the Julian day of
            // 1970-01-01 00:00, so noon of that day gives 0.5 * 86400 = 43200.
            setup.sql(QStringLiteral("UPDATE \"RemoteAction\" SET \"RMA_ClaimHolder\" = '%1', "
                                     "\"RMA_ClaimTime\" = %2, \"RMA_ClaimCount\" = 1 WHERE "
                                     "\"RMA_ID\" = %3")
                          .arg(QString(holder).replace(u'\'', QStringLiteral("''")),
                               setup.postgres()
                                   ? QStringLiteral("now()")
                                   : QStringLiteral("(julianday('now') - 2440587.5) * 86400.0"))
                          .arg(held));
            QThread::msleep(300);
            agent.kill();
            // Drained after the kill, when the old process can publish nothing more, so the next
            // ticket comes from the restarted agent.
            tickets.drain();
            const auto start = Clock::now();
            agent.start();
            if (tickets.next(20000))
                ms.push_back(msSince(start));
            agent.stop();
            setup.clearQueue();
        }
        std::snprintf(label, sizeof label, "%s: kill -9, restart -> held request's ticket", name);
        report(label, ms);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Must exist before run(): Qt's SQL driver plugins and QProcess need the application object.
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, as are 0 and negative numbers.
    const int requests = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100;
    run(db::Engine::Sqlite, requests);
    run(db::Engine::Postgres, requests);
    return 0;
}
