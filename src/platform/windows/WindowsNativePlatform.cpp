#include "platform/NativePlatform.h"

#include "platform/windows/WindowsProcessControl.h"
#include "platform/windows/WindowsRegistry.h"
#include "platform/windows/WindowsServiceControl.h"
#include "platform/windows/WindowsSystemInfo.h"

namespace kestrel::platform {

// Windows has the real registry and service control manager: the data folder and agent.ini
// name nothing here.
NativePlatform MakeNativePlatform(const QString& dataFolder, const QString& serviceCommandsIni,
                                  const std::function<void(const QString&)>& log) {
    (void)dataFolder;
    (void)serviceCommandsIni;
    NativePlatform native;
    native.registry = std::make_unique<WindowsRegistry>();
    native.services = std::make_unique<WindowsServiceControl>(log);
    native.processes = std::make_unique<WindowsProcessControl>(log);
    native.system = std::make_unique<WindowsSystemInfo>();
    return native;
}

} // namespace kestrel::platform
