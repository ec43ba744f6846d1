#include "db/Connection.h"
#include "common/PrivateFiles.h"

#include "db/ClaimSession.h"
#include "db/DbError.h"
#include "db/PostgresDialect.h"
#include "db/ProcedureCatalog.h"
#include "db/SqlServerDialect.h"
#include "db/SqliteDialect.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::db {

namespace {

// Device and inode of a path; false when it cannot be looked at.
bool fileIdentity(const QString& path, quint64* device, quint64* inode, QString* why) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    *device = static_cast<quint64>(st.st_dev);
    *inode = static_cast<quint64>(st.st_ino);
    return true;
}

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

// A descriptor this process already has open on the file with this identity (SQLite's), or
// -1. Looked up rather than opened: see sameFileAsOpened.
int descriptorOf(quint64 device, quint64 inode) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == ::dirfd(fds))
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<quint64>(st.st_dev) == device && static_cast<quint64>(st.st_ino) == inode) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// SQLite's write-ahead log and its index for the database at path, as the names SQLite holds
// them open under: false, with why, when the file at such a name is gone or another one. A
// connection that went on with the ones it holds would not see what others write in the new
// ones, and its checkpoint would write its old pages over theirs.
bool sideFilesInPlace(const QString& database, QString* why) {
    const QString canonical = QFileInfo(database).canonicalFilePath();
    if (canonical.isEmpty())
        return true;
    const QString wal = canonical + QStringLiteral("-wal");
    const QString shm = canonical + QStringLiteral("-shm");
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return true;
    bool inPlace = true;
    while (const dirent* entry = ::readdir(fds)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == ::dirfd(fds))
            continue;
        char target[4096];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/").append(entry->d_name).constData(),
                                     target, sizeof target - 1);
        if (n <= 0)
            continue;
        QString name = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(n)));
        if (name.endsWith(QLatin1String(" (deleted)")))
            name.chop(10);
        if (name != wal && name != shm)
            continue;
        const QString what =
            name == wal ? QStringLiteral("write-ahead log") : QStringLiteral("shared-memory index");
        struct stat held = {};
        struct stat atName = {};
        if (::fstat(fd, &held) != 0)
            continue;
        if (::stat(QFile::encodeName(name).constData(), &atName) != 0) {
            *why = QStringLiteral("the database's %1 %2 is gone").arg(what, name);
            inPlace = false;
            break;
        }
        if (held.st_dev != atName.st_dev || held.st_ino != atName.st_ino) {
            *why =
                QStringLiteral("the database's %1 %2 was replaced by another file").arg(what, name);
            inPlace = false;
            break;
        }
    }
    ::closedir(fds);
    return inPlace;
}

// Closing must then leave the files at those names alone: no checkpoint of the old log into
// the database, no removal of the new ones.
void closeWithoutCheckpoint(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    if (connection != nullptr)
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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

Connection::Connection()
    : name_(QStringLiteral("kestrel-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      dialect_(makeDialect(Engine::Sqlite)) {}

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
        if (!fileIdentity(spec.database, &fileDevice_, &fileInode_, &why)) {
            lastError_ = QStringLiteral("SQLite database file %1: %2").arg(spec.database, why);
            return false;
        }
        db.setDatabaseName(spec.database);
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
        open_ = true;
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

Connection::SyncedCommits::SyncedCommits(Connection& connection) : connection_(connection) {
    if (connection_.lazyCommits_ && connection_.open_ && connection_.spec_.engine == Engine::Sqlite)
        switched_ = connection_.setSynchronous("FULL");
}

Connection::SyncedCommits::~SyncedCommits() {
    if (switched_ && connection_.open_)
        connection_.setSynchronous("NORMAL");
}

bool Connection::sameFileAsOpened(QString* why) const {
    if (!open_ || spec_.engine != Engine::Sqlite)
        return true;
    quint64 device = 0;
    quint64 inode = 0;
    QString error;
    if (!fileIdentity(spec_.database, &device, &inode, &error)) {
        *why = QStringLiteral("the database file %1 is gone: %2").arg(spec_.database, error);
        return false;
    }
    if (device != fileDevice_ || inode != fileInode_) {
        *why =
            QStringLiteral("the database file %1 was replaced by another file").arg(spec_.database);
        return false;
    }
    if (!sideFilesInPlace(spec_.database, why))
        return false;
    // Written over in place: the pages SQLite has cached would still answer. The header is
    // read through SQLite's own descriptor: opening and closing one of ours would drop the
    // process's POSIX locks on the file, SQLite's included.
    const int fd = descriptorOf(fileDevice_, fileInode_);
    if (fd < 0)
        return true;
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char header[16] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n < 0) {
        *why = QStringLiteral("the database file %1 cannot be read: %2")
                   .arg(spec_.database, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // An empty file is an empty database to SQLite; the test query tells whether it will do.
    if (n != 0 && (n != static_cast<ssize_t>(sizeof header) ||
                   std::memcmp(header, magic, sizeof header) != 0)) {
        *why = QStringLiteral("the database file %1 is no longer an SQLite database")
                   .arg(spec_.database);
        return false;
    }
    return true;
}

void Connection::checkpointIdle() {
    if (!open_ || spec_.engine != Engine::Sqlite)
        return;
    // Costs nothing when the log holds nothing new.
    QSqlQuery query(database());
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    query.finish();
}

void Connection::close() {
    clearPreparedQueries();
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        QString why;
        if (db.isOpen() && open_ && spec_.engine == Engine::Sqlite &&
            !sideFilesInPlace(spec_.database, &why))
            closeWithoutCheckpoint(db);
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

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(name_, false);
}

std::shared_ptr<QSqlQuery> Connection::preparedQuery(const QString& sql) {
    // The statements a program runs are few and fixed; a runaway set of texts starts afresh.
    constexpr qsizetype MaxPrepared = 128;
    const auto found = prepared_.constFind(sql);
    if (found != prepared_.cend())
        return found.value();
    if (prepared_.size() >= MaxPrepared)
        clearPreparedQueries();
    auto query = std::make_shared<QSqlQuery>(database());
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw DbError(query->lastError().text());
    prepared_.insert(sql, query);
    return query;
}

void Connection::forgetPreparedQuery(const QString& sql) {
    prepared_.remove(sql);
}

void Connection::clearPreparedQueries() {
    prepared_.clear();
}

} // namespace kestrel::db
