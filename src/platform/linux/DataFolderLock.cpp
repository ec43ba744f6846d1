#include "platform/linux/DataFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DataFolderLock::acquire(const QString& folder, QString* error) {
    const QString path = QDir(folder).absoluteFilePath(fileName());
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec: a service command started by the agent must not keep the lock alive.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the lock file %1: %2").arg(path, systemError(errno));
        return false;
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            const QString pid = holderOf(fd);
            *error = QStringLiteral("another agent%1 already runs on the data folder %2")
                         .arg(pid.isEmpty() ? QString() : QStringLiteral(" (pid %1)").arg(pid),
                              QDir(folder).absolutePath());
        } else {
            *error = QStringLiteral("cannot lock %1: %2").arg(path, systemError(code));
        }
        ::close(fd);
        return false;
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

} // namespace kestrel::platform
