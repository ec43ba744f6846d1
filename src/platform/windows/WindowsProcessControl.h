#pragma once

#include "platform/ProcessControl.h"

#include <QList>
#include <QString>

#include <functional>

namespace kestrel::platform {

// Processes through a Toolhelp32 snapshot: a process counts under its executable's file name,
// as Task Manager shows it.
class WindowsProcessControl final : public ProcessControl {
public:
    using LogFn = std::function<void(const QString&)>;

    explicit WindowsProcessControl(LogFn log = {});

    void KillProcessesByName(const QString& exeName) override;
    void ExitProcess(int code) override;

    // The processes whose executable file name equals exeName, any letter case.
    QList<qint64> findProcessesByName(const QString& exeName) const;

private:
    LogFn log_;
};

} // namespace kestrel::platform
