/*
 * Checks how processes are found and ended by program name, by full path, or by the data folder
 * whose lock file they hold open. Three of the tests work on real processes: they start uniquely
 * named copies of sleep, have them killed, and look at which ones ended. The other uses a made-up
 * /proc and recording hooks, so that the actions and their order can be read back. Ending the
 * calling process goes through a hook too, and each test that kills replaces it, as the test
 * program would otherwise exit.
 */
#include "platform/linux/LinuxProcessControl.h"

#include "platform/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrel::platform;

namespace {

// Copies of sleep under names no other process on the machine has, so nothing else is hit.
class SleepCopies {
public:
    SleepCopies() {
        sleep_ = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        // One random suffix serves all copies of this object, so two of them differ in their
        // prefix alone.
        suffix_ = QString::number(QRandomGenerator::global()->generate64(), 16);
    }
    // This body runs before the members are destroyed, so the programs are killed and waited for
    // before dir_ deletes their files.
    ~SleepCopies() {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // A copy of sleep named prefix + a random suffix.
    QString makeCopy(const QString& prefix) {
        const QString path = dir_.path() + u'/' + prefix + suffix_;
        // QFile::copy() does not overwrite, so asking twice for the same prefix gives an empty
        // string the second time.
        if (!QFile::copy(sleep_, path))
            return {};
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }

    QString makeLink(const QString& target, const QString& prefix) {
        const QString path = dir_.path() + u'/' + prefix + suffix_;
        return QFile::link(target, path) ? path : QString();
    }

    QProcess* start(const QString& program) {
        auto p = std::make_unique<QProcess>();
        // 300 seconds outlasts the waits in these tests, yet a copy left behind by a crashed test
        // still ends by itself.
        p->start(program, {QStringLiteral("300")});
        if (!p->waitForStarted(10000))
            return nullptr;
        // The vector holds pointers, so the QProcess handed out stays valid when later starts make
        // the vector grow. It belongs to this object and must not be deleted by the caller.
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    // The program with the file open as an agent holds its data folder's lock, or nullptr.
    QProcess* startHolding(const QString& program, const QString& file) {
        auto p = std::make_unique<QProcess>();
        // The shell opens the file on descriptor 9, then the second exec replaces the shell with
        // the program, which keeps both the pid and the open descriptor. The lone "sh" fills $0,
        // so the file is $1 and the program $2. A successful start means the shell is running, so
        // callers must still wait for the program's own name to appear.
        p->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$1\"; exec \"$2\" 300"),
                  QStringLiteral("sh"), file, program});
        if (!p->waitForStarted(10000))
            return nullptr;
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    bool ok() const { return !sleep_.isEmpty() && dir_.isValid(); }

private:
    QTemporaryDir dir_;
    QString sleep_;
    QString suffix_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

LinuxProcessControl::Hooks realHooksNoSelfExit() {
    LinuxProcessControl::Hooks hooks;
    // The other hooks keep their defaults, so the search and the kill are real.
    hooks.exitSelf = [](int) { ADD_FAILURE() << "tried to end the test process"; };
    return hooks;
}

} // namespace

TEST(LinuxProcessControl, EndsEveryCopyByNameAndNothingElse) {
    SleepCopies copies;
    ASSERT_TRUE(copies.ok());
    const QString target = copies.makeCopy(QStringLiteral("kestrel-target-"));
    const QString bystander = copies.makeCopy(QStringLiteral("kestrel-bystander-"));
    ASSERT_FALSE(target.isEmpty());
    ASSERT_FALSE(bystander.isEmpty());
    QProcess* a = copies.start(target);
    QProcess* b = copies.start(target);
    QProcess* other = copies.start(bystander);
    ASSERT_TRUE(a && b && other);

    QStringList logs;
    LinuxProcessControl control([&](const QString& l) { logs.append(l); }, realHooksNoSelfExit());
    const QString name = QFileInfo(target).fileName();
    // The upper-case name has to find the lower-case copies, so letter case is ignored.
    const QList<qint64> found = control.findProcessesByName(name.toUpper());
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(a->processId()));
    EXPECT_TRUE(found.contains(b->processId()));

    control.KillProcessesByName(name.toUpper());
    EXPECT_TRUE(a->waitForFinished(10000));
    EXPECT_TRUE(b->waitForFinished(10000));
    // CrashExit means a signal ended the process, which rules out that sleep simply returned.
    EXPECT_EQ(a->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(other->state(), QProcess::Running);
    // One log line for each process ended, and none for the bystander.
    EXPECT_EQ(logs.size(), 2);
}

TEST(LinuxProcessControl, MatchesTheWholePathTooAndFollowsLinksToTheirTarget) {
    SleepCopies copies;
    ASSERT_TRUE(copies.ok());
    const QString target = copies.makeCopy(QStringLiteral("kestrel-path-"));
    const QString link = copies.makeLink(target, QStringLiteral("kestrel-link-"));
    ASSERT_FALSE(link.isEmpty());
    QProcess* viaLink = copies.start(link);
    ASSERT_TRUE(viaLink);

    LinuxProcessControl control({}, realHooksNoSelfExit());
    // The kernel's exe entry names the file that was really started, with links resolved. A
    // program started through a link is therefore found under its target and not under the link's
    // name.
    EXPECT_TRUE(control.findProcessesByName(QFileInfo(link).fileName()).isEmpty());
    EXPECT_EQ(control.findProcessesByName(target), QList<qint64>{viaLink->processId()});

    control.KillProcessesByName(target);
    EXPECT_TRUE(viaLink->waitForFinished(10000));
}

TEST(LinuxProcessControl, EndsItselfLastAfterTheOtherCopies) {
    // A made-up /proc: the real kill and exit are replaced by recorders.
    QTemporaryDir proc;
    // The exe links point to files that need not exist, because what counts is the text of the
    // link.
    auto addProcess = [&](const QString& pid, const QString& exe) {
        QDir(proc.path()).mkdir(pid);
        if (!exe.isEmpty())
            QFile::link(exe, proc.path() + u'/' + pid + QStringLiteral("/exe"));
    };
    addProcess(QStringLiteral("100"), QStringLiteral("/opt/kestrel/RemoteAction"));
    addProcess(QStringLiteral("200"), QStringLiteral("/opt/kestrel/RemoteAction"));
    addProcess(QStringLiteral("300"), QStringLiteral("/usr/bin/bash"));
    // Linux adds " (deleted)" to the path when the program's file was removed while it ran, as
    // after an update. Such a copy must still match, here in other letter case as well.
    addProcess(QStringLiteral("400"), QStringLiteral("/opt/old/remoteaction (deleted)"));
    addProcess(QStringLiteral("500"), QString()); // a kernel thread: no exe
    // Not a number, so it must be skipped; otherwise this process would be handled twice.
    addProcess(QStringLiteral("self"), QStringLiteral("/opt/kestrel/RemoteAction"));
    // The .exe ending makes this a different name, and no kill of 600 is expected.
    addProcess(QStringLiteral("600"), QStringLiteral("/opt/kestrel/RemoteAction.exe"));

    QStringList events;
    LinuxProcessControl::Hooks hooks;
    hooks.procRoot = proc.path();
    hooks.selfPid = 100;
    hooks.terminate = [&](qint64 pid) {
        events.append(QStringLiteral("kill %1").arg(pid));
        return true;
    };
    hooks.exitSelf = [&](int code) { events.append(QStringLiteral("exit %1").arg(code)); };
    LinuxProcessControl control({}, hooks);

    control.KillProcessesByName(QStringLiteral("RemoteAction"));
    ASSERT_EQ(events.size(), 3);
    // Process 100 is the caller itself. Its exit has to come last because nothing after it would
    // run; the order of the two kills before it is left open.
    EXPECT_EQ(events.last(), QStringLiteral("exit 0"));
    EXPECT_TRUE(events.contains(QStringLiteral("kill 200")));
    EXPECT_TRUE(events.contains(QStringLiteral("kill 400")));

    events.clear();
    control.KillProcessesByName(QStringLiteral("bash"));
    // The caller is not a bash, so no exit follows.
    EXPECT_EQ(events, QStringList{QStringLiteral("kill 300")});

    events.clear();
    // An empty name must match nothing, not even process 500, which has no exe path.
    control.KillProcessesByName(QString());
    control.KillProcessesByName(QStringLiteral("nothing-by-this-name"));
    EXPECT_TRUE(events.isEmpty());

    control.ExitProcess(7);
    EXPECT_EQ(events, QStringList{QStringLiteral("exit 7")});
}

// Two agents of one program on two data folders, and a copy holding no folder: ending the
// copies of one folder ends its agent (and this process, last), never the other folder's.
TEST(LinuxProcessControl, EndsOnlyTheCopiesHoldingTheDataFolder) {
    SleepCopies copies;
    ASSERT_TRUE(copies.ok());
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    const QString mine = folders.filePath(QStringLiteral("mine"));
    const QString other = folders.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(mine) && QDir().mkpath(other));
    const QString agent = copies.makeCopy(QStringLiteral("kestrel-agent-"));
    ASSERT_FALSE(agent.isEmpty());
    QProcess* ofMine = copies.startHolding(agent, QDir(mine).filePath(DataFolderLock::fileName()));
    QProcess* ofOther =
        copies.startHolding(agent, QDir(other).filePath(DataFolderLock::fileName()));
    QProcess* holdingNothing = copies.start(agent);
    ASSERT_TRUE(ofMine && ofOther && holdingNothing);
    const QString name = QFileInfo(agent).fileName();
    // The shell has become the copy once its name is found.
    for (int i = 0; i < 100 && LinuxProcessControl().findProcessesByName(name).size() < 3; ++i)
        QThread::msleep(50);

    QStringList events;
    LinuxProcessControl::Hooks hooks;
    hooks.exitSelf = [&](int code) { events.append(QStringLiteral("exit %1").arg(code)); };
    LinuxProcessControl control([&](const QString& l) { events.append(l); }, hooks);
    EXPECT_EQ(control.findCopiesOfDataFolder(name, mine), QList<qint64>{ofMine->processId()});
    EXPECT_EQ(control.findCopiesOfDataFolder(name, other), QList<qint64>{ofOther->processId()});
    // The parent folder contains both lock files but is not itself held, so being below a folder
    // does not count.
    EXPECT_TRUE(control.findCopiesOfDataFolder(name, folders.path()).isEmpty());

    // Read before the kill, as processId() returns 0 once the process has ended.
    const qint64 pid = ofMine->processId();
    control.KillCopiesOfDataFolder(name, mine);
    EXPECT_TRUE(ofMine->waitForFinished(10000));
    EXPECT_EQ(ofMine->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ofOther->state(), QProcess::Running);
    EXPECT_EQ(holdingNothing->state(), QProcess::Running);
    // Log lines and the exit go into one list, which shows their order: the agent is ended first,
    // this process last.
    ASSERT_EQ(events.size(), 3) << events.join(u'\n').toStdString();
    EXPECT_TRUE(
        events[0].startsWith(QStringLiteral("processes: ended %1 of the data folder %2 (pid %3)")
                                 .arg(name, mine)
                                 .arg(pid)))
        << events[0].toStdString();
    // The test program has another name and holds no lock, yet its exit is called. Ending a data
    // folder's copies thus includes the caller, whereas ending by name does so just when the
    // caller's own name matches.
    EXPECT_EQ(events.last(), QStringLiteral("exit 0"));
}
