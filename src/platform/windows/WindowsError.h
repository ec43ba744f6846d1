#pragma once

#include <QString>

namespace kestrel::platform {

// The system's own text for a Win32 error code (GetLastError, a registry call's result), in
// the system's language, without the trailing line break.
QString WindowsErrorText(unsigned long code);

} // namespace kestrel::platform
