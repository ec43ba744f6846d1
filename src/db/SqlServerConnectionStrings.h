#pragma once

#include <QString>

namespace kestrel::db {

// The installation's database on SQL Server.
inline QString sqlServerDatabaseName() {
    return QStringLiteral("Kestrel");
}

// "Password=" + password + ";". A password holding ";" or quotes at its ends is quoted the
// OLE DB way ("..." with inner quotes doubled) so it cannot break the string apart.
QString sqlServerPasswordClause(const QString& password);

// The clause with its value replaced by asterisks; an empty clause or value stays as it is.
QString maskedPasswordClause(const QString& passwordClause);

// Connection string variant 1, 2 or 3 for one instance, exactly as the installation builds
// them: 1 SQL Server Native Client 10 OLE DB with the SQL login, 2 its ODBC driver with the
// Windows login, 3 the classic SQLOLEDB provider with the Windows login.
QString sqlServerConnectionString(int variant, const QString& instanceSuffix,
                                  const QString& passwordClause, const QString& serverName);

// What the ODBC driver manager gets: an OLE DB string (one with a Provider) becomes a FreeTDS
// string for the same server, database and login; an ODBC string goes through unchanged.
QString toOdbcConnectionString(const QString& connectionString);

// Whether a data source (Server.txt's line) names its TCP port, "host,port" or "tcp:host,port":
// such a server is reached without an instance lookup.
bool sqlServerNamesPort(const QString& dataSource);

// The host and instance of a FreeTDS ODBC string's "Server=host\instance" that gives no port;
// false when it names no instance or its port, or is for another driver.
bool odbcNamedInstance(const QString& odbc, QString* host, QString* instance);
// The same ODBC string with "Server=host;Port=port" instead: FreeTDS then skips its own
// instance lookup.
QString odbcWithPort(const QString& odbc, const QString& host, int port);

// A connection string for the log: every password value replaced by asterisks, quoted and
// braced values included.
QString maskedConnectionString(const QString& connectionString);

} // namespace kestrel::db
