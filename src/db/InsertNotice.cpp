/*
 * Installs, on PostgreSQL only, the trigger that announces queued requests. EnsureInsertNotice
 * first asks the system catalogue what exists, and only when the queue table is there without its
 * trigger does it run the matching script statements in one transaction.
 */
#include "db/InsertNotice.h"

#include "db/DatabaseSetup.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kestrel::db {

namespace {

// The error text is copied before finish(), which can reset the query's error.
bool fail(QSqlQuery& query, QString* error) {
    if (error != nullptr)
        *error = query.lastError().text();
    query.finish();
    return false;
}

} // namespace

QString InsertNoticeChannel() {
    return QStringLiteral("kestrel_remote_action");
}

bool EnsureInsertNotice(QSqlDatabase db, Engine engine, QString* error) {
    if (engine != Engine::Postgres)
        return true;
    QSqlQuery query(db);
    // to_regclass gives NULL for a table that does not exist, so a missing queue reads as false
    // rather than failing the query.
    if (!query.exec(QStringLiteral("SELECT to_regclass('\"RemoteAction\"') IS NOT NULL, "
                                   "EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = "
                                   "to_regclass('\"RemoteAction\"') AND t.tgname = "
                                   "'RMA_Inserted')")) ||
        !query.next())
        return fail(query, error);
    const bool hasQueue = query.value(0).toBool();
    const bool hasTrigger = query.value(1).toBool();
    query.finish();
    if (!hasQueue || hasTrigger)
        return true;

    const QStringList statements =
        DatabaseSetup::splitStatements(DatabaseSetup::proceduresScript(engine))
            .filter(QStringLiteral("\"RMA_NotifyInsert\""));
    // Agents starting together take turns.
    QStringList steps{QStringLiteral("BEGIN"),
                      QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('kestrel schema'))")};
    steps += statements;
    steps.append(QStringLiteral("COMMIT"));
    // The advisory lock belongs to the transaction, so COMMIT or ROLLBACK releases it.
    for (const QString& step : steps) {
        if (!query.exec(step)) {
            fail(query, error);
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        query.finish();
    }
    return true;
}

} // namespace kestrel::db
