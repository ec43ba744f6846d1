#include "db/ClaimSession.h"

#include "db/DatabaseSetup.h"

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

// A database made before the ticket ledger gains its table (and, on PostgreSQL, the
// procedures that use it) from the scripts built into the program, which add only what is
// missing. An empty database is left to the schema.
bool addTicketLedger(QSqlDatabase db, Engine engine, QString* error) {
    const QString probe =
        engine == Engine::Sqlite
            ? QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND name = 'RemoteAction'), "
                             "EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND name = 'RemoteActionTicket')")
            : QStringLiteral("SELECT to_regclass('\"RemoteAction\"') IS NOT NULL, "
                             "to_regclass('\"RemoteActionTicket\"') IS NOT NULL "
                             "AND to_regproc('\"RAT_Select\"') IS NOT NULL "
                             "AND to_regproc('\"RAT_Start\"') IS NOT NULL "
                             "AND to_regproc('\"RAT_Confirm\"') IS NOT NULL "
                             "AND to_regproc('\"RMA_Renew\"') IS NOT NULL "
                             "AND to_regproc('\"RMA_Release\"') IS NOT NULL");
    QSqlQuery query(db);
    if (!query.exec(probe) || !query.next()) {
        if (error != nullptr)
            *error = query.lastError().text();
        return false;
    }
    const bool hasQueue = query.value(0).toBool();
    const bool hasLedger = query.value(1).toBool();
    query.finish();
    if (!hasQueue || hasLedger)
        return true;

    // SQLite keeps its procedures in the program and gains the claim columns above: the
    // ledger's own statements do. PostgreSQL's procedures need the whole schema under them.
    QStringList statements = DatabaseSetup::splitStatements(DatabaseSetup::schemaScript(engine));
    if (engine == Engine::Sqlite) {
        statements = statements.filter(QStringLiteral("\"RemoteActionTicket\""));
    } else {
        statements += DatabaseSetup::splitStatements(DatabaseSetup::proceduresScript(engine));
        // The insert notice needs more rights than the rest and is not needed to print; it
        // is added on its own (EnsureInsertNotice).
        statements.removeIf(
            [](const QString& s) { return s.contains(QStringLiteral("\"RMA_NotifyInsert\"")); });
    }
    // Agents starting together take turns; the scripts may run twice.
    if (!run(query,
             engine == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"),
             {}, error))
        return false;
    // Notices of what is there already are no news.
    bool ok =
        engine == Engine::Sqlite ||
        (run(query, QStringLiteral("SET LOCAL client_min_messages = warning"), {}, error) &&
         run(query, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('kestrel schema'))"), {},
             error));
    for (qsizetype i = 0; ok && i < statements.size(); ++i)
        ok = run(query, statements.at(i), {}, error);
    if (ok && run(query, QStringLiteral("COMMIT"), {}, error))
        return true;
    QSqlQuery rollback(db);
    rollback.exec(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

QString ClaimHolderName(const QString& hostName, qint64 pid, const QString& dataFolder) {
    return QStringLiteral("%1 pid %2 %3").arg(hostName).arg(pid).arg(dataFolder).trimmed();
}

ClaimHolderFrame ClaimHolderAround(const QString& hostName, const QString& dataFolder) {
    // As ClaimHolderName trims its whole text.
    QString start = hostName + QStringLiteral(" pid ");
    while (!start.isEmpty() && start.front().isSpace())
        start.remove(0, 1);
    QString end = QLatin1Char(' ') + dataFolder;
    while (!end.isEmpty() && end.back().isSpace())
        end.chop(1);
    return {start, end};
}

QString ClaimHolderOf(const ConnectionParams& spec) {
    return spec.claimHolder.isEmpty()
               ? ClaimHolderName(QSysInfo::machineHostName(), QCoreApplication::applicationPid(),
                                 QString())
               : spec.claimHolder;
}

bool StartClaimSession(QSqlDatabase db, const ConnectionParams& spec, QString* error) {
    const QString holder = ClaimHolderOf(spec);
    const int lease = spec.claimLeaseSecs > 0 ? spec.claimLeaseSecs : 120;
    QSqlQuery query(db);
    switch (spec.engine) {
    case Engine::Sqlite:
        return addClaimColumns(db, error) && addTicketLedger(db, spec.engine, error) &&
               run(query,
                   QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS \"RMA_ClaimSession\" "
                                  "(\"Holder\" TEXT NOT NULL, \"LeaseSecs\" REAL NOT NULL)"),
                   {}, error) &&
               run(query, QStringLiteral("DELETE FROM temp.\"RMA_ClaimSession\""), {}, error) &&
               run(query, QStringLiteral("INSERT INTO temp.\"RMA_ClaimSession\" VALUES (?, ?)"),
                   {holder, lease}, error);
    case Engine::Postgres:
        return addTicketLedger(db, spec.engine, error) &&
               run(query,
                   QStringLiteral("SELECT set_config('kestrel.claim_holder', ?, false), "
                                  "set_config('kestrel.claim_lease', ?, false)"),
                   {holder, QString::number(lease)}, error);
    case Engine::SqlServer:
        return true;
    }
    return true;
}

} // namespace kestrel::db
