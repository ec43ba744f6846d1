#include "db/SqliteFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::db {

namespace {

// A descriptor this process already has open on the file with this identity (SQLite's), or
// -1. Looked up rather than opened: see SqliteHeaderIntact.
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

} // namespace

// Device and inode of a path; false when it cannot be looked at.
bool SqliteFileIdentity(const QString& path, quint64* device, quint64* inode, QString* why) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    *device = static_cast<quint64>(st.st_dev);
    *inode = static_cast<quint64>(st.st_ino);
    return true;
}

// SQLite's write-ahead log and its index for the database at path, as the names SQLite holds
// them open under: false, with why, when the file at such a name is gone or another one. A
// connection that went on with the ones it holds would not see what others write in the new
// ones, and its checkpoint would write its old pages over theirs.
bool SqliteSideFilesInPlace(const QString& database, QString* why) {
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
void SqliteCloseWithoutCheckpoint(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    if (connection != nullptr)
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool SqliteHeaderIntact(const QString& database, quint64 device, quint64 inode, QString* why) {
    // Read through SQLite's own descriptor: opening and closing one of ours would drop the
    // process's POSIX locks on the file, SQLite's included.
    const int fd = descriptorOf(device, inode);
    if (fd < 0)
        return true;
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char header[16] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n < 0) {
        *why = QStringLiteral("the database file %1 cannot be read: %2")
                   .arg(database, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // An empty file is an empty database to SQLite; the test query tells whether it will do.
    if (n != 0 && (n != static_cast<ssize_t>(sizeof header) ||
                   std::memcmp(header, magic, sizeof header) != 0)) {
        *why = QStringLiteral("the database file %1 is no longer an SQLite database").arg(database);
        return false;
    }
    return true;
}

} // namespace kestrel::db
