/*
 * Builds heap-allocated commands on the shared ADOConnection, differing only in the kind each is
 * constructed with.
 */
#include "db/TDM.h"

namespace kestrel::db {

std::unique_ptr<Command> TDM::NewStoredProc() {
    return std::make_unique<Command>(ADOConnection, Command::Kind::StoredProc);
}

std::unique_ptr<Command> TDM::NewQuery() {
    return std::make_unique<Command>(ADOConnection, Command::Kind::Query);
}

} // namespace kestrel::db
