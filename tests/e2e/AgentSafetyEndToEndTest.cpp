// The real agent binary where a fault shows only in the whole process: start-up refusals,
// one agent per data folder, a database file replaced under the agent, forged log lines,
// stopping it during the give-up prompt and during a connection attempt.

#include "db/AgentConfig.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kActionsBound = 60000;
const QString kConnected = QStringLiteral("connection step: database connected");

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
}

bool isDone(const QString& databaseFile, int id) {
    db::TDM dm;
    db::ConnectionParams spec;
    spec.database = databaseFile;
    if (!dm.ADOConnection.open(spec))
        return false;
    try {
        auto cmd = dm.NewQuery();
        cmd->setCommandText(
            QStringLiteral("SELECT [RMA_IsDone] FROM [RemoteAction] WHERE [RMA_ID] = %1").arg(id));
        cmd->open();
        return !cmd->eof() && cmd->field(0).asBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

class AgentSafety : public DataFolderTest {
protected:
    QString demoFolder(const QString& name) {
        const QString data = folder(name);
        const CtlResult init =
            runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
        EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
        return data;
    }
};

// Each of these must stop the start with a clear line, creating nothing; a data folder or an
// agent.ini to correct exits with 78 so that a service manager does not restart it in vain.
TEST_F(AgentSafety, StartupIsRefusedWithAReasonAndNothingCreated) {
    const QString running = demoFolder(QStringLiteral("running"));
    AgentProcess first(running);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(waitUntil([&] { return first.count(kConnected) == 1; }, kStartBound))
        << first.text().toStdString();

    const QString fifoFolder = folder(QStringLiteral("fifo"));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(fifoFolder + QStringLiteral("/agent.ini")).constData(), 0600),
        0);
    const QString unknownEngine = folder(QStringLiteral("engine"));
    writeFile(unknownEngine + QStringLiteral("/agent.ini"),
              "[Database]\nEngine=mssql   ; a typing error\n");
    const QString typo = QDir(dir_.path()).filePath(QStringLiteral("no-such-folder"));

    const struct {
        QString name;
        QString folder;
        QString reason;
        int exitCode;
    } cases[] = {
        {QStringLiteral("a second agent on the same data folder"), running,
         QStringLiteral("another agent (pid %1) already runs on the data folder").arg(first.pid()),
         1},
        {QStringLiteral("a data folder that does not exist"), typo,
         QStringLiteral("does not exist; it is not created"), 78},
        {QStringLiteral("an unknown engine"), unknownEngine,
         QStringLiteral("unknown Engine 'mssql'"), 78},
        {QStringLiteral("agent.ini a named pipe"), fifoFolder,
         QStringLiteral("is not a regular file"), 78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        AgentProcess agent(c.folder);
        ASSERT_TRUE(agent.start());
        EXPECT_EQ(agent.waitForExit(kStartBound), c.exitCode) << agent.text().toStdString();
        EXPECT_EQ(agent.count(QStringLiteral("not starting: ")), 1) << agent.text().toStdString();
        EXPECT_EQ(agent.count(c.reason), 1) << agent.text().toStdString();
        EXPECT_EQ(agent.count(kConnected), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(typo));
    EXPECT_FALSE(QFileInfo::exists(unknownEngine + QStringLiteral("/kestrel.db")));
    EXPECT_FALSE(QFileInfo::exists(fifoFolder + QStringLiteral("/kestrel.db")));

    // The first one never noticed and works on.
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.stop(), 0);
    // The lock went with it: the next start on that folder runs.
    AgentProcess next(running);
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(waitUntil([&] { return next.count(kConnected) == 1; }, kStartBound))
        << next.text().toStdString();
    EXPECT_EQ(next.stop(), 0);
}

// The README's way of writing agent.ini, inline comments and all, reaches the database it
// names; a named file that is missing is reported, never made afresh.
TEST_F(AgentSafety, InlineCommentsAndAMissingNamedDatabase) {
    const QString data = demoFolder(QStringLiteral("Kestrel"));
    ASSERT_TRUE(QFile::rename(data + QStringLiteral("/kestrel.db"),
                              data + QStringLiteral("/restaurant.db")));
    writeFile(data + QStringLiteral("/agent.ini"),
              "[Database]               ; where the queue is\n"
              "Engine=sqlite            ; sqlite (default) | postgresql | sqlserver\n"
              "File=restaurant.db       ; relative to the data folder\n"
              "ConnectTimeout=3         ; seconds\n"
              "[Printers]               ; file printers\n"
              "Kitchen=pdf:out/kitchen  # hash comments too\n");
    const int id = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                  QStringLiteral("--type"), QStringLiteral("1")});

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return isDone(data + QStringLiteral("/restaurant.db"), id); },
                          kActionsBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("agent.ini:")), 0) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    writeFile(data + QStringLiteral("/agent.ini"),
              "[Database]\nFile=elsewhere.db   ; a file that is not there\n");
    AgentProcess missing(data);
    ASSERT_TRUE(missing.start());
    EXPECT_TRUE(waitUntil(
        [&] {
            return missing.count(QStringLiteral("elsewhere.db does not exist (named in "
                                                "agent.ini)")) == 1;
        },
        kStartBound))
        << missing.text().toStdString();
    QTest::qWait(4000);
    EXPECT_EQ(missing.count(kConnected), 0);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/elsewhere.db")));
    EXPECT_EQ(missing.stop(), 0);
}

// SQLite would go on reading the file it has open; the agent must follow the path.
TEST_F(AgentSafety, ADatabaseFileReplacedUnderTheAgentIsNoticed) {
    const QString data = demoFolder(QStringLiteral("Kestrel"));
    const QString other = demoFolder(QStringLiteral("other"));
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(kConnected) == 1; }, kStartBound))
        << agent.text().toStdString();

    // A restored backup: another file with a request of its own, moved over the path.
    const int id = enqueue(other, {QStringLiteral("--order"), QStringLiteral("2"),
                                   QStringLiteral("--type"), QStringLiteral("2")});
    const QString path = data + QStringLiteral("/kestrel.db");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    ASSERT_TRUE(QFile::copy(other + QStringLiteral("/kestrel.db"), path + QStringLiteral(".new")));
    for (const char* suffix : {"-wal", "-shm"})
        QFile::copy(other + QStringLiteral("/kestrel.db") + QLatin1String(suffix),
                    path + QLatin1String(suffix));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));

    EXPECT_TRUE(waitUntil([&] { return isDone(path, id); }, kActionsBound))
        << agent.text().toStdString();
    EXPECT_GE(agent.count(QStringLiteral("database test failed: the database file")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(kConnected), 2);

    // Garbage over the file in place: reported, not read from the cache.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("is no longer an SQLite database")) == 1; },
        kStartBound))
        << agent.text().toStdString();
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(agent.stop(), 0);
}

// A device's title is the waiter's text: it must not write log lines of its own.
TEST_F(AgentSafety, DeviceTextsCannotForgeLogLines) {
    const QString data = demoFolder(QStringLiteral("Kestrel"));
    const QString forged = QStringLiteral("remote action 999 marked done at FAKE");
    const int id = enqueue(
        data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
               QStringLiteral("3"), QStringLiteral("--device"),
               QStringLiteral("Tab\n2026-01-01 00:00:00.000 ") + forged + QStringLiteral("\x1b[2J"),
               QStringLiteral("--message"), QStringLiteral("a\r\nb") + QChar(0)});
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(
        waitUntil([&] { return isDone(data + QStringLiteral("/kestrel.db"), id); }, kActionsBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    static const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} "));
    for (const QString& line : agent.lines()) {
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\r')) << line.toStdString();
        EXPECT_FALSE(line.mid(24).startsWith(forged)) << line.toStdString();
    }
    EXPECT_GE(agent.count(QStringLiteral("Tab\\n2026-01-01 00:00:00.000 ") + forged +
                          QStringLiteral("\\x1b[2J")),
              1)
        << agent.text().toStdString();
}

// Under a system service XDG_RUNTIME_DIR is unset; Qt's warning about it must not reach the
// journal at every start of the agent or at every kestrelctl call.
TEST_F(AgentSafety, NoRuntimeDirectoryWarningWithoutXdgRuntimeDir) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    struct Restore {
        QByteArray value;
        ~Restore() {
            if (!value.isEmpty())
                qputenv("XDG_RUNTIME_DIR", value);
        }
    } restore{saved};

    const QString data = demoFolder(QStringLiteral("Kestrel"));
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(kConnected) == 1; }, kStartBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_EQ(agent.count(QStringLiteral("XDG_RUNTIME_DIR")), 0) << agent.text().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(data + QStringLiteral("/runtime")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    const QString png = QDir(dir_.path()).filePath(QStringLiteral("ticket.png"));
    for (const QStringList& args :
         {QStringList{QStringLiteral("status")}, QStringList{QStringLiteral("printers")},
          QStringList{QStringLiteral("preview"), QStringLiteral("--sample"),
                      QStringLiteral("kitchen"), QStringLiteral("--out"), png}}) {
        const CtlResult r = runKestrelctl(data, args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << r.err.toStdString();
    }
}

// A private X server, for the agent's real dialogs.
class XServer final {
public:
    XServer() {
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24")});
        if (!process_.waitForStarted(10000))
            return;
        waitUntil([this] { return process_.canReadLine() || !running(); }, 20000);
        if (process_.canReadLine())
            display_ = u':' + QString::fromLatin1(process_.readLine().trimmed());
    }
    ~XServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    const QString& display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// A stop signal (a service manager, a logout's SIGHUP) closes the prompt without an answer;
// that must end this agent only, not every copy on the machine.
TEST_F(AgentSafety, StoppingDuringTheGiveUpPromptEndsOnlyThisAgent) {
    XServer x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    const QString healthy = demoFolder(QStringLiteral("healthy"));
    AgentProcess bystander(healthy);
    ASSERT_TRUE(bystander.start());
    ASSERT_TRUE(waitUntil([&] { return bystander.count(kConnected) == 1; }, kStartBound))
        << bystander.text().toStdString();

    // Nothing listens on port 1: every attempt fails at once.
    const QString data = folder(QStringLiteral("unreachable"));
    writeFile(data + QStringLiteral("/agent.ini"),
              "[Database]\nEngine=postgresql\nHost=127.0.0.1\nPort=1\nConnectTimeout=1\n");
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("KESTREL_GIVE_UP_INTERVAL_MS"), QStringLiteral("3000"));
    AgentProcess agent(data);
    ASSERT_TRUE(agent.startWithScreen(env));
    ASSERT_TRUE(
        waitUntil([&] { return agent.count(QStringLiteral("message [")) == 1 || !agent.running(); },
                  kStartBound))
        << agent.text().toStdString();
    ASSERT_TRUE(agent.running()) << agent.text().toStdString();
    QTest::qWait(1000); // the dialog's own loop runs now

    ASSERT_EQ(::kill(static_cast<pid_t>(agent.pid()), SIGTERM), 0);
    EXPECT_EQ(agent.waitForExit(kStartBound), 0) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("giving up on the database")), 0)
        << agent.text().toStdString();
    // The real dialog was open (a headless agent answers at once and never gets here).
    EXPECT_EQ(agent.count(QStringLiteral("give-up prompt closed because the agent is ending")), 1)
        << agent.text().toStdString();
    QTest::qWait(1000);
    EXPECT_TRUE(bystander.running()) << bystander.text().toStdString();
    EXPECT_EQ(bystander.stop(), 0);
}

// FreeTDS's own lookup of a named instance takes about 15 s whatever the time-out, and the
// event loop cannot see a signal meanwhile. A SQL Server Browser that never answers: the
// agent says so within its time-out, and a stop during an attempt ends it at once.
TEST_F(AgentSafety, ASilentSqlServerNeitherOutlastsTheTimeOutNorHoldsUpAStop) {
    QUdpSocket browser;
    if (!browser.bind(QHostAddress::LocalHost, 1434))
        GTEST_SKIP() << "UDP port 1434 is in use";
    const QString data = folder(QStringLiteral("sqlserver"));
    writeFile(data + QStringLiteral("/agent.ini"),
              "[Database]\nEngine=sqlserver\nSqlLoginPassword=not-used\nConnectTimeout=10\n");
    writeFile(data + QStringLiteral("/registry.ini"),
              "[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
              "SQLEXPRESS=MSSQL10_50.SQLEXPRESS\n"
              "[SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS]\n"
              "[SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS]\n");
    writeFile(data + QStringLiteral("/Server.txt"), "127.0.0.1");

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("state: waiting for the database")) == 1; },
        kStartBound))
        << agent.text().toStdString();
    // The first attempt starts 3 s after the start and asks the browser for 10 s.
    QTest::qWait(5000);
    ASSERT_TRUE(browser.hasPendingDatagrams()) << agent.text().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(agent.pid()), SIGTERM), 0);
    EXPECT_EQ(agent.waitForExit(5000), 0) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("signal 15 during a connection attempt")), 1)
        << agent.text().toStdString();
}

} // namespace
