#include "db/ClaimSession.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

namespace kestrel::db {

namespace {

bool run(QSqlQuery& query, const QString& sql, const QVariantList& values, QString* error) {
    const bool ok = values.isEmpty() ? query.exec(sql) : [&] {
        if (!query.prepare(sql))
            return false;
        for (const QVariant& v : values)
            query.addBindValue(v);
        return query.exec();
    }();
    if (!ok && error != nullptr)
        *error = query.lastError().text();
    query.finish();
    return ok;
}

// A queue table made before claims gains their columns; a file without tables yet is left to
// the schema.
bool addClaimColumns(QSqlDatabase db, QString* error) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(\"RemoteAction\")"))) {
        if (error != nullptr)
            *error = info.lastError().text();
        return false;
    }
    bool hasTable = false;
    QStringList columns;
    while (info.next()) {
        hasTable = true;
        columns.append(info.value(1).toString());
    }
    info.finish();
    if (!hasTable)
        return true;
    const struct {
        const char* name;
        const char* definition;
    } wanted[] = {{"RMA_ClaimHolder", "TEXT"},
                  {"RMA_ClaimTime", "REAL"},
                  {"RMA_ClaimCount", "INTEGER NOT NULL DEFAULT 0"},
                  {"RMA_PrevClaimHolder", "TEXT"}};
    for (const auto& column : wanted) {
        if (columns.contains(QLatin1String(column.name)))
            continue;
        QSqlQuery alter(db);
        if (!run(alter,
                 QStringLiteral("ALTER TABLE \"RemoteAction\" ADD COLUMN \"%1\" %2")
                     .arg(QLatin1String(column.name), QLatin1String(column.definition)),
                 {}, error))
            return false;
    }
    return true;
}

} // namespace

QString ClaimHolderName(const QString& hostName, qint64 pid, const QString& dataFolder) {
    return QStringLiteral("%1 pid %2 %3").arg(hostName).arg(pid).arg(dataFolder).trimmed();
}

bool StartClaimSession(QSqlDatabase db, const ConnectionParams& spec, QString* error) {
    const QString holder = spec.claimHolder.isEmpty()
                               ? ClaimHolderName(QSysInfo::machineHostName(),
                                                 QCoreApplication::applicationPid(), QString())
                               : spec.claimHolder;
    const int lease = spec.claimLeaseSecs > 0 ? spec.claimLeaseSecs : 120;
    QSqlQuery query(db);
    switch (spec.engine) {
    case Engine::Sqlite:
        return addClaimColumns(db, error) &&
               run(query,
                   QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS \"RMA_ClaimSession\" "
                                  "(\"Holder\" TEXT NOT NULL, \"LeaseSecs\" REAL NOT NULL)"),
                   {}, error) &&
               run(query, QStringLiteral("DELETE FROM temp.\"RMA_ClaimSession\""), {}, error) &&
               run(query, QStringLiteral("INSERT INTO temp.\"RMA_ClaimSession\" VALUES (?, ?)"),
                   {holder, lease}, error);
    case Engine::Postgres:
        return run(query,
                   QStringLiteral("SELECT set_config('kestrel.claim_holder', ?, false), "
                                  "set_config('kestrel.claim_lease', ?, false)"),
                   {holder, QString::number(lease)}, error);
    case Engine::SqlServer:
        return true;
    }
    return true;
}

} // namespace kestrel::db
