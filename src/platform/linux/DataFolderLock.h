#pragma once

#include <QString>

namespace kestrel::platform {

// One agent per data folder: an exclusive lock on agent.lock in the folder, held for the life
// of the process. The kernel releases it when the process ends, also after a crash or a kill,
// so a stale file never blocks the next start.
class DataFolderLock final {
public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    static QString fileName() { return QStringLiteral("agent.lock"); }

    // False, with an English reason, when another process holds the lock or the file cannot
    // be opened. The folder must exist.
    bool acquire(const QString& folder, QString* error);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace kestrel::platform
