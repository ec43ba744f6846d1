#pragma once

#include "db/Command.h"
#include "db/Connection.h"

#include <memory>

namespace kestrel::db {

// The data module: owns the process's one connection and makes command objects bound to it.
class TDM final {
public:
    Connection ADOConnection;

    // Each belongs to the caller, who closes and releases it after use.
    std::unique_ptr<Command> NewStoredProc();
    std::unique_ptr<Command> NewQuery();
};

} // namespace kestrel::db
