#pragma once

#include <QString>

namespace kestrel {

// Follows the heading of every report of a request that is printed again because the agent
// that held it stopped, so that a kitchen can tell a reprint from a new order.
inline QString RepeatMarkText() {
    return QStringLiteral("(تکرار)");
}

} // namespace kestrel
