#include "printer/TicketFiles.h"

#include "common/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::print {

namespace {

const QString kPrefix = QStringLiteral(".kestrel-partial-");

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Only the owner reads a ticket (it holds customers' addresses and phone numbers), and its
// bytes are on the disk before its name is.
bool makePrivateAndDurable(const QString& path, QString* error) {
    const int fd = OpenInFolder(path, O_RDONLY, 0, error);
    if (fd < 0)
        return false;
    // Printed by root (kestrelctl test-page) into the service's folder: still the service's.
    HandToFolderOwner(fd, QFileInfo(path).absolutePath());
    const bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok)
        *error = QStringLiteral("cannot finish %1: %2").arg(path, systemError(code));
    return ok;
}

// A file's mode is changed only where it must be: a change is one more write to the disk.
bool makePrivate(const QString& path, QString* error) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
        return false;
    }
    // Printed by root (kestrelctl test-page) into the service's folder: still the service's.
    HandToFolderOwner(fd, QFileInfo(path).absolutePath());
    struct stat info {};
    const bool ok =
        ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    const int code = errno;
    ::close(fd);
    if (!ok)
        *error = QStringLiteral("cannot finish %1: %2").arg(path, systemError(code));
    return ok;
}

// Moves from to to unless to exists; errno EEXIST when it does.
bool moveIfFree(const QString& from, const QString& to) {
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // Nor links (FAT, some network shares): the last resort looks before it moves.
    if (QFileInfo::exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString TemporaryTicketPath(const QString& folder, const QString& suffix) {
    return QDir(folder).filePath(
        QStringLiteral("%1%2-%3%4")
            .arg(kPrefix)
            .arg(::getpid())
            .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 12, 16,
                 QLatin1Char('0'))
            .arg(suffix));
}

bool PrepareTicketFiles(const QStringList& temporaries, QString* error) {
    for (const QString& path : temporaries) {
        if (!makePrivate(path, error))
            return false;
    }
    return true;
}

void SyncTicketFolder(const QString& folder) {
    syncFolder(folder);
}

bool PublishTicketFiles(const QStringList& temporaries, const QString& folder, const QString& stem,
                        const QString& suffix, QStringList* published, QString* error, int* next,
                        bool prepared) {
    published->clear();
    auto dropTemporaries = [&] {
        for (const QString& path : temporaries)
            QFile::remove(path);
    };
    for (const QString& path : temporaries) {
        if (!prepared && !makePrivateAndDurable(path, error)) {
            dropTemporaries();
            return false;
        }
    }
    const QDir dir(folder);
    for (int n = next != nullptr ? std::max(1, *next) : 1; n < 100000; ++n) {
        QStringList names;
        for (qsizetype page = 0; page < temporaries.size(); ++page)
            names.append(dir.filePath(
                QStringLiteral("%1_%2%3%4")
                    .arg(stem)
                    .arg(n)
                    .arg(page == 0 ? QString() : QStringLiteral("-%1").arg(page + 1), suffix)));
        qsizetype moved = 0;
        int code = 0;
        for (; moved < temporaries.size(); ++moved) {
            if (!moveIfFree(temporaries[moved], names[moved])) {
                code = errno;
                break;
            }
        }
        if (moved == temporaries.size()) {
            if (!prepared)
                syncFolder(folder);
            *published = names;
            if (next != nullptr)
                *next = n + 1;
            return true;
        }
        // Pages already moved go back, so that the next number takes them all.
        for (qsizetype back = 0; back < moved; ++back)
            ::rename(native(names[back]).constData(), native(temporaries[back]).constData());
        if (code != EEXIST) {
            *error = QStringLiteral("cannot write \"%1\": %2").arg(names[moved], systemError(code));
            dropTemporaries();
            return false;
        }
    }
    *error = QStringLiteral("no free file name in \"%1\"").arg(folder);
    dropTemporaries();
    return false;
}

QStringList SweepTicketTemporaries(const QString& folder) {
    static const QRegularExpression owner(QStringLiteral("^\\.kestrel-partial-(\\d+)-"));
    QStringList removed;
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QFileInfoList entries =
        QDir(folder).entryInfoList({kPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch m = owner.match(entry.fileName());
        bool ok = false;
        const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
        const bool ownerGone = !ok || pid <= 0 || pid == ::getpid() ||
                               (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        if ((ownerGone || entry.lastModified().toUTC() < hourAgo) &&
            QFile::remove(entry.absoluteFilePath()))
            removed.append(entry.fileName());
    }
    return removed;
}

QStringList SweepUnfinishedTickets(const QList<platform::InstalledPrinter>& printers) {
    QStringList said;
    for (const platform::InstalledPrinter& printer : printers) {
        if (printer.kind != platform::InstalledPrinter::Kind::File || printer.directory.isEmpty())
            continue;
        const QStringList removed = SweepTicketTemporaries(printer.directory);
        if (!removed.isEmpty())
            said.append(QStringLiteral("printer \"%1\": removed %2 unfinished ticket file(s) left "
                                       "by a write that did not finish (%3)")
                            .arg(printer.name)
                            .arg(removed.size())
                            .arg(removed.join(QStringLiteral(", "))));
    }
    return said;
}

} // namespace kestrel::print
