/*
 * Builds the Linux implementation of each platform service and hands them to the caller, who owns
 * them through the returned struct. The registry, service control and process control share the
 * caller's log function.
 */
#include "platform/NativePlatform.h"

#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LinuxServiceControl.h"
#include "platform/linux/LinuxSystemInfo.h"

namespace kestrel::platform {

NativePlatform MakeNativePlatform(const QString& dataFolder, const QString& serviceCommandsIni,
                                  const std::function<void(const QString&)>& log) {
    NativePlatform native;
    // The two parts are joined as they are; no separator is added here.
    native.registry = std::make_unique<LinuxRegistry>(dataFolder + LinuxRegistry::fileName(), log);
    native.services = std::make_unique<LinuxServiceControl>(
        serviceCommandsIni.isEmpty() ? LinuxServiceControl::Commands{}
                                     : LinuxServiceControl::commandsFromIniFile(serviceCommandsIni),
        log);
    native.processes = std::make_unique<LinuxProcessControl>(log);
    native.system = std::make_unique<LinuxSystemInfo>();
    return native;
}

} // namespace kestrel::platform
