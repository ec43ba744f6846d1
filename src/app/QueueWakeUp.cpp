#include "app/QueueWakeUp.h"

#include "common/Log.h"
#include "db/InsertNotice.h"
#include "db/TDM.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace kestrel {

namespace {

// Changes committed by other connections; a connection's own commits leave it as it is.
qint64 dataVersion(QSqlDatabase db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    const qint64 version = query.value(0).toLongLong();
    query.finish();
    return version;
}

} // namespace

QueueWakeUp::QueueWakeUp(db::TDM& dm, const Log& log, std::function<void()> wake, QObject* parent)
    : QObject(parent), dm_(dm), log_(log), wake_(std::move(wake)) {}

QueueWakeUp::~QueueWakeUp() = default;

void QueueWakeUp::cannot(const QString& what) {
    // A reconnection meets the same trouble again; once is enough.
    if (what == lastTrouble_)
        return;
    lastTrouble_ = what;
    log_.write(what + QStringLiteral("; new requests are found by polling every 3 s"));
}

void QueueWakeUp::attach() {
    switch (dm_.ADOConnection.spec().engine) {
    case db::Engine::Postgres:
        attachPostgres();
        break;
    case db::Engine::Sqlite:
        attachSqlite();
        break;
    case db::Engine::SqlServer:
        break;
    }
}

void QueueWakeUp::attachPostgres() {
    QSqlDatabase db = dm_.ADOConnection.database();
    QString error;
    if (!db::EnsureInsertNotice(db, db::Engine::Postgres, &error))
        cannot(QStringLiteral("the queue's insert notice cannot be added: %1").arg(error));
    // Each connection has a driver of its own; listening ends with it.
    QSqlDriver* driver = db.driver();
    if (driver == nullptr || !driver->subscribeToNotification(db::InsertNoticeChannel())) {
        cannot(
            QStringLiteral("cannot listen for queued requests: %1")
                .arg(driver == nullptr ? QStringLiteral("no driver") : driver->lastError().text()));
        return;
    }
    connect(driver, &QSqlDriver::notification, this, &QueueWakeUp::onNotice, Qt::UniqueConnection);
    if (!announced_) {
        announced_ = true;
        log_.write(QStringLiteral("listening for queued requests on channel %1")
                       .arg(db::InsertNoticeChannel()));
    }
}

void QueueWakeUp::onNotice() {
    wake_();
}

void QueueWakeUp::attachSqlite() {
    const QString file = QFileInfo(dm_.ADOConnection.spec().database).absoluteFilePath();
    const QStringList wanted{file, file + QStringLiteral("-wal"), QFileInfo(file).absolutePath()};
    if (!watcher_ || watched_ != wanted) {
        watcher_ = std::make_unique<QFileSystemWatcher>();
        watched_ = wanted;
        connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, &QueueWakeUp::onFileEvent);
        // The log appears, or is replaced, beside the database.
        connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this,
                &QueueWakeUp::onFileEvent);
    }
    watchMissing();
    lastVersion_ = dataVersion(dm_.ADOConnection.database());
    if (!watcher_->files().contains(file)) {
        cannot(QStringLiteral("cannot watch the database file %1 for queued requests").arg(file));
        return;
    }
    if (!announced_) {
        announced_ = true;
        log_.write(
            QStringLiteral("watching %1 and its write-ahead log for queued requests").arg(file));
    }
}

void QueueWakeUp::watchMissing() {
    if (!watcher_)
        return;
    const QStringList have = watcher_->files() + watcher_->directories();
    for (const QString& path : watched_)
        if (!have.contains(path) && QFileInfo::exists(path))
            watcher_->addPath(path);
}

void QueueWakeUp::onFileEvent() {
    // A file replaced or made anew is no longer watched.
    watchMissing();
    if (checkPosted_)
        return;
    checkPosted_ = true;
    QTimer::singleShot(0, this, &QueueWakeUp::checkFile);
}

void QueueWakeUp::checkFile() {
    checkPosted_ = false;
    if (!dm_.ADOConnection.isOpen())
        return;
    const qint64 version = dataVersion(dm_.ADOConnection.database());
    // Unknown counts as a change: one step too many costs little.
    if (version >= 0 && version == lastVersion_)
        return;
    lastVersion_ = version;
    wake_();
}

} // namespace kestrel
