#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrel {

class Log;

namespace db {
class InsertNoticeListener;
class TDM;
} // namespace db

// Tells the agent at once that a request may have been queued, so that it need not wait for
// its next poll: on PostgreSQL it listens for the queue's insert notices (on a connection of
// its own), on SQLite it watches the database file and its write-ahead log and asks the
// connection whether another one wrote (its own writes do not count). Polling stays as it is:
// a notice lost costs one period.
class QueueWakeUp final : public QObject {
    Q_OBJECT

public:
    QueueWakeUp(db::TDM& dm, const Log& log, std::function<void()> wake, QObject* parent = nullptr);
    ~QueueWakeUp() override;

    // After every successful connection: listens on that connection. Says in the log, once,
    // when it cannot, and leaves the finding to polling.
    void attach();

private:
    void attachPostgres();
    void attachSqlite();
    void onFileEvent();
    // Once for a burst of file events, and again while the change does not show yet.
    void checkFile();
    void watchMissing();
    void cannot(const QString& what);
    // The listening connection ended while the agent's own lives: reopened with a growing
    // pause, said once when wake-ups fall back to polling and once when they are back.
    void listenerLost(const QString& why);
    void reopenListener();
    void listeningAgain();

    db::TDM& dm_;
    const Log& log_;
    std::function<void()> wake_;
    std::unique_ptr<db::InsertNoticeListener> listener_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    QStringList watched_;
    qint64 lastVersion_ = -1;
    QTimer checkTimer_;
    static constexpr int RecheckMs[] = {1, 5, 20, 100};
    int recheck_ = 0;
    QString lastTrouble_;
    bool announced_ = false;
    QTimer reopenTimer_;
    static constexpr int FirstReopenMs = 1000;
    static constexpr int LastReopenMs = 30000;
    int reopenMs_ = FirstReopenMs;
    bool fellBack_ = false;
};

} // namespace kestrel
