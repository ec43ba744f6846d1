#pragma once

#include "platform/ProcessControl.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"
#include "platform/SystemInfo.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrel::platform {

// The registry, services, processes and system facts of the system the program was built for
// (platform/linux or platform/windows, chosen by the build).
struct NativePlatform final {
    std::unique_ptr<Registry> registry;
    std::unique_ptr<ServiceControl> services;
    std::unique_ptr<ProcessControl> processes;
    std::unique_ptr<SystemInfo> system;
};

// dataFolder ends with a slash; Linux keeps its registry file there. serviceCommandsIni: the
// agent.ini whose [Services] commands Linux runs; empty for a caller that starts no service.
NativePlatform MakeNativePlatform(const QString& dataFolder, const QString& serviceCommandsIni,
                                  const std::function<void(const QString&)>& log);

} // namespace kestrel::platform
