#pragma once

#include "support/TestDatabase.h"

#include <QSqlQuery>
#include <QString>

namespace kestrel::test {

// Moves a table out of the procedures' way so that the next call fails inside the engine.
// Run unprepared: PostgreSQL does not prepare DDL.
inline bool renameTable(TestDatabase& database, const QString& table) {
    const QString sql =
        database.connection()
            .dialect()
            .query(QStringLiteral("ALTER TABLE [%1] RENAME TO [%1_Gone]").arg(table), {})
            .sql;
    QSqlQuery query(database.connection().database());
    return query.exec(sql);
}

} // namespace kestrel::test
