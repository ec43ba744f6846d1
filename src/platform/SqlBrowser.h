#pragma once

#include <QString>

namespace kestrel::platform {

// Asks the SQL Server Browser of a host (SSRP over UDP) for the TCP port of a named instance.
// The client libraries' own lookup retries for about 15 s whatever the connection time-out;
// this one gives up after timeoutMs. Returns the port, or 0 with an English reason.
int SqlBrowserInstancePort(const QString& host, const QString& instance, int timeoutMs,
                           QString* error, quint16 browserPort = 1434);

} // namespace kestrel::platform
