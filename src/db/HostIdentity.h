#pragma once

#include "platform/SystemInfo.h"

#include <QString>

#include <functional>

namespace kestrel::db {

// The two facts about this machine that every action-log row carries, supplied by the
// platform layer.
struct HostIdentity {
    // Raises an error carrying the system's text when the name cannot be had.
    std::function<QString()> computerName;
    // Dotted IPv4 text; empty when there is none.
    std::function<QString()> localIP;
};

// Both facts asked of the platform's system information, which must outlive the result.
inline HostIdentity hostIdentityOf(const platform::SystemInfo& system) {
    return HostIdentity{[&system] { return system.GetComputerNameText(); },
                        [&system] { return system.GetLocalIP(); }};
}

} // namespace kestrel::db
