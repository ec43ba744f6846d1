#pragma once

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

} // namespace kestrel::db
