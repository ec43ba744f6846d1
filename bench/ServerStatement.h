#pragma once

#include "db/ConnectionParams.h"

#include <QString>

namespace kestrel::bench {

// Runs one statement on the PostgreSQL server's maintenance database (creating or dropping a
// benchmark's database); false, with the server's error on stderr, when it fails.
bool RunOnServer(const db::ConnectionParams& server, const QString& statement);

} // namespace kestrel::bench
