#pragma once

#include "platform/ServiceControl.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrel::platform {

// Service commands on Linux. The Windows command lines ("/C sc.exe Start NAME",
// "/C sc.exe Config NAME start= auto") are understood and turned into the commands the
// installation configured in agent.ini:
//
//   [Services]
//   Start=systemctl start {name}
//   Config=systemctl enable {name}
//
// {name} is replaced by the service name. A command is split into words like a shell would
// but runs without one, detached and not waited for. Without a configured command the step
// is logged and skipped: starting system services is the administrator's choice here.
class LinuxServiceControl final : public ServiceControl {
public:
    using LogFn = std::function<void(const QString&)>;
    // Starts program with arguments, detached; false when it could not be started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    struct Commands {
        QString start;
        QString config;
        // Why the file's commands were not taken, for the log; empty when they were.
        QString refused;
    };

    // Reads [Services] Start and Config from agent.ini in the data folder; refuses them when
    // group or others can write the file.
    static Commands commandsFromAgentIni(const QString& dataFolder);
    // The same from that agent.ini file (a packaged install may read /etc/kestrel/agent.ini).
    static Commands commandsFromIniFile(const QString& path);

    LinuxServiceControl(Commands commands, LogFn log, Launcher launcher = {});

    void runHidden(const QString& program, const QString& parameters) override;

private:
    Commands commands_;
    LogFn log_;
    Launcher launcher_;
};

} // namespace kestrel::platform
