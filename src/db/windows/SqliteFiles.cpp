#include "db/SqliteFiles.h"

#include <QDir>
#include <QFile>

#include <windows.h>

#include <cstring>

// SQLite opens its files on Windows without FILE_SHARE_DELETE, so while it holds them nobody
// can remove or rename them: the log and index stay in place, and closing may checkpoint.
// A lock on Windows belongs to the handle that took it, so a header read through a handle of
// our own leaves SQLite's locks alone.

namespace kestrel::db {

namespace {

HANDLE openShared(const QString& path, DWORD access) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return ::CreateFileW(name.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

QString lastError() {
    wchar_t* buffer = nullptr;
    const DWORD code = ::GetLastError();
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed()
                         : QStringLiteral("error %1").arg(code);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    return text;
}

} // namespace

bool SqliteFileIdentity(const QString& path, quint64* device, quint64* inode, QString* why) {
    const HANDLE file = openShared(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        *why = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(file, &info);
    if (!ok)
        *why = lastError();
    ::CloseHandle(file);
    if (!ok)
        return false;
    *device = info.dwVolumeSerialNumber;
    *inode = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool SqliteSideFilesInPlace(const QString& database, QString* why) {
    (void)database;
    (void)why;
    return true;
}

bool SqliteHeaderIntact(const QString& database, quint64 device, quint64 inode, QString* why) {
    (void)device;
    (void)inode;
    const HANDLE file = openShared(database, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char header[16] = {};
    DWORD n = 0;
    const bool read = ::ReadFile(file, header, sizeof header, &n, nullptr);
    if (!read)
        *why = QStringLiteral("the database file %1 cannot be read: %2").arg(database, lastError());
    ::CloseHandle(file);
    if (!read)
        return false;
    // An empty file is an empty database to SQLite; the test query tells whether it will do.
    if (n != 0 && (n != sizeof header || std::memcmp(header, magic, sizeof header) != 0)) {
        *why = QStringLiteral("the database file %1 is no longer an SQLite database").arg(database);
        return false;
    }
    return true;
}

void SqliteCloseWithoutCheckpoint(QSqlDatabase& db) {
    (void)db;
}

} // namespace kestrel::db
