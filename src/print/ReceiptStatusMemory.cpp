/*
 * Remembers by printer address whether a receipt printer answers status requests. Addresses that
 * have answered are kept in a JSON file and last across restarts, while silent ones are held in
 * memory with the time they were noted. load() fills the first set, known() consults both before a
 * ticket or probe, and learn() updates them from an outcome and saves when a new address answers.
 * mutex_ guards both collections, and file writing goes through a temporary that replaces the old
 * file.
 */
#include "print/ReceiptStatusMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::print {

namespace {

// load() and save() share this key; a file stored under another key would load as holding no
// addresses.
const QString kKey = QStringLiteral("answerStatus");

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Written whole under a temporary name and renamed over the old file, 0600: the final name is
// never followed, so a symlink planted there is replaced, not written through.
bool WriteWithoutFollowing(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    // The temporary sits in the same folder as the target, so the rename stays within one file
    // system and replaces the old file in one step.
    const QByteArray temporary = "." + name + ".new";
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *error = QStringLiteral("cannot open the folder %1: %2")
                     .arg(info.absolutePath(), systemError(errno));
        return false;
    }
    ::unlinkat(dir, temporary.constData(), 0);
    // O_EXCL refuses an existing name, which is why any leftover temporary is unlinked just
    // before.
    const int fd = ::openat(dir, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    int code = ok ? 0 : errno;
    // write() may take only part of the bytes, so the loop goes on from done; an interrupted call
    // is repeated, and a call that takes nothing ends the loop as a failure.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        code = ok ? 0 : errno;
        done += ok ? n : 0;
    }
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at incomplete contents. The error number is saved at once because the later close and unlink
    // may change errno.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    if (fd >= 0)
        ::close(fd);
    if (ok && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlinkat(dir, temporary.constData(), 0);
        *error = QStringLiteral("cannot write %1: %2").arg(path, systemError(code));
    }
    ::close(dir);
    return ok;
}

// Monotonic time, so setting the system clock neither shortens nor stretches the silent period.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ReceiptStatusMemory::ReceiptStatusMemory(QString file) : file_(std::move(file)), nowMs_(steadyMs) {}

QString ReceiptStatusMemory::fileIn(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("receipt-printers.json"));
}

// An empty path or an absent file counts as nothing learned yet and succeeds. Any other open
// failure, including a symlink at the final name, or contents that are not a JSON object return
// false and leave the set untouched.
bool ReceiptStatusMemory::load(QString* error) {
    if (file_.isEmpty())
        return true;
    const int fd = ::open(QFile::encodeName(file_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("cannot read %1: %2").arg(file_, systemError(errno));
        return false;
    }
    // The QFile owns the descriptor from here and closes it on every return path.
    QFile in;
    in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QByteArray bytes = in.read(1 << 20);
    QJsonParseError parsed{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !json.isObject()) {
        *error =
            QStringLiteral("%1 is not what the agent writes: %2").arg(file_, parsed.errorString());
        return false;
    }
    const QMutexLocker lock(&mutex_);
    for (const QJsonValue& address : json.object().value(kKey).toArray())
        if (address.isString())
            twoWay_.insert(address.toString());
    return true;
}

// An address that has answered once is TwoWay for good. A probe ignores remembered silence and
// gets Unknown, so it can ask again; other callers get Silent until SilentRecheckMs has passed
// since it was noted, then Unknown.
ReceiptReturn ReceiptStatusMemory::known(const ReceiptPrinter& printer, bool forProbe) const {
    const QString address = printer.address();
    const QMutexLocker lock(&mutex_);
    if (twoWay_.contains(address))
        return ReceiptReturn::TwoWay;
    if (forProbe)
        return ReceiptReturn::Unknown;
    const auto silent = silentSince_.constFind(address);
    if (silent != silentSince_.cend() && nowMs_() - *silent < SilentRecheckMs)
        return ReceiptReturn::Silent;
    return ReceiptReturn::Unknown;
}

// Outcomes teach nothing when status checks are off for the printer or no status was asked. False
// means only that a newly learned address could not be saved.
bool ReceiptStatusMemory::learn(const ReceiptPrinter& printer, const ReceiptOutcome& outcome,
                                QString* error) {
    if (!printer.statusChecks || !outcome.asked)
        return true;
    const QString address = printer.address();
    const QMutexLocker lock(&mutex_);
    // Silence is noted only when the outcome carries no error, since a failed connection says
    // nothing about a return channel. Each new silent outcome restarts the recheck period.
    if (!outcome.answered) {
        // Reached and asked, without an answer; a two-way printer stays one.
        if (!twoWay_.contains(address) && outcome.error.isEmpty())
            silentSince_.insert(address, nowMs_());
        return true;
    }
    silentSince_.remove(address);
    if (twoWay_.contains(address))
        return true;
    // Inserted before saving, so a failed write still leaves the address known for this run.
    twoWay_.insert(address);
    QString why;
    if (save(&why))
        return true;
    if (error)
        *error = why;
    return false;
}

// Under the mutex.
bool ReceiptStatusMemory::save(QString* error) const {
    if (file_.isEmpty())
        return true;
    QStringList addresses(twoWay_.cbegin(), twoWay_.cend());
    // Sorting makes the same set of addresses give the same file contents, whatever order the set
    // iterates in.
    addresses.sort();
    QJsonObject json;
    json.insert(kKey, QJsonArray::fromStringList(addresses));
    return WriteWithoutFollowing(file_, QJsonDocument(json).toJson(), error);
}

} // namespace kestrel::print
