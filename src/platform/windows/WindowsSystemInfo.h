/*
 * Declares the Windows form of SystemInfo, which has no fields and so keeps nothing between calls.
 */
#pragma once

#include "platform/SystemInfo.h"

namespace kestrel::platform {

class WindowsSystemInfo final : public SystemInfo {
public:
    bool IsWow64() const override;
    QString GetComputerNameText() const override;
    QString GetLocalIP() const override;
    QString executableFileName() const override;
};

} // namespace kestrel::platform
