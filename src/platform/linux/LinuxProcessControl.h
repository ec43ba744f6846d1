#pragma once

#include "platform/ProcessControl.h"

#include <QList>
#include <QString>

#include <functional>

namespace kestrel::platform {

// Processes through /proc: a process's executable is what its "exe" link names, so a
// process started through a symbolic link counts under the link's target.
class LinuxProcessControl final : public ProcessControl {
public:
    using LogFn = std::function<void(const QString&)>;

    // Tests point these elsewhere; the defaults are the real system.
    struct Hooks {
        QString procRoot = QStringLiteral("/proc");
        qint64 selfPid = 0;                        // 0: this process
        std::function<bool(qint64 pid)> terminate; // default: SIGKILL
        std::function<void(int code)> exitSelf;    // default: _Exit
    };

    explicit LinuxProcessControl(LogFn log = {});
    LinuxProcessControl(LogFn log, Hooks hooks);

    void KillProcessesByName(const QString& exeName) override;
    void KillCopiesOfDataFolder(const QString& exeName, const QString& dataFolder) override;
    void ExitProcess(int code) override;

    // The processes whose executable file name (or whole path) equals exeName, any letter case.
    QList<qint64> findProcessesByName(const QString& exeName) const;
    // Those of them that have the data folder's lock file open.
    QList<qint64> findCopiesOfDataFolder(const QString& exeName, const QString& dataFolder) const;

private:
    // Ends these processes, this one last; what is logged names them as what.
    void end(const QList<qint64>& pids, const QString& what);

    LogFn log_;
    Hooks hooks_;
};

} // namespace kestrel::platform
