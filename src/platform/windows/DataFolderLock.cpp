#include "platform/DataFolderLock.h"

#include "platform/windows/WindowsError.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace kestrel::platform {

namespace {

// The lock covers one byte far past the pid the holder writes, so a second agent can still
// read who holds it: Windows locks keep others from reading the bytes they cover.
constexpr DWORD LockedOffset = 0x40000000;

// The holder's pid as it wrote it, for the message; empty when unknown.
QString holderOf(HANDLE file) {
    char buffer[32] = {};
    DWORD n = 0;
    OVERLAPPED at{};
    if (!::ReadFile(file, buffer, sizeof buffer - 1, &n, &at) || n == 0)
        return {};
    bool ok = false;
    const long pid = QByteArray(buffer, static_cast<qsizetype>(n)).trimmed().toLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}

} // namespace

DataFolderLock::Probe DataFolderLock::probe(const QString& folder, QString* pid) {
    const std::wstring name =
        QDir::toNativeSeparators(QDir(folder).absoluteFilePath(fileName())).toStdWString();
    HANDLE file = ::CreateFileW(
        name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Probe::Unknown;
    OVERLAPPED at{};
    at.Offset = LockedOffset;
    const bool held = !::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (!held)
        ::UnlockFileEx(file, 0, 1, 0, &at);
    else
        *pid = holderOf(file);
    ::CloseHandle(file);
    return held ? Probe::Held : Probe::Free;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0)
        ::_close(fd_);
}

bool DataFolderLock::acquire(const QString& folder, QString* error) {
    const QString shown = QDir::toNativeSeparators(QDir(folder).absolutePath());
    const QString path = QDir::toNativeSeparators(QDir(folder).absoluteFilePath(fileName()));
    notice_.clear();
    heldElsewhere_ = false;
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("cannot open the data folder %1: it is not a folder").arg(shown);
        return false;
    }
    // Not inherited: a service command started by the agent must not keep the lock alive. A
    // reparse point under the name is opened as itself, never followed.
    const std::wstring name = path.toStdWString();
    HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("cannot open the lock file %1: %2")
                     .arg(path, WindowsErrorText(::GetLastError()));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(file);
        *error = QStringLiteral("the lock file %1 is a link or a folder, which no agent makes; "
                                "remove it, and check who can write %2")
                     .arg(path, shown);
        return false;
    }
    OVERLAPPED at{};
    at.Offset = LockedOffset;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            heldElsewhere_ = true;
            const QString pid = holderOf(file);
            *error =
                QStringLiteral("another agent%1 already runs on the data folder %2")
                    .arg(pid.isEmpty() ? QString() : QStringLiteral(" (pid %1)").arg(pid), shown);
        } else {
            *error = QStringLiteral("cannot lock %1: %2").arg(path, WindowsErrorText(code));
        }
        ::CloseHandle(file);
        return false;
    }
    // Only for the message a second agent gives; the lock itself is what counts.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::GetCurrentProcessId())) + '\n';
    DWORD written = 0;
    OVERLAPPED start{};
    ::WriteFile(file, pid.constData(), static_cast<DWORD>(pid.size()), &written, &start);
    ::SetFilePointer(file, static_cast<LONG>(pid.size()), nullptr, FILE_BEGIN);
    ::SetEndOfFile(file);
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
    if (fd_ < 0) {
        ::CloseHandle(file);
        *error = QStringLiteral("cannot lock %1: out of file descriptors").arg(path);
        return false;
    }
    return true;
}

} // namespace kestrel::platform
