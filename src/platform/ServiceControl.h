#pragma once

#include <QString>

namespace kestrel::platform {

// Starts a service command the way the installation does on Windows: "cmd.exe" with
// parameters such as "/C sc.exe Start MSSQLSERVER", in a hidden window, not waited for,
// its result not looked at.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual void runHidden(const QString& program, const QString& parameters) = 0;
};

} // namespace kestrel::platform
