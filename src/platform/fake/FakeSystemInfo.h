/*
 * Answers system queries from public fields that a test can overwrite at any time, starting from
 * fixed defaults.
 */
#pragma once

#include "platform/PlatformError.h"
#include "platform/SystemInfo.h"

namespace kestrel::platform {

class FakeSystemInfo final : public SystemInfo {
public:
    bool IsWow64() const override { return wow64; }
    QString GetComputerNameText() const override {
        // A non-empty error text takes precedence over computerName and becomes the exception's
        // message; clearing it makes the call succeed again.
        if (!computerNameError.isEmpty())
            throw PlatformError(computerNameError);
        return computerName;
    }
    QString GetLocalIP() const override { return localIP; }
    QString executableFileName() const override { return exeName; }

    bool wow64 = false;
    QString computerName = QStringLiteral("KITCHEN-PC");
    QString computerNameError;
    QString localIP = QStringLiteral("192.168.1.20");
    QString exeName = QStringLiteral("RemoteAction");
};

} // namespace kestrel::platform
