#include "platform/linux/LinuxProcessControl.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace kestrel::platform {

namespace {

// The target of /proc/PID/exe; empty for kernel threads, zombies and other users' processes.
QString executablePath(const QString& procRoot, const QString& pid) {
    const QByteArray link = QFile::encodeName(procRoot + u'/' + pid + QStringLiteral("/exe"));
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
    // A binary replaced while running (an update) still names the same program.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

} // namespace

LinuxProcessControl::LinuxProcessControl(LogFn log)
    : LinuxProcessControl(std::move(log), Hooks()) {}

LinuxProcessControl::LinuxProcessControl(LogFn log, Hooks hooks)
    : log_(std::move(log)), hooks_(std::move(hooks)) {
    if (hooks_.selfPid == 0)
        hooks_.selfPid = static_cast<qint64>(::getpid());
    if (!hooks_.terminate) {
        hooks_.terminate = [](qint64 pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; };
    }
    if (!hooks_.exitSelf) {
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
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QString path = executablePath(hooks_.procRoot, entry);
        if (path.isEmpty())
            continue;
        const QString file = path.mid(path.lastIndexOf(u'/') + 1);
        if (file.compare(exeName, Qt::CaseInsensitive) == 0 ||
            path.compare(exeName, Qt::CaseInsensitive) == 0)
            found.append(pid);
    }
    return found;
}

void LinuxProcessControl::KillProcessesByName(const QString& exeName) {
    bool self = false;
    for (const qint64 pid : findProcessesByName(exeName)) {
        if (pid == hooks_.selfPid) {
            self = true;
            continue;
        }
        const bool ended = hooks_.terminate(pid);
        if (log_) {
            log_(ended ? QStringLiteral("processes: ended %1 (pid %2)").arg(exeName).arg(pid)
                       : QStringLiteral("processes: could not end %1 (pid %2): %3")
                             .arg(exeName)
                             .arg(pid)
                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    // Ending ourselves first would leave the other copies running.
    if (self) {
        if (log_)
            log_(QStringLiteral("processes: ending this process (%1)").arg(exeName));
        hooks_.exitSelf(0);
    }
}

void LinuxProcessControl::ExitProcess(int code) {
    hooks_.exitSelf(code);
}

} // namespace kestrel::platform
