/*
 * Finds processes by walking /proc and ends them. A name search keeps the numeric entries whose
 * exe link matches, and a second filter narrows these to the processes holding the data folder's
 * lock file open. Both kill methods pass their list to end(), which terminates the others before
 * it leaves through exitSelf. The constructor fills in missing terminate and exitSelf hooks, so
 * later calls use them untested, while log_ may stay empty and is checked before use.
 */
#include "platform/linux/LinuxProcessControl.h"

#include "platform/DataFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestrel::platform {

namespace {

// The target of /proc/PID/exe; empty for kernel threads, zombies and other users' processes.
QString executablePath(const QString& procRoot, const QString& pid) {
    const QByteArray link = QFile::encodeName(procRoot + u'/' + pid + QStringLiteral("/exe"));
    char buffer[4096];
    // readlink() writes no terminating zero, so the length n is what bounds the text below. A
    // return of 0 or -1 both end as an empty path, which callers treat as "skip this process".
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
    // A binary replaced while running (an update) still names the same program.
    static const QString deleted = QStringLiteral(" (deleted)");
    // The kernel appends this suffix to the link text: "/opt/agent (deleted)" becomes
    // "/opt/agent", so the name comparison still matches.
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

// Whether the process has a descriptor open on the file with this device and inode. Another
// user's process cannot be looked into, and cannot be ended by us either.
bool holdsFile(const QString& procRoot, qint64 pid, dev_t device, ino_t inode) {
    const QString fdFolder = QStringLiteral("%1/%2/fd").arg(procRoot).arg(pid);
    const QStringList fds =
        QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        struct stat st {};
        // stat() follows the descriptor's link to the open file itself. Comparing device and inode
        // therefore works whatever path the file was opened by, and a descriptor closed since the
        // listing just fails and is passed over.
        if (::stat(QFile::encodeName(fdFolder + u'/' + fd).constData(), &st) == 0 &&
            st.st_dev == device && st.st_ino == inode)
            return true;
    }
    return false;
}

} // namespace

LinuxProcessControl::LinuxProcessControl(LogFn log)
    : LinuxProcessControl(std::move(log), Hooks()) {}

LinuxProcessControl::LinuxProcessControl(LogFn log, Hooks hooks)
    : log_(std::move(log)), hooks_(std::move(hooks)) {
    if (hooks_.selfPid == 0)
        hooks_.selfPid = static_cast<qint64>(::getpid());
    if (!hooks_.terminate) {
        // True means the signal was accepted; nothing here waits until the process is gone.
        hooks_.terminate = [](qint64 pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; };
    }
    if (!hooks_.exitSelf) {
        // _Exit runs no destructors or atexit handlers and need not flush stdio, so the buffered
        // output is written out first.
        hooks_.exitSelf = [](int code) {
            std::fflush(nullptr);
            std::_Exit(code);
        };
    }
}

QList<qint64> LinuxProcessControl::findProcessesByName(const QString& exeName) const {
    QList<qint64> found;
    if (exeName.isEmpty())
        return found;
    const QStringList entries = QDir(hooks_.procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        // Drops names such as "self" or "sys"; an entry "1234" gives pid 1234.
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QString path = executablePath(hooks_.procRoot, entry);
        if (path.isEmpty())
            continue;
        // For "/usr/bin/agent" the last slash is at 8, so mid(9) gives "agent". Without a slash
        // lastIndexOf() is -1 and the whole path is kept.
        const QString file = path.mid(path.lastIndexOf(u'/') + 1);
        if (file.compare(exeName, Qt::CaseInsensitive) == 0 ||
            path.compare(exeName, Qt::CaseInsensitive) == 0)
            found.append(pid);
    }
    return found;
}

QList<qint64> LinuxProcessControl::findCopiesOfDataFolder(const QString& exeName,
                                                          const QString& dataFolder) const {
    QList<qint64> found;
    const QString lock = QDir(dataFolder).absoluteFilePath(DataFolderLock::fileName());
    struct stat st {};
    // Without a lock file there is nothing to compare with, so no process counts as a copy.
    if (::stat(QFile::encodeName(lock).constData(), &st) != 0)
        return found;
    for (const qint64 pid : findProcessesByName(exeName)) {
        if (holdsFile(hooks_.procRoot, pid, st.st_dev, st.st_ino))
            found.append(pid);
    }
    return found;
}

// This process ends too, but only when its own executable matches exeName; KillCopiesOfDataFolder
// includes it regardless.
void LinuxProcessControl::KillProcessesByName(const QString& exeName) {
    end(findProcessesByName(exeName), exeName);
}

void LinuxProcessControl::KillCopiesOfDataFolder(const QString& exeName,
                                                 const QString& dataFolder) {
    QList<qint64> pids = findCopiesOfDataFolder(exeName, dataFolder);
    // This agent ends in any case, also when its lock could not be seen.
    if (!pids.contains(hooks_.selfPid))
        pids.append(hooks_.selfPid);
    end(pids, QStringLiteral("%1 of the data folder %2").arg(exeName, dataFolder));
}

void LinuxProcessControl::end(const QList<qint64>& pids, const QString& what) {
    bool self = false;
    for (const qint64 pid : pids) {
        if (pid == hooks_.selfPid) {
            self = true;
            continue;
        }
        // A process that cannot be ended is logged and the loop goes on with the rest.
        const bool ended = hooks_.terminate(pid);
        if (log_) {
            log_(ended ? QStringLiteral("processes: ended %1 (pid %2)").arg(what).arg(pid)
                       : QStringLiteral("processes: could not end %1 (pid %2): %3")
                             .arg(what)
                             .arg(pid)
                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    // Ending ourselves first would leave the other copies running.
    if (self) {
        if (log_)
            log_(QStringLiteral("processes: ending this process (%1)").arg(what));
        // The default hook does not return. A replaced one may, and then control goes back to the
        // caller of the kill method.
        hooks_.exitSelf(0);
    }
}

void LinuxProcessControl::ExitProcess(int code) {
    hooks_.exitSelf(code);
}

} // namespace kestrel::platform
