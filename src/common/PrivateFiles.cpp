/*
 * Creates, opens, replaces and renames files and folders with exact modes and a fitting owner.
 * Where a file is made or replaced, its folder is opened first and the name is used relative to
 * that descriptor, so both steps act on the same folder. When the process runs as root, handOver()
 * gives what was made to the owner of the folder above, so that this user can still work with it.
 * Functions with an error argument return false or -1 on failure and put the reason there.
 */
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Lets callers pass a null error when only the result matters to them.
void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Drops the file type bits and pads to four octal digits: 0100664 becomes "0664".
QString modeText(mode_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Closes a descriptor when it goes out of scope.
class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it might belong to another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Fails on anything but a folder. A link to a folder is followed here; callers guard only the last
// name below it.
int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Only root may give files away, and a folder that root owns calls for no change.
void handOver(int fd, int folderFd) {
    if (::geteuid() != 0)
        return;
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0 || folder.st_uid == 0)
        return;
    // Best effort: a file root cannot hand over (a read-only mount) is still written.
    [[maybe_unused]] const int rc = ::fchown(fd, folder.st_uid, folder.st_gid);
}

// O_NOFOLLOW reports a link as ELOOP, whose system text speaks of too many links; this names the
// link and its target instead.
QString refusedLink(const QString& path, int code) {
    if (code != ELOOP)
        return systemError(code);
    const QString target = QFileInfo(path).symLinkTarget();
    return QStringLiteral("%1 is a symbolic link%2; it is not followed")
        .arg(path, target.isEmpty() ? QString() : QStringLiteral(" to ") + target);
}

} // namespace

bool MakePrivateFolder(const QString& path, QString* error) {
    // Without ".." and a trailing slash, each path() in the loop below climbs exactly one folder.
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // The folders to make, the innermost last.
    QStringList missing;
    // For /a/b/c where only /a exists, the list becomes /a/b, /a/b/c, so each parent is made
    // before its child.
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent; without this stop the loop would not end.
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        // EEXIST is no failure: another process may have made the folder since the loop above
        // looked. The check at the end decides.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            setError(
                error,
                QStringLiteral("cannot create the folder %1: %2").arg(folder, systemError(errno)));
            return false;
        }
        // Mode and owner are set through a descriptor opened without following links, so they
        // cannot land on the target of a link put at this name.
        const Descriptor made(
            ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const Descriptor above(openFolder(QFileInfo(folder).path()));
        if (made.get() < 0)
            continue;
        // The umask may have taken bits away, never added them; this only keeps 0700 exact.
        ::fchmod(made.get(), 0700);
        if (above.get() >= 0)
            handOver(made.get(), above.get());
    }
    // A folder that was there from the start is accepted with the mode and owner it has.
    if (!QFileInfo(target).isDir()) {
        setError(error, QStringLiteral("%1 is not a folder").arg(target));
        return false;
    }
    return true;
}

// The caller owns the returned descriptor and must close it.
int OpenInFolder(const QString& path, int flags, mode_t mode, QString* error) {
    const QFileInfo info(path);
    const Descriptor folder(openFolder(info.absolutePath()));
    if (folder.get() < 0) {
        setError(error, QStringLiteral("cannot open the folder %1: %2")
                            .arg(info.absolutePath(), systemError(errno)));
        return -1;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    // O_NONBLOCK keeps the open from waiting for the other end of a named pipe, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int base = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    bool created = false;
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
        // Exclusive first, so that only a file made here is handed over.
        fd = ::openat(folder.get(), name.constData(), base | O_EXCL, mode);
        created = fd >= 0;
        // The name is taken, so it is opened without O_CREAT: if the file vanishes in between,
        // this fails instead of making one that is not handed over. A link at the name gives
        // EEXIST above and ELOOP here, so it is refused.
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(folder.get(), name.constData(), base & ~O_CREAT);
    } else {
        fd = ::openat(folder.get(), name.constData(), base, mode);
        created = fd >= 0 && (flags & O_CREAT) != 0;
    }
    if (fd < 0) {
        const int code = errno;
        setError(error, code == ELOOP ? refusedLink(info.absoluteFilePath(), code)
                                      : QStringLiteral("cannot open %1: %2")
                                            .arg(info.absoluteFilePath(), systemError(code)));
        // Building the message may have changed errno; the caller gets the reason of the failed
        // open back.
        errno = code;
        return -1;
    }
    // Non-blocking only for the open; a regular file ignores it, and nothing else is wanted.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (created)
        handOver(fd, folder.get());
    return fd;
}

// The bytes go to a temporary file that is then renamed over the name, so a reader finds either
// the old contents or the complete new ones. Any failure before the rename leaves the old file as
// it was.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, mode_t mode, bool durable,
                        QString* error) {
    const QFileInfo info(path);
    const Descriptor folder(openFolder(info.absolutePath()));
    if (folder.get() < 0) {
        setError(error, QStringLiteral("cannot open the folder %1: %2")
                            .arg(info.absolutePath(), systemError(errno)));
        return false;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    // It must lie in the same folder, since a rename cannot cross file systems. For agent.ini and
    // process 812 the name is .agent.ini.new-812- and up to 12 hex digits; O_EXCL turns a clash
    // into an error instead of an overwrite.
    const QByteArray temporary =
        '.' + name + ".new-" + QByteArray::number(static_cast<qint64>(::getpid())) + '-' +
        QByteArray::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16);
    const Descriptor file(::openat(folder.get(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        setError(
            error,
            QStringLiteral("cannot write %1: %2").arg(info.absoluteFilePath(), systemError(errno)));
        return false;
    }
    // The file starts as 0600 and gets its final mode before any data is in it; fchmod() is not
    // subject to the umask, as the mode given to openat() is.
    bool ok = ::fchmod(file.get(), mode) == 0;
    handOver(file.get(), folder.get());
    // write() may take only part of the bytes, so the rest is offered again. An interrupted call
    // is repeated, any other failure ends the loop, and empty input leaves an empty file.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n =
            ::write(file.get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // The contents must reach the disk before the rename; otherwise a power cut could leave the
    // new name on an incomplete file.
    if (ok && durable)
        ok = ::fsync(file.get()) == 0;
    // The new name replaces whatever is there, a link included, without looking through it.
    if (ok)
        ok = ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0;
    if (!ok) {
        // Saved before unlinkat(), which may overwrite it.
        const int code = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        setError(
            error,
            QStringLiteral("cannot write %1: %2").arg(info.absoluteFilePath(), systemError(code)));
        return false;
    }
    // The rename is a change to the folder, which needs its own sync to outlast a power cut.
    if (durable)
        ::fsync(folder.get());
    return true;
}

void HandToFolderOwner(int fd, const QString& folder) {
    if (::geteuid() != 0)
        return;
    const Descriptor above(openFolder(folder));
    if (above.get() >= 0)
        handOver(fd, above.get());
}

// Judges only who made a link at the last name: a path that is missing or is no link passes.
// lstat() gives the owner of the link, not of its target.
bool FinalLinkTrusted(const QString& path, QString* error) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    if (st.st_uid == ::geteuid() || st.st_uid == 0)
        return true;
    setError(error, QStringLiteral("%1 is a symbolic link to %2 made by user %3, not by this "
                                   "user or root; it is not followed")
                        .arg(path, QFileInfo(path).symLinkTarget())
                        .arg(st.st_uid));
    return false;
}

// Empty when neither group nor others may write, and also when the path cannot be examined. Mode
// 0664 leaves 020 after the mask, which reads "its group"; 0666 leaves 022, "group and others".
QString WritableByOthers(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 022) == 0)
        return {};
    return QStringLiteral("%1 can be written by %2 (mode %3)")
        .arg(path,
             (st.st_mode & 022) == 022 ? QStringLiteral("group and others")
             : (st.st_mode & 002) != 0 ? QStringLiteral("others")
                                       : QStringLiteral("its group"),
             modeText(st.st_mode));
}

// Both ways refuse a link at the last name and end with mode 0600; the durable one also waits
// until the file is on the disk.
bool MakeFilePrivate(const QString& path, bool durable, QString* error) {
    if (durable) {
        const int fd = OpenInFolder(path, O_RDONLY, 0, error);
        if (fd < 0)
            return false;
        // Printed by root (kestrelctl test-page) into the service's folder: still the service's.
        HandToFolderOwner(fd, QFileInfo(path).absolutePath());
        const bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
        const int code = errno;
        ::close(fd);
        if (!ok)
            setError(error, QStringLiteral("cannot finish %1: %2").arg(path, systemError(code)));
        return ok;
    }
    const int fd = OpenToRead(path, true);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, systemError(errno)));
        return false;
    }
    HandToFolderOwner(fd, QFileInfo(path).absolutePath());
    // A file's mode is changed only where it must be: a change is one more write to the disk.
    struct stat info {};
    // A file already at 0600 is left alone; one at 0640 gets the single fchmod().
    const bool ok =
        ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    const int code = errno;
    ::close(fd);
    if (!ok)
        setError(error, QStringLiteral("cannot finish %1: %2").arg(path, systemError(code)));
    return ok;
}

// Moves a file without replacing one at the new name, trying three ways from the strictest down.
// On false, errno holds the reason, EEXIST when the name is taken.
bool RenameIfFree(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only errors that mean "not supported here" lead on to the next way; others, EEXIST among
    // them, are the final answer.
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
        // Gives the caller the same reason as the two exclusive ways do.
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

// Makes new or renamed entries of the folder last through a power cut. A folder that cannot be
// opened is passed over silently.
void SyncFolder(const QString& folder) {
    const Descriptor fd(openFolder(folder));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Returns -1 with errno set on failure; otherwise the caller must close the descriptor.
// Non-blocking, so that a named pipe opens at once and the caller can then check the file type.
int OpenToRead(const QString& path, bool noFollow) {
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
}

// Leaves the descriptor's own position alone. It may return fewer bytes than asked, 0 at the end
// of the file and -1 on error.
qint64 ReadAt(int fd, char* buffer, qint64 size, qint64 offset) {
    return ::pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
}

bool SetFileMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode) == 0;
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

QString CurrentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    // A user id without an entry in the user database is shown as its number.
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
// user, so only ESRCH counts as gone. The pid must be positive, because kill() takes 0 and
// negative numbers for groups of processes.
bool ProcessGone(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool UsePrivateRuntimeDirectory(const QString& folder, QString* error) {
    // A directory already set by the session is kept, and the folder is then not even created.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!MakePrivateFolder(path, error))
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // MakePrivateFolder() also accepts an existing folder, so a link or another user's folder has
    // to be ruled out here, before the mode is touched.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 is not a folder of this user").arg(path));
        return false;
    }
    // An existing folder may be more open, such as 0755, and is narrowed to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        setError(error, QStringLiteral("cannot make %1 private: %2").arg(path, systemError(errno)));
        return false;
    }
    // Set last, so a failed check leaves the environment unchanged. It holds for the whole process
    // and its later children, so the call must come before anything that reads the variable.
    qputenv("XDG_RUNTIME_DIR", name);
    return true;
}

} // namespace kestrel
