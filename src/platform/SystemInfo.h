#pragma once

#include <QString>

namespace kestrel::platform {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // True only for a 32-bit process on 64-bit Windows; false when the system cannot tell.
    virtual bool IsWow64() const = 0;
    // Throws PlatformError carrying the system's text when the name cannot be had.
    virtual QString GetComputerNameText() const = 0;
    // The machine's network address as dotted IPv4 text; empty when there is none.
    virtual QString GetLocalIP() const = 0;
    // The file name of the running executable, without folder.
    virtual QString executableFileName() const = 0;
};

} // namespace kestrel::platform
