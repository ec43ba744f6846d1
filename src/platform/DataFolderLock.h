#pragma once

#include <QString>

namespace kestrel::platform {

// One agent per data folder: an exclusive lock on agent.lock in the folder, held for the life
// of the process (flock on Linux, LockFileEx on Windows). The system releases it when the
// process ends, also after a crash or a kill, so a stale file never blocks the next start.
class DataFolderLock final {
public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    static QString fileName() { return QStringLiteral("agent.lock"); }

    // Whether an agent holds the folder's lock now, only looked at: a shared lock the agent's
    // exclusive one excludes, given back at once. pid: what the holder wrote, when held.
    enum class Probe { Free, Held, Unknown };
    static Probe probe(const QString& folder, QString* pid);

    // False, with an English reason, when another process holds the lock or the file cannot
    // be opened. The folder must exist. Never opens through a link at the lock file's name.
    bool acquire(const QString& folder, QString* error);
    bool held() const { return fd_ >= 0; }
    // What acquire found under the lock file's name and replaced (a planted link), for the
    // log; empty when nothing.
    const QString& notice() const { return notice_; }
    // The last acquire failed because another process holds the lock (it may end; any other
    // failure is the folder's to correct).
    bool heldElsewhere() const { return heldElsewhere_; }

private:
    int fd_ = -1;
    QString notice_;
    bool heldElsewhere_ = false;
};

} // namespace kestrel::platform
