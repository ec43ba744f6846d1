#pragma once

#include "db/ConnectionParams.h"
#include "db/Dialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

namespace kestrel::db {

// The single database connection of the process (the data module's ADOConnection).
// open() never throws and gives up within a few seconds.
class Connection final {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Closes any open connection, then opens the given one; false on any failure.
    bool open(const ConnectionParams& spec);
    void close();
    bool isOpen() const;
    // For SQLite: false, with an English reason, when the file at the configured path is no
    // longer the one that was opened (deleted, replaced: another device or inode) or no longer
    // reads as an SQLite database, or when its write-ahead log or shared-memory index was
    // deleted or replaced. SQLite itself would go on reading the unlinked files or its cached
    // pages. Always true for the server engines. Closing then leaves the files at those names
    // as they are.
    bool sameFileAsOpened(QString* why) const;

    // SQLite: writes what the write-ahead log holds into the database file, waiting for no
    // one; for the agent between requests, so that a log deleted while it idles takes nothing
    // with it. Nothing for the server engines.
    void checkpointIdle();

    const ConnectionParams& spec() const { return spec_; }

    // SQLite only: commits are written to the write-ahead log at once, so the agent's end at
    // any moment (kill, crash, watchdog) keeps every one, but are synced to the disk only
    // inside a SyncedCommits, or with a later synced commit (the log is written in order, so
    // a power loss keeps a prefix of the commits, never a later one without an earlier one).
    // Set before open(); kestrelctl and the tests keep every commit synced.
    void setLazyCommits(bool lazy) { lazyCommits_ = lazy; }
    bool lazyCommits() const { return lazyCommits_; }

    // The commits made while one lives are synced before they return.
    class SyncedCommits final {
    public:
        explicit SyncedCommits(Connection& connection);
        ~SyncedCommits();
        SyncedCommits(const SyncedCommits&) = delete;
        SyncedCommits& operator=(const SyncedCommits&) = delete;

    private:
        Connection& connection_;
        bool switched_ = false;
    };
    // English text of the last failure, for the log.
    const QString& lastError() const { return lastError_; }
    // The driver's own error number(s) of the last failed open ("18456" for a refused SQL
    // Server login); empty when it gave none.
    const QString& lastNativeError() const { return lastNativeError_; }

    // Valid while open (and after a failed open, for the engine last tried).
    const Dialect& dialect() const;
    QSqlDatabase database() const;

    // A prepared statement for this text, kept for the next command with the same text:
    // preparing costs a round trip on PostgreSQL. Raises DbError when it does not prepare.
    std::shared_ptr<QSqlQuery> preparedQuery(const QString& sql);
    // Drops a kept statement (after a failure) or all of them (the schema may change).
    void forgetPreparedQuery(const QString& sql);
    void clearPreparedQueries();

private:
    bool setSynchronous(const char* level);

    QString name_;
    ConnectionParams spec_;
    std::unique_ptr<Dialect> dialect_;
    QString lastError_;
    QString lastNativeError_;
    bool open_ = false;
    bool lazyCommits_ = false;
    // The SQLite file's identity when it was opened.
    quint64 fileDevice_ = 0;
    quint64 fileInode_ = 0;
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared_;
};

} // namespace kestrel::db
