/*
 * Answers questions about the machine and the running process, mostly straight from Win32 calls.
 */
#include "platform/windows/WindowsSystemInfo.h"

#include "platform/LocalAddress.h"
#include "platform/PlatformError.h"
#include "platform/ProcessControl.h"
#include "platform/windows/WindowsError.h"

#include <QFileInfo>

#include <windows.h>

namespace kestrel::platform {

bool WindowsSystemInfo::IsWow64() const {
    // True for a 32-bit process on 64-bit Windows; a failed query counts as false.
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

QString WindowsSystemInfo::GetComputerNameText() const {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(buffer, &size))
        throw PlatformError(WindowsErrorText(::GetLastError()));
    // The size goes in with room for the null and comes back without it.
    return QString::fromWCharArray(buffer, static_cast<int>(size));
}

QString WindowsSystemInfo::GetLocalIP() const {
    return FirstLiveIPv4Address();
}

QString WindowsSystemInfo::executableFileName() const {
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    // A result that fills the buffer means the path was cut, perhaps within the file name, so
    // agentExecutableName() stands in.
    if (n == 0 || n >= MAX_PATH * 4)
        return agentExecutableName();
    return QFileInfo(QString::fromWCharArray(buffer, static_cast<int>(n))).fileName();
}

} // namespace kestrel::platform
