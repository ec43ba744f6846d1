#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kestrel::db {

// One statement on the SQL Server connection, straight through ODBC on the connection Qt
// opened. Texts are bound as wide strings (nvarchar): Qt's ODBC driver binds them for FreeTDS
// as varchar in the server's code page, where Persian letters such as U+06CC and digits such
// as U+06F1 have no code and the call fails.
class SqlServerStatement final {
public:
    struct Result {
        QStringList columns;
        QList<QVariantList> rows;
        // False when the statement answered no result set.
        bool hasResultSet = false;
    };

    // Runs sql with its positional values (int, qlonglong, bool, double, QString; a null
    // QVariant is NULL of its type); reads the first result set when readResult. Raises
    // DbError with the driver's message.
    static Result run(const QSqlDatabase& db, const QString& sql, const QVariantList& values,
                      bool readResult);
};

} // namespace kestrel::db
