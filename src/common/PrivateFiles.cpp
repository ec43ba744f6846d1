#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool MakePrivateFolder(const QString& path, QString* error) {
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // The folders to make, the innermost last.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            setError(
                error,
                QStringLiteral("cannot create the folder %1: %2").arg(folder, systemError(errno)));
            return false;
        }
        // The umask may have taken bits away, never added them; this only keeps 0700 exact.
        ::chmod(name.constData(), 0700);
    }
    if (!QFileInfo(target).isDir()) {
        setError(error, QStringLiteral("%1 is not a folder").arg(target));
        return false;
    }
    return true;
}

bool UsePrivateRuntimeDirectory(const QString& folder, QString* error) {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!MakePrivateFolder(path, error))
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 is not a folder of this user").arg(path));
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        setError(error, QStringLiteral("cannot make %1 private: %2").arg(path, systemError(errno)));
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", name);
    return true;
}

} // namespace kestrel
