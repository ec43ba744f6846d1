#pragma once

#include "platform/ServiceControl.h"

#include <QString>

#include <functional>

namespace kestrel::platform {

// Services through the service control manager. The installation's commands
// ("/C sc.exe Start NAME", "/C sc.exe Config NAME start= auto") are done with the manager's
// own calls, so a refusal (no such service, not allowed) reaches the log instead of a hidden
// console; any other command runs as given, in a hidden window, not waited for.
class WindowsServiceControl final : public ServiceControl {
public:
    using LogFn = std::function<void(const QString&)>;

    // What the manager reports of a service.
    enum class State { Unknown, Stopped, StartPending, StopPending, Running, Paused };

    explicit WindowsServiceControl(LogFn log = {});

    void runHidden(const QString& program, const QString& parameters) override;

    // False with the manager's reason (no such service, access denied).
    bool start(const QString& service, QString* error) const;
    bool setAutomaticStart(const QString& service, QString* error) const;
    State state(const QString& service, QString* error) const;

private:
    LogFn log_;
};

} // namespace kestrel::platform
