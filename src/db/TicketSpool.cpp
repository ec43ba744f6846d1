/*
 * Stores requests and their tickets in an SQLite file through a named Qt connection, and mirrors
 * the tickets of one loaded request in memory. After open(), add() writes a request, pending()
 * lists what is left to print or mark, and load() picks the request that start() and confirm()
 * write to. Those two change tickets_ only after the database took the row, so state() can answer
 * from memory. Commits are not synced one by one by default; add() and a synced start() raise the
 * level for their own commit. close() drops the loaded request, so a nonzero loaded_ implies an
 * open spool.
 */
#include "db/TicketSpool.h"

#include "common/PrivateFiles.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <fcntl.h>
#include <unistd.h>

namespace kestrel::db {

namespace {

// Gives each spool its own connection name (kestrel-spool-0, then -1), because Qt keeps
// connections in one table for the process and a second of the same name would replace the first.
// Only uniqueness matters, so relaxed order is enough.
QAtomicInt spoolCounter;

void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

// Writes UTC with milliseconds, so the stored texts compare in time order, which the "finished <
// ?" tests in finish() rely on. 14:30 at UTC+2 is stored as 12:30:00.000 with a Z. An invalid time
// becomes NULL.
QVariant timeValue(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toUTC().toString(Qt::ISODateWithMs))
                          : QVariant(QMetaType(QMetaType::QString));
}

QDateTime readTime(const QVariant& value) {
    // NULL comes back as an invalid time, which Ticket::state() reads as not having happened.
    if (value.isNull())
        return {};
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Labels the clock time as UTC without shifting it, so it has to precede the conversion: 12:30
    // becomes 14:30 at UTC+2.
    time.setTimeSpec(Qt::UTC);
    return time.toLocalTime();
}

// Run in order at each writable open. IF NOT EXISTS leaves a table that is already there
// untouched, so a column added here does not reach a spool made earlier.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS spool_request ("
    " rma_id INTEGER PRIMARY KEY,"
    " queued TEXT NOT NULL,"
    " order_id INTEGER NOT NULL,"
    " request BLOB NOT NULL,"
    " spooled TEXT NOT NULL,"
    " marked INTEGER NOT NULL DEFAULT 0,"
    " finished TEXT,"
    " seq INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS spool_request_finished ON spool_request (finished)",
    "CREATE TABLE IF NOT EXISTS spool_ticket ("
    " rma_id INTEGER NOT NULL,"
    " ordinal INTEGER NOT NULL,"
    " printer TEXT NOT NULL,"
    " started TEXT,"
    " confirmed TEXT,"
    " PRIMARY KEY (rma_id, ordinal))",
};

} // namespace

TicketSpool::TicketSpool()
    : connection_(QStringLiteral("kestrel-spool-%1").arg(spoolCounter.fetchAndAddRelaxed(1))) {}

TicketSpool::~TicketSpool() {
    close();
}

QString TicketSpool::fileIn(const QString& dataFolder) {
    return QDir(dataFolder).filePath(fileName());
}

void TicketSpool::close() {
    if (QSqlDatabase::contains(connection_)) {
        {
            // The inner block ends this handle before removeDatabase(), which expects no copy of
            // the connection to be in use.
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
    open_ = false;
    loaded_ = 0;
    tickets_.clear();
}

bool TicketSpool::open(const QString& path, bool readOnly, QString* error) {
    close();
    path_ = path;
    readOnly_ = readOnly;
    QString why;
    if (!FinalLinkTrusted(path, &why)) {
        setError(error, QStringLiteral("ticket spool %1: %2").arg(path, why));
        return false;
    }
    if (readOnly) {
        if (!QFileInfo::exists(path)) {
            setError(error, QStringLiteral("ticket spool %1 does not exist").arg(path));
            return false;
        }
    } else {
        // Made here, 0600, so SQLite never creates it through a planted link or with the umask.
        const int fd = OpenInFolder(path, O_RDWR | O_CREAT, 0600, &why);
        if (fd < 0) {
            setError(error, QStringLiteral("ticket spool %1: %2").arg(path, why));
            return false;
        }
        ::close(fd);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    // A statement waits up to 3000 ms for a lock held by another connection before it fails as
    // busy.
    db.setConnectOptions(readOnly
                             ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000")
                             : QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open()) {
        setError(error, QStringLiteral("ticket spool %1: %2").arg(path, db.lastError().text()));
        close();
        return false;
    }
    open_ = true;
    // The steps below may write to the file, so a read-only spool stops here and uses the tables
    // as it finds them.
    if (readOnly)
        return true;
    QSqlQuery query(db);
    // The write-ahead log keeps a commit to one append; a commit is synced only where it must be.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !setSynchronous(false, &why)) {
        setError(error, QStringLiteral("ticket spool %1: %2")
                            .arg(path, why.isEmpty() ? query.lastError().text() : why));
        close();
        return false;
    }
    for (const char* statement : kSchema) {
        if (!query.exec(QString::fromLatin1(statement))) {
            setError(error,
                     QStringLiteral("ticket spool %1: %2").arg(path, query.lastError().text()));
            close();
            return false;
        }
    }
    return true;
}

// In WAL mode FULL syncs the log at each commit, while NORMAL can lose the latest commits to a
// power loss without corrupting the file. SQLite does not let the level change inside a
// transaction, so add() sets it before beginning one and resets it after the end.
bool TicketSpool::setSynchronous(bool full, QString* error) {
    QSqlQuery pragma(QSqlDatabase::database(connection_, false));
    if (pragma.exec(full ? QStringLiteral("PRAGMA synchronous = FULL")
                         : QStringLiteral("PRAGMA synchronous = NORMAL")))
        return true;
    setError(error, pragma.lastError().text());
    return false;
}

// Binds the values to the question marks in order. It runs on the named connection, so it joins a
// transaction that add() has begun and otherwise commits by itself.
bool TicketSpool::exec(const QString& sql, const QVariantList& values, QString* error) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.prepare(sql)) {
        setError(error, query.lastError().text());
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        setError(error, query.lastError().text());
        return false;
    }
    return true;
}

bool TicketSpool::add(const Entry& entry, QString* error) {
    if (!open_ || readOnly_) {
        setError(error, QStringLiteral("the ticket spool is not open for writing"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!setSynchronous(true, error))
        return false;
    // The first failure skips the remaining steps. Tickets are deleted before the request because
    // their DELETE looks up the request row. An unfinished request with this id stays, so the
    // INSERT breaks the primary key and the rollback brings its tickets back. seq is one above the
    // highest left: 8 after 7, or 1 in an empty table.
    bool ok = db.transaction();
    if (!ok)
        setError(error, db.lastError().text());
    // A finished request under the same id is of a queue that started its ids again.
    ok = ok &&
         exec(QStringLiteral("DELETE FROM spool_ticket WHERE rma_id = ? AND rma_id IN (SELECT "
                             "rma_id FROM spool_request WHERE finished IS NOT NULL)"),
              {entry.requestId}, error) &&
         exec(QStringLiteral("DELETE FROM spool_request WHERE rma_id = ? AND finished IS NOT "
                             "NULL"),
              {entry.requestId}, error) &&
         exec(QStringLiteral("DELETE FROM spool_ticket WHERE rma_id = ?"), {entry.requestId},
              error) &&
         exec(QStringLiteral("INSERT INTO spool_request (rma_id, queued, order_id, request, "
                             "spooled, marked, seq) VALUES (?, ?, ?, ?, ?, 0, "
                             "(SELECT COALESCE(MAX(seq), 0) + 1 FROM spool_request))"),
              {entry.requestId, entry.queued, entry.orderId, entry.request,
               timeValue(entry.spooled)},
              error);
    if (ok) {
        ok = db.commit();
        if (!ok)
            setError(error, db.lastError().text());
    }
    if (!ok)
        db.rollback();
    // Lowered only after the transaction ended, also on failure. Should this fail, later commits
    // are merely synced more than needed, so neither the result nor the error text changes.
    QString ignored;
    setSynchronous(false, &ignored);
    return ok;
}

bool TicketSpool::holds(std::int32_t requestId, const QString& queued, QString* error) {
    // Emptied first, so that after false a text tells a failed query from a request that is not
    // there.
    setError(error, QString());
    if (!open_)
        return false;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT 1 FROM spool_request WHERE rma_id = ? AND queued = ?"));
    query.addBindValue(requestId);
    query.addBindValue(queued);
    if (!query.exec()) {
        setError(error, query.lastError().text());
        return false;
    }
    return query.next();
}

// An id without a row still answers true on an open spool, since the UPDATE then succeeds on no
// rows.
bool TicketSpool::setMarked(std::int32_t requestId, QString* error) {
    return open_ && exec(QStringLiteral("UPDATE spool_request SET marked = 1 WHERE rma_id = ?"),
                         {requestId}, error);
}

// Keeps the first finish time when called again, then purges by age: a finish at noon removes
// requests finished before noon the day before. Their tickets go first, as the request rows tell
// which ones to delete. Unfinished rows hold NULL, which the comparison never matches.
bool TicketSpool::finish(std::int32_t requestId, const QDateTime& now, QString* error) {
    if (!open_)
        return false;
    const QVariant before = timeValue(now.addSecs(-KeepFinishedSecs));
    return exec(QStringLiteral("UPDATE spool_request SET finished = ? WHERE rma_id = ? AND "
                               "finished IS NULL"),
                {timeValue(now), requestId}, error) &&
           exec(QStringLiteral("DELETE FROM spool_ticket WHERE rma_id IN (SELECT rma_id FROM "
                               "spool_request WHERE finished < ?)"),
                {before}, error) &&
           exec(QStringLiteral("DELETE FROM spool_request WHERE finished < ?"), {before}, error);
}

bool TicketSpool::ticketsOf(std::int32_t requestId, QList<Ticket>* tickets, QString* error) {
    tickets->clear();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT ordinal, printer, started, confirmed FROM spool_ticket "
                                 "WHERE rma_id = ? ORDER BY ordinal"));
    query.addBindValue(requestId);
    if (!query.exec()) {
        setError(error, query.lastError().text());
        return false;
    }
    while (query.next())
        tickets->append({query.value(0).toInt(), query.value(1).toString(),
                         readTime(query.value(2)), readTime(query.value(3))});
    return true;
}

bool TicketSpool::pending(QList<Entry>* entries, QString* error) {
    entries->clear();
    if (!open_) {
        setError(error, QStringLiteral("the ticket spool is not open"));
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // A request leaves this list only when both finished and marked: one printed but not yet
    // marked still appears, and so does one marked but not printed.
    if (!query.exec(QStringLiteral("SELECT rma_id, queued, order_id, request, spooled, marked, "
                                   "finished FROM spool_request WHERE finished IS NULL OR "
                                   "marked = 0 ORDER BY seq"))) {
        setError(error, query.lastError().text());
        return false;
    }
    while (query.next()) {
        Entry entry;
        entry.requestId = query.value(0).toInt();
        entry.queued = query.value(1).toString();
        entry.orderId = query.value(2).toInt();
        entry.request = query.value(3).toByteArray();
        entry.spooled = readTime(query.value(4));
        entry.marked = query.value(5).toInt() != 0;
        entry.finished = readTime(query.value(6));
        entries->append(entry);
    }
    for (Entry& entry : *entries)
        if (!ticketsOf(entry.requestId, &entry.tickets, error))
            return false;
    return true;
}

bool TicketSpool::load(std::int32_t requestId, QString* error) {
    loaded_ = 0;
    tickets_.clear();
    if (!open_) {
        setError(error, QStringLiteral("the ticket spool is not open"));
        return false;
    }
    if (!ticketsOf(requestId, &tickets_, error))
        return false;
    // Set last, so a failed read leaves 0, at which start() and confirm() refuse to write.
    loaded_ = requestId;
    return true;
}

TicketSpool::State TicketSpool::state(int ordinal) const {
    for (const Ticket& ticket : tickets_)
        if (ticket.ordinal == ordinal)
            return ticket.state();
    return State::NotStarted;
}

bool TicketSpool::start(int ordinal, const QString& printer, const QDateTime& now, bool synced,
                        QString* error) {
    if (loaded_ == 0) {
        setError(error, QStringLiteral("No request is loaded"));
        return false;
    }
    // Has to succeed before the write; otherwise the start would be committed without the sync
    // that was asked for.
    if (synced && !setSynchronous(true, error))
        return false;
    // A confirmed ticket stays confirmed; a start again keeps the first.
    const bool ok = exec(QStringLiteral("INSERT INTO spool_ticket (rma_id, ordinal, printer, "
                                        "started) VALUES (?, ?, ?, ?) ON CONFLICT (rma_id, "
                                        "ordinal) DO UPDATE SET printer = excluded.printer, "
                                        "started = COALESCE(started, excluded.started)"),
                         {loaded_, ordinal, printer, timeValue(now)}, error);
    if (synced) {
        QString ignored;
        setSynchronous(false, &ignored);
    }
    if (!ok)
        return false;
    // Repeats in memory what the upsert did: the printer is replaced, the first start time stays.
    // A confirmed ticket gets these too, but its state tests confirmed first.
    for (Ticket& ticket : tickets_)
        if (ticket.ordinal == ordinal) {
            ticket.printer = printer;
            if (!ticket.started.isValid())
                ticket.started = now;
            return true;
        }
    tickets_.append({ordinal, printer, now, {}});
    return true;
}

// A ticket never started gets a row with started NULL and still counts as confirmed; a second
// confirmation keeps the first time.
bool TicketSpool::confirm(int ordinal, const QDateTime& now, QString* error) {
    if (loaded_ == 0) {
        setError(error, QStringLiteral("No request is loaded"));
        return false;
    }
    if (!exec(QStringLiteral("INSERT INTO spool_ticket (rma_id, ordinal, printer, confirmed) "
                             "VALUES (?, ?, ?, ?) ON CONFLICT (rma_id, ordinal) DO UPDATE SET "
                             "confirmed = COALESCE(confirmed, excluded.confirmed)"),
              {loaded_, ordinal, QStringLiteral(""), timeValue(now)}, error))
        return false;
    for (Ticket& ticket : tickets_)
        if (ticket.ordinal == ordinal) {
            if (!ticket.confirmed.isValid())
                ticket.confirmed = now;
            return true;
        }
    tickets_.append({ordinal, QStringLiteral(""), {}, now});
    return true;
}

} // namespace kestrel::db
