#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

namespace kestrel::db {

class Connection;
class TDM;

// Creates the restaurant database on our own engines (SQLite and PostgreSQL) from the SQL
// built into the program: the tables, the procedures and, on request, the demo restaurant.
// Nothing here throws; every function answers false and, when given, sets *error.
class DatabaseSetup final {
public:
    // An empty SQLite database file (write-ahead log on, so the agent can read while
    // kestrelctl writes); the folder is made when missing. An existing file is left as it is.
    static bool createSqliteFile(const QString& path, QString* error = nullptr);

    // Tables and procedures; safe to run again on a database that already has them.
    // SQLite keeps its procedures in the program, so only the tables are created there.
    static bool createSchema(Connection& connection, QString* error = nullptr);
    static bool createSchema(TDM& dm, QString* error = nullptr);

    // True when the database already holds rows (of the lookup table).
    static bool hasData(Connection& connection);

    // The demo restaurant, into a database that has the schema and no data. When
    // todaySolar ("yyyy/MM/dd") is given, the demo customer with a birth date gets one in
    // that month, so the birthday greeting shows; otherwise the date stays 1370/06/15.
    static bool loadDemo(Connection& connection, QString* error = nullptr,
                         const QString& todaySolar = QString());
    static bool loadDemo(TDM& dm, QString* error = nullptr, const QString& todaySolar = QString());

    // SQL Server, whose database is the point-of-sale system's: the number of its tables (0 for
    // an empty database), -1 with the error when it cannot be read.
    static int sqlServerTableCount(Connection& connection, QString* error = nullptr);
    // The procedures the agent calls that the SQL Server database lacks (by name).
    static bool sqlServerMissingProcedures(Connection& connection, QStringList* missing,
                                           QString* error = nullptr);
    // Into an empty SQL Server database only: the tables of a fresh install and the demo
    // restaurant, in one transaction. False, changing nothing, when it holds any table.
    static bool loadSqlServerDemo(Connection& connection, QString* error = nullptr,
                                  const QString& todaySolar = QString());
    // The demo script as Transact-SQL: texts as N'...', TRUE/FALSE as 1/0, and the given
    // identifiers allowed into the identity columns around each table's rows.
    static QString sqlServerDemoScript();

    // Runs a script of statements separated by ";" in one transaction.
    static bool runScript(Connection& connection, const QString& script, QString* error = nullptr);

    // Statements of a script; ";" inside quotes, comments and $tag$ bodies does not split.
    static QStringList splitStatements(const QString& script);

    // The scripts built into the program; empty for an engine without one (SQL Server's schema
    // is the tables of a fresh demo install, its procedures the installation's own).
    static QString schemaScript(Engine engine);
    static QString proceduresScript(Engine engine);
    static QString demoScript();
};

} // namespace kestrel::db
