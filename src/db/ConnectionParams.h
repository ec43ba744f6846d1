#pragma once

#include <QString>

namespace kestrel::db {

enum class Engine { Sqlite, Postgres, SqlServer };

// Where the one connection goes. The password is never part of any text we show or log.
struct ConnectionParams {
    Engine engine = Engine::Sqlite;
    QString database;             // SQLite: the file; PostgreSQL: the database name
    QString host;                 // PostgreSQL
    int port = 5432;              // PostgreSQL
    QString user;                 // PostgreSQL
    QString password;             // PostgreSQL
    QString odbcConnectionString; // SQL Server: the whole ODBC string, password included
    int connectTimeoutSecs = 3;
    // Who claims the remote actions "RMA_Select" hands out over this connection, and for how
    // long a claim stands; an empty holder is made from the host and process id.
    QString claimHolder;
    int claimLeaseSecs = 120;
    // False: the database is opened as it is, for looking only: no claim session, and none of
    // the upgrades an agent's connection brings (claim columns, ticket ledger, procedures).
    bool agentSession = true;

    // A readable description with any password replaced by asterisks.
    QString describe() const;
};

QString engineName(Engine engine);

} // namespace kestrel::db
