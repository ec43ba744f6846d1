/*
 * Opens one named Qt SQL connection for SQLite, PostgreSQL or SQL Server, with the dialect to
 * match, and keeps its prepared statements for reuse. open() first closes what was there, then
 * connects, checks a SQLite file before and after, and sets up the claims of an agent session. It
 * reports failure by returning false with the reason in lastError_, whereas preparedQuery() throws
 * DbError. The device and inode noted at opening let sameFileAsOpened() tell later whether the
 * path still leads to the same file.
 */
#include "db/Connection.h"
#include "common/PrivateFiles.h"

#include "db/ClaimSession.h"
#include "db/DbError.h"
#include "db/PostgresDialect.h"
#include "db/ProcedureCatalog.h"
#include "db/SqlServerDialect.h"
#include "db/SqliteDialect.h"
#include "db/SqliteFiles.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>

namespace kestrel::db {

namespace {

// Qt keeps its connections in one registry by name, and adding a name again replaces the earlier
// entry, so each object needs its own. The counter is atomic because objects may be made on
// different threads.
QAtomicInt connectionCounter;

std::unique_ptr<Dialect> makeDialect(Engine engine) {
    switch (engine) {
    case Engine::Sqlite:
        return std::make_unique<SqliteDialect>(ProcedureCatalog::builtIn());
    case Engine::Postgres:
        return std::make_unique<PostgresDialect>();
    case Engine::SqlServer:
        return std::make_unique<SqlServerDialect>();
    }
    return std::make_unique<SqliteDialect>(ProcedureCatalog::builtIn());
}

QString driverName(Engine engine) {
    switch (engine) {
    case Engine::Sqlite:
        return QStringLiteral("QSQLITE");
    case Engine::Postgres:
        return QStringLiteral("QPSQL");
    case Engine::SqlServer:
        return QStringLiteral("QODBC");
    }
    return QStringLiteral("QSQLITE");
}

} // namespace

QString engineName(Engine engine) {
    switch (engine) {
    case Engine::Sqlite:
        return QStringLiteral("sqlite");
    case Engine::Postgres:
        return QStringLiteral("postgresql");
    case Engine::SqlServer:
        return QStringLiteral("sqlserver");
    }
    return {};
}

QString ConnectionParams::describe() const {
    switch (engine) {
    case Engine::Sqlite:
        return QStringLiteral("sqlite:%1").arg(database);
    case Engine::Postgres:
        return QStringLiteral("postgresql://%1@%2:%3/%4 (password %5)")
            .arg(user, host)
            .arg(port)
            .arg(database, password.isEmpty() ? QStringLiteral("none") : QStringLiteral("****"));
    case Engine::SqlServer: {
        // The braced form is tried first because such a value may hold semicolons:
        // PWD={x;y};Port=1 becomes PWD=****;Port=1, where the plain form would stop after the x.
        static const QRegularExpression pwd(
            QStringLiteral("((?:Password|PWD)=)(?:\\{[^}]*\\}?|[^;]*)"),
            QRegularExpression::CaseInsensitiveOption);
        QString masked = odbcConnectionString;
        masked.replace(pwd, QStringLiteral("\\1****"));
        return QStringLiteral("sqlserver:") + masked;
    }
    }
    return {};
}

// Starts with the SQLite dialect so that dialect() has an object to return before the first
// open().
Connection::Connection()
    : name_(QStringLiteral("kestrel-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      dialect_(makeDialect(Engine::Sqlite)) {}

// close() comes first because it drops the prepared queries; Qt warns when a connection is removed
// while queries still use it.
Connection::~Connection() {
    close();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

bool Connection::open(const ConnectionParams& spec) {
    close();
    spec_ = spec;
    dialect_ = makeDialect(spec.engine);
    lastError_.clear();
    lastNativeError_.clear();

    // The entry is made anew on each open, since the engine, and with it the driver, may differ
    // from the last time.
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(spec.engine), name_);
    if (!db.isValid()) {
        lastError_ = QStringLiteral("The %1 driver is not available").arg(driverName(spec.engine));
        return false;
    }
    const int timeout = spec.connectTimeoutSecs > 0 ? spec.connectTimeoutSecs : 3;

    switch (spec.engine) {
    case Engine::Sqlite: {
        // Creating the file is set-up's job; a missing file here is a fault, not a new database.
        const QFileInfo info(spec.database);
        if (!info.exists() || !info.isFile()) {
            lastError_ =
                QStringLiteral("SQLite database file %1 does not exist").arg(spec.database);
            return false;
        }
        QString why;
        // A link another user planted under the database's name would have it written elsewhere.
        if (!FinalLinkTrusted(spec.database, &why)) {
            lastError_ = QStringLiteral("SQLite database file %1: %2").arg(spec.database, why);
            return false;
        }
        // Noted before the driver opens the path, so a file swapped in meanwhile shows up as
        // another device or inode in the check after opening.
        if (!SqliteFileIdentity(spec.database, &fileDevice_, &fileInode_, &why)) {
            lastError_ = QStringLiteral("SQLite database file %1: %2").arg(spec.database, why);
            return false;
        }
        db.setDatabaseName(spec.database);
        // The connect timeout doubles as the wait for a locked file, in milliseconds here: 3
        // seconds give 3000.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout * 1000));
        break;
    }
    case Engine::Postgres:
        db.setHostName(spec.host);
        db.setPort(spec.port);
        db.setDatabaseName(spec.database);
        db.setUserName(spec.user);
        db.setPassword(spec.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(timeout));
        break;
    case Engine::SqlServer:
        db.setDatabaseName(spec.odbcConnectionString);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
        break;
    }

    if (!db.open()) {
        lastError_ = db.lastError().text();
        lastNativeError_ = db.lastError().nativeErrorCode();
        db.close();
        return false;
    }

    // Opening a locked or damaged SQLite file succeeds; the first read tells.
    if (spec.engine == Engine::Sqlite) {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next()) {
            lastError_ = probe.lastError().text();
            probe.finish();
            db.close();
            return false;
        }
        probe.finish();
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Set ahead of the checks below: sameFileAsOpened() answers true without looking while
        // open_ is false.
        open_ = true;
        // In WAL mode NORMAL does not sync the log at each commit, so a power cut can lose the
        // latest ones. That is faster, and SyncedCommits goes back to FULL for a stretch of work.
        if (lazyCommits_ && !setSynchronous("NORMAL")) {
            lastError_ = QStringLiteral("cannot set the commits' durability: %1").arg(lastError_);
            close();
            return false;
        }
        // Replaced while it was being opened: which one SQLite holds is unknown.
        QString why;
        if (!sameFileAsOpened(&why)) {
            lastError_ = why;
            close();
            return false;
        }
    }
    QString claimError;
    // Comes after the file checks because on SQLite it may add columns and tables to the database.
    if (spec.agentSession && !StartClaimSession(db, spec, &claimError)) {
        lastError_ =
            QStringLiteral("Cannot set up the claims of this connection: %1").arg(claimError);
        db.close();
        return false;
    }
    open_ = true;
    return true;
}

bool Connection::setSynchronous(const char* level) {
    QSqlQuery pragma(database());
    if (pragma.exec(QStringLiteral("PRAGMA synchronous = %1").arg(QLatin1String(level))))
        return true;
    lastError_ = pragma.lastError().text();
    return false;
}

// Raises the level for the lifetime of this object. It has to be made outside a transaction, as
// SQLite refuses to change the level inside one. switched_ records whether the change took, so the
// destructor lowers only what was raised here.
Connection::SyncedCommits::SyncedCommits(Connection& connection) : connection_(connection) {
    if (connection_.lazyCommits_ && connection_.open_ && connection_.spec_.engine == Engine::Sqlite)
        switched_ = connection_.setSynchronous("FULL");
}

Connection::SyncedCommits::~SyncedCommits() {
    if (switched_ && connection_.open_)
        connection_.setSynchronous("NORMAL");
}

bool Connection::sameFileAsOpened(QString* why) const {
    // A closed connection or a server engine has no file to compare and counts as unchanged.
    if (!open_ || spec_.engine != Engine::Sqlite)
        return true;
    quint64 device = 0;
    quint64 inode = 0;
    QString error;
    if (!SqliteFileIdentity(spec_.database, &device, &inode, &error)) {
        *why = QStringLiteral("the database file %1 is gone: %2").arg(spec_.database, error);
        return false;
    }
    // Both numbers are needed, because an inode number is unique only within its device.
    if (device != fileDevice_ || inode != fileInode_) {
        *why =
            QStringLiteral("the database file %1 was replaced by another file").arg(spec_.database);
        return false;
    }
    if (!SqliteSideFilesInPlace(spec_.database, why))
        return false;
    // Written over in place: the pages SQLite has cached would still answer.
    return SqliteHeaderIntact(spec_.database, fileDevice_, fileInode_, why);
}

// Copies pages from SQLite's write-ahead log into the database file. PASSIVE waits for no reader
// or writer; what cannot be copied now stays in the log for a later call, so the outcome is not
// reported.
void Connection::checkpointIdle() {
    if (!open_ || spec_.engine != Engine::Sqlite)
        return;
    // Costs nothing when the log holds nothing new.
    QSqlQuery query(database());
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    query.finish();
}

void Connection::close() {
    // The kept queries refer to the connection and so go before it is closed.
    clearPreparedQueries();
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        QString why;
        // SQLite normally checkpoints the log when the last connection closes. With the side files
        // no longer in place, the handle goes through SqliteCloseWithoutCheckpoint() first.
        if (db.isOpen() && open_ && spec_.engine == Engine::Sqlite &&
            !SqliteSideFilesInPlace(spec_.database, &why))
            SqliteCloseWithoutCheckpoint(db);
        if (db.isOpen())
            db.close();
    }
    open_ = false;
}

bool Connection::isOpen() const {
    return open_ && QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

const Dialect& Connection::dialect() const {
    return *dialect_;
}

// Passing false keeps Qt from opening a closed connection again as a side effect of looking it up.
QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(name_, false);
}

std::shared_ptr<QSqlQuery> Connection::preparedQuery(const QString& sql) {
    // The statements a program runs are few and fixed; a runaway set of texts starts afresh.
    constexpr qsizetype MaxPrepared = 128;
    const auto found = prepared_.constFind(sql);
    if (found != prepared_.cend())
        return found.value();
    // With 128 texts kept, the next new one empties the store before it is prepared. A caller
    // still holding its shared pointer keeps that statement alive.
    if (prepared_.size() >= MaxPrepared)
        clearPreparedQueries();
    auto query = std::make_shared<QSqlQuery>(database());
    // Rows can be read once, from first to last, which spares the driver from caching them;
    // Command copies them out in that order.
    query->setForwardOnly(true);
    // A text that fails to prepare throws before it is stored, so a later call tries it again.
    if (!query->prepare(sql))
        throw DbError(query->lastError().text());
    prepared_.insert(sql, query);
    return query;
}

// Removes just the store's own reference; a Command in the middle of a run still holds the
// statement until it returns.
void Connection::forgetPreparedQuery(const QString& sql) {
    prepared_.remove(sql);
}

void Connection::clearPreparedQueries() {
    prepared_.clear();
}

} // namespace kestrel::db
