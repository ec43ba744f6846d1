#include "platform/DataFolderLock.h"

#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::platform {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The holder's pid as it wrote it, for the message; empty when unknown.
QString holderOf(int fd) {
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return {};
    bool ok = false;
    const long pid = QByteArray(buffer, static_cast<qsizetype>(n)).trimmed().toLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}

} // namespace

DataFolderLock::Probe DataFolderLock::probe(const QString& folder, QString* pid) {
    const QString path = QDir(folder).absoluteFilePath(fileName());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Probe::Unknown;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held)
        ::flock(fd, LOCK_UN);
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    if (!held)
        return Probe::Free;
    *pid = n > 0 ? QString::fromLatin1(buffer).trimmed() : QString();
    return Probe::Held;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DataFolderLock::acquire(const QString& folder, QString* error) {
    const QString shown = QDir(folder).absolutePath();
    const QString path = QDir(folder).absoluteFilePath(fileName());
    const QByteArray name = QFile::encodeName(fileName());
    notice_.clear();
    heldElsewhere_ = false;
    const int dirFd =
        ::open(QFile::encodeName(shown).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *error =
            QStringLiteral("cannot open the data folder %1: %2").arg(shown, systemError(errno));
        return false;
    }
    struct DirCloser {
        int fd;
        ~DirCloser() { ::close(fd); }
    } dirCloser{dirFd};
    // Replacing the name races only with another agent starting on the same folder at the same
    // moment: whoever's file is not under the name once locked tries again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Nothing the agent makes: a link planted to have the agent (perhaps root) write
        // elsewhere, a pipe, a second name of another file. Removing the name touches nothing it
        // points to, and refusing would let whoever can write the folder stop the printing.
        struct stat there {};
        if (::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!S_ISREG(there.st_mode) || there.st_nlink > 1)) {
            const QString what =
                S_ISLNK(there.st_mode)
                    ? QStringLiteral("a symbolic link to %1").arg(QFileInfo(path).symLinkTarget())
                : S_ISREG(there.st_mode) ? QStringLiteral("a second name of another file")
                : S_ISDIR(there.st_mode) ? QStringLiteral("a folder")
                                         : QStringLiteral("not a regular file");
            if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT) {
                const QString why = systemError(errno);
                *error = QStringLiteral("the lock file %1 is %2 and cannot be replaced: %3; remove "
                                        "it, and check who can write %4")
                             .arg(path, what, why, shown);
                return false;
            }
            notice_ = QStringLiteral("the lock file %1 was %2, which no agent makes: replaced it "
                                     "by a lock file of its own without opening it; check who "
                                     "can write %3")
                          .arg(path, what, shown);
        }
        // Close-on-exec: a service command started by the agent must not keep the lock alive.
        QString why;
        int fd = OpenInFolder(path, O_RDWR | O_CREAT, 0644, &why);
        if (fd < 0 && errno == EACCES)
            fd = OpenInFolder(path, O_RDONLY, 0, &why);
        if (fd < 0 && errno == ELOOP)
            continue;
        if (fd < 0) {
            *error = QStringLiteral("cannot open the lock file %1: %2").arg(path, why);
            return false;
        }
        int rc = 0;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int code = errno;
            if (code == EWOULDBLOCK) {
                heldElsewhere_ = true;
                const QString pid = holderOf(fd);
                *error = QStringLiteral("another agent%1 already runs on the data folder %2")
                             .arg(pid.isEmpty() ? QString() : QStringLiteral(" (pid %1)").arg(pid),
                                  shown);
            } else {
                *error = QStringLiteral("cannot lock %1: %2").arg(path, systemError(code));
            }
            ::close(fd);
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1 ||
            ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            ::close(fd);
            continue;
        }
        // Only for the message a second agent gives; the lock itself is what counts.
        const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t n =
                ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
        }
        fd_ = fd;
        return true;
    }
    *error = QStringLiteral("the lock file %1 keeps being replaced; check who can write %2")
                 .arg(path, shown);
    return false;
}

} // namespace kestrel::platform
