#include "app/QueueWakeUp.h"

#include "common/Log.h"
#include "db/InsertNotice.h"
#include "db/InsertNoticeListener.h"
#include "db/TDM.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <iterator>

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
    : QObject(parent), dm_(dm), log_(log), wake_(std::move(wake)) {
    checkTimer_.setSingleShot(true);
    checkTimer_.setTimerType(Qt::PreciseTimer);
    connect(&checkTimer_, &QTimer::timeout, this, &QueueWakeUp::checkFile);
    reopenTimer_.setSingleShot(true);
    connect(&reopenTimer_, &QTimer::timeout, this, &QueueWakeUp::reopenListener);
}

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
    QString error;
    if (!db::EnsureInsertNotice(dm_.ADOConnection.database(), db::Engine::Postgres, &error))
        cannot(QStringLiteral("the queue's insert notice cannot be added: %1").arg(error));
    if (!listener_) {
        listener_ = std::make_unique<db::InsertNoticeListener>();
        connect(listener_.get(), &db::InsertNoticeListener::noticed, this, [this] { wake_(); });
        connect(listener_.get(), &db::InsertNoticeListener::lost, this, &QueueWakeUp::listenerLost);
    }
    // Anew with every connection of the agent's: a server that went away took it along.
    reopenTimer_.stop();
    if (!listener_->listen(dm_.ADOConnection.spec(), &error)) {
        cannot(QStringLiteral("cannot listen for queued requests: %1").arg(error));
        return;
    }
    if (fellBack_)
        listeningAgain();
    if (!announced_) {
        announced_ = true;
        log_.write(QStringLiteral("listening for queued requests on channel %1")
                       .arg(db::InsertNoticeChannel()));
    }
}

void QueueWakeUp::listenerLost(const QString& why) {
    if (!fellBack_) {
        fellBack_ = true;
        log_.write(QStringLiteral("wake-ups fell back to polling every 3 s: the connection "
                                  "listening for queued requests ended (%1); reopening it")
                       .arg(why));
    }
    reopenMs_ = FirstReopenMs;
    reopenTimer_.start(reopenMs_);
}

void QueueWakeUp::reopenListener() {
    // The agent's own connection away: its reconnection listens anew.
    if (!listener_ || !dm_.ADOConnection.isOpen())
        return;
    QString error;
    if (!listener_->listen(dm_.ADOConnection.spec(), &error)) {
        reopenMs_ = std::min(reopenMs_ * 2, LastReopenMs);
        reopenTimer_.start(reopenMs_);
        return;
    }
    listeningAgain();
}

void QueueWakeUp::listeningAgain() {
    fellBack_ = false;
    reopenMs_ = FirstReopenMs;
    log_.write(QStringLiteral("wake-ups are back: listening again for queued requests on "
                              "channel %1")
                   .arg(db::InsertNoticeChannel()));
    // What was queued while no one listened.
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
    recheck_ = 0;
    if (!checkTimer_.isActive())
        checkTimer_.start(RecheckMs[0]);
}

void QueueWakeUp::checkFile() {
    if (!dm_.ADOConnection.isOpen())
        return;
    // The database, its log or its index deleted or replaced: the step reconnects at once.
    QString replaced;
    if (!dm_.ADOConnection.sameFileAsOpened(&replaced)) {
        wake_();
        return;
    }
    const qint64 version = dataVersion(dm_.ADOConnection.database());
    // Unknown counts as a change: one step too many costs little.
    if (version >= 0 && version == lastVersion_) {
        // The log is written before the commit shows (in the shared memory, which no watch
        // sees): look again a little later, a few times.
        if (++recheck_ < static_cast<int>(std::size(RecheckMs)))
            checkTimer_.start(RecheckMs[recheck_]);
        return;
    }
    lastVersion_ = version;
    wake_();
}

} // namespace kestrel
