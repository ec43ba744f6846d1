/*
 * Turns a Win32 error code into text that a log or message can show, with a numbered fallback when
 * the system has none.
 */
#include "platform/windows/WindowsError.h"

#include <windows.h>

namespace kestrel::platform {

QString WindowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, so LocalFree must release it; inserts such as %1 stay as
    // they are, since no arguments are passed.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed()
                         : QStringLiteral("error %1").arg(code);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    return text;
}

} // namespace kestrel::platform
