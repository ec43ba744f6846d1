#pragma once

#include "platform/SystemInfo.h"

namespace kestrel::platform {

class LinuxSystemInfo final : public SystemInfo {
public:
    // No 32-bit emulation layer to report on.
    bool IsWow64() const override { return false; }
    QString GetComputerNameText() const override;
    QString GetLocalIP() const override;
    QString executableFileName() const override;
};

} // namespace kestrel::platform
