/*
 * Finds running processes by executable name and ends them, reporting the result to the log
 * callback when one is set. The kill works through the pids that the search returns and leaves the
 * calling process for last, ending it through the class's own exit method.
 */
#include "platform/windows/WindowsProcessControl.h"

#include "platform/windows/WindowsError.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

namespace kestrel::platform {

WindowsProcessControl::WindowsProcessControl(LogFn log) : log_(std::move(log)) {}

// An empty name or a failed snapshot gives an empty list, so a caller cannot tell a failure from
// no match.
QList<qint64> WindowsProcessControl::findProcessesByName(const QString& exeName) const {
    QList<qint64> found;
    if (exeName.isEmpty())
        return found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize holds the structure's size.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile).compare(exeName, Qt::CaseInsensitive) == 0)
            found.append(static_cast<qint64>(entry.th32ProcessID));
    }
    ::CloseHandle(snapshot);
    return found;
}

void WindowsProcessControl::KillProcessesByName(const QString& exeName) {
    const qint64 self = static_cast<qint64>(::GetCurrentProcessId());
    bool selfFound = false;
    for (const qint64 pid : findProcessesByName(exeName)) {
        if (pid == self) {
            selfFound = true;
            continue;
        }
        const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        const bool ended = process != nullptr && ::TerminateProcess(process, 0);
        // Read before CloseHandle and the log callback, either of which may change the last error.
        const QString why = ended ? QString() : WindowsErrorText(::GetLastError());
        if (process != nullptr)
            ::CloseHandle(process);
        if (log_) {
            log_(ended ? QStringLiteral("processes: ended %1 (pid %2)").arg(exeName).arg(pid)
                       : QStringLiteral("processes: could not end %1 (pid %2): %3")
                             .arg(exeName)
                             .arg(pid)
                             .arg(why));
        }
    }
    // Ending ourselves first would leave the other copies running.
    if (selfFound) {
        if (log_)
            log_(QStringLiteral("processes: ending this process (%1)").arg(exeName));
        ExitProcess(0);
    }
}

void WindowsProcessControl::ExitProcess(int code) {
    // TerminateProcess runs no destructors or exit handlers, so buffered C streams are flushed
    // first or their text would be lost.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
}

} // namespace kestrel::platform
