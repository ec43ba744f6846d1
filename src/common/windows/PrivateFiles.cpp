/*
 * Carries out the private-file calls on Win32, translating modes to ACLs, open flags to
 * CreateFileW dispositions and Win32 errors to errno. Where a link must be refused, opening goes
 * through openFile, and a handle meant for a caller becomes a C runtime descriptor in
 * descriptorFor. OwnerOnly builds the owner's ACL for the length of one call and is either passed
 * in at creation or put on an existing file. Calls without a Windows counterpart do nothing or
 * return a fixed answer.
 */
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <memory>

// Windows has no modes: a file or folder made for its owner alone (no group or other bits in
// the mode) gets a protected ACL that grants this user, and nobody else, full control. Every
// other one takes the ACL its folder hands down. A link (a reparse point) at a name is never
// followed: opened as itself, it is refused.

namespace kestrel {

namespace {

void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

QString systemError(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function takes the address of the pointer, hence the cast, and the
    // text it allocates must go back through LocalFree. trimmed drops the line break at its end.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed()
                         : QStringLiteral("error %1").arg(code);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    return text;
}

// errno for a Win32 error, for the callers that tell EEXIST, ENOENT and ELOOP apart.
int errnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    default:
        return EIO;
    }
}

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

bool privateMode(mode_t mode) {
    // Looks at the group and other bits only: 0600 and 0700 give 0 and are private, 0644 leaves
    // 044 and is not.
    return (mode & 077) == 0;
}

// The current user's SID as SDDL text ("S-1-5-21-..."); empty when it cannot be had.
QString userSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first call has no buffer and fails on purpose, leaving the needed size; the second fills
    // the buffer. The SID points into that buffer, so it is turned into text while the buffer
    // lives.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    QString text;
    if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
            text = QString::fromWCharArray(sid);
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

// A protected ACL granting this user full control; inherited by what is made in a folder.
class OwnerOnly final {
public:
    OwnerOnly() {
        const QString sid = userSid();
        if (sid.isEmpty())
            return;
        // D:P makes an access list that takes nothing from the parent folder, OICI passes its
        // entry on to files and subfolders, and FA is full access. The one entry is for this
        // user's SID.
        const std::wstring sddl =
            QString(QStringLiteral("D:P(A;OICI;FA;;;") + sid + u')').toStdWString();
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor_, nullptr);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnly() {
        if (descriptor_ != nullptr)
            ::LocalFree(descriptor_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // The pointer leads into this object, which must therefore outlive the call that creates the
    // file or folder.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

    // Puts the ACL on what exists at path (a link there is not followed).
    bool applyTo(const QString& path) const {
        if (descriptor_ == nullptr)
            return false;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        if (!::GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted))
            return false;
        std::wstring name = wide(path);
        // The PROTECTED flag cuts off the folder's inherited entries; without it they would be
        // merged with ours. Owner and group are null because they stay as they are.
        return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION |
                                           PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

bool isLink(const QString& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    // A missing name gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
    // test it would look like a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A descriptor of the C runtime for a Win32 handle, which it then owns; -1 when none is left.
int descriptorFor(HANDLE handle, int flags) {
    // Once this succeeds, closing the descriptor closes the handle too, so a caller must not close
    // both. Binary mode keeps a newline byte from being written as CR LF.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(handle);
    return fd;
}

// Opens path as CreateFileW does, never through a reparse point; INVALID_HANDLE_VALUE with the
// Win32 error (ERROR_CANT_RESOLVE_FILENAME for a link).
HANDLE openFile(const QString& path, DWORD access, DWORD disposition,
                SECURITY_ATTRIBUTES* attributes) {
    const std::wstring name = wide(path);
    // OPEN_REPARSE_POINT opens a link itself instead of its target. The attribute is then read
    // from the open handle, not from the name, so the answer is about the very file that was
    // opened.
    HANDLE handle = ::CreateFileW(
        name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attributes,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

QString refusal(const QString& path, DWORD code) {
    return code == ERROR_CANT_RESOLVE_FILENAME
               ? QStringLiteral("%1 is a link; it is not followed").arg(path)
               : systemError(code);
}

} // namespace

bool MakePrivateFolder(const QString& path, QString* error) {
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walks up to the nearest folder that exists. With only C:/data there, C:/data/a/b gives the
    // list C:/data/a, C:/data/a/b, since prepend puts parents first. A drive root is its own
    // parent, so the break ends the loop when even the root is missing.
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    OwnerOnly owner;
    for (const QString& folder : missing) {
        const std::wstring name = wide(folder);
        // Another process may have made the folder since the walk, which is no failure. If the
        // target turns out to be a file, the check after the loop reports it.
        if (!::CreateDirectoryW(name.c_str(), owner.attributes()) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            setError(error, QStringLiteral("cannot create the folder %1: %2")
                                .arg(folder, systemError(::GetLastError())));
            return false;
        }
    }
    if (!QFileInfo(target).isDir()) {
        setError(error, QStringLiteral("%1 is not a folder").arg(target));
        return false;
    }
    return true;
}

int OpenInFolder(const QString& path, int flags, mode_t mode, QString* error) {
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const int accessMode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    const DWORD access = accessMode == O_WRONLY ? GENERIC_WRITE
                         : accessMode == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                                : GENERIC_READ;
    const bool create = (flags & O_CREAT) != 0;
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_EXCL counts only with O_CREAT and is tested first, since a new file needs no truncation.
    // O_CREAT with O_APPEND gives OPEN_ALWAYS and keeps the contents; adding O_TRUNC gives
    // CREATE_ALWAYS and empties the file.
    const DWORD disposition = create && (flags & O_EXCL) != 0 ? CREATE_NEW
                              : create && truncate            ? CREATE_ALWAYS
                              : create                        ? OPEN_ALWAYS
                              : truncate                      ? TRUNCATE_EXISTING
                                                              : OPEN_EXISTING;
    OwnerOnly owner;
    HANDLE handle = openFile(path, access, disposition,
                             create && privateMode(mode) ? owner.attributes() : nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken before anything else, as building the reason calls the system again; errno is set
        // last for the same cause.
        const DWORD code = ::GetLastError();
        setError(error, code == ERROR_CANT_RESOLVE_FILENAME
                            ? refusal(shown, code)
                            : QStringLiteral("cannot open %1: %2").arg(shown, systemError(code)));
        errno = errnoOf(code);
        return -1;
    }
    const int crtFlags = (accessMode == O_WRONLY ? _O_WRONLY
                          : accessMode == O_RDWR ? _O_RDWR
                                                 : _O_RDONLY) |
                         (flags & O_APPEND ? _O_APPEND : 0);
    const int fd = descriptorFor(handle, crtFlags);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open %1: out of file descriptors").arg(shown));
        errno = EMFILE;
    }
    return fd;
}

bool WriteFileReplacing(const QString& path, const QByteArray& bytes, mode_t mode, bool durable,
                        QString* error) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    // In the same folder, so the rename stays on one volume. The name carries the process id and
    // 48 random bits, up to 12 hex digits, and CREATE_NEW fails should it be taken after all.
    const QString temporary =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() +
        QStringLiteral(".new-%1-%2")
            .arg(::GetCurrentProcessId())
            .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 0, 16);
    OwnerOnly owner;
    HANDLE handle = openFile(temporary, GENERIC_WRITE, CREATE_NEW,
                             privateMode(mode) ? owner.attributes() : nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setError(error,
                 QStringLiteral("cannot write %1: %2").arg(shown, systemError(::GetLastError())));
        return false;
    }
    bool ok = true;
    // WriteFile counts in a DWORD, so at most 1 GiB goes out per call: 2.5 GiB takes three. Empty
    // bytes skip the loop and leave an empty file at path. A write that takes 0 bytes counts as a
    // failure, or the loop would not end.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(bytes.size() - done, 1 << 30));
        ok = ::WriteFile(handle, bytes.constData() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    // Flushed before the rename, so the final name does not come to stand for bytes that are still
    // only in memory.
    if (ok && durable)
        ok = ::FlushFileBuffers(handle);
    // Saved now, because CloseHandle here and DeleteFileW further down may change the last error.
    DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    const std::wstring from = wide(temporary);
    const std::wstring to = wide(info.absoluteFilePath());
    // The new name replaces whatever is there, a link included, without looking through it.
    if (ok) {
        ok = ::MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0));
        code = ok ? ERROR_SUCCESS : ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(from.c_str());
        setError(error, QStringLiteral("cannot write %1: %2").arg(shown, systemError(code)));
        return false;
    }
    return true;
}

void HandToFolderOwner(int fd, const QString& folder) {
    // No root here: what a user makes is that user's.
    (void)fd;
    (void)folder;
}

bool FinalLinkTrusted(const QString& path, QString* error) {
    // Who made the link is not looked at here: each one is refused. A missing path is no link and
    // gives true.
    if (!isLink(path))
        return true;
    setError(
        error,
        QStringLiteral("%1 is a link; it is not followed").arg(QDir::toNativeSeparators(path)));
    return false;
}

QString WritableByOthers(const QString& path) {
    // Told by the ACL, which the installer sets; modes are not Windows's.
    (void)path;
    return {};
}

bool MakeFilePrivate(const QString& path, bool durable, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (isLink(path)) {
        setError(error, QStringLiteral("%1 is a link; it is not followed").arg(shown));
        return false;
    }
    const OwnerOnly owner;
    if (!owner.applyTo(path)) {
        setError(error,
                 QStringLiteral("cannot finish %1: %2").arg(shown, systemError(::GetLastError())));
        return false;
    }
    if (!durable)
        return true;
    // FlushFileBuffers needs write access, hence GENERIC_WRITE though nothing is written. The ACL
    // was set before, so this user has that right by now.
    HANDLE handle = openFile(path, GENERIC_WRITE, OPEN_EXISTING, nullptr);
    const bool ok = handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
    const DWORD code = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    if (!ok)
        setError(error, QStringLiteral("cannot finish %1: %2").arg(shown, systemError(code)));
    return ok;
}

bool RenameIfFree(const QString& from, const QString& to) {
    const std::wstring a = wide(from);
    const std::wstring b = wide(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at the new name.
    if (::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    // A taken name comes out as EEXIST. A move to another volume fails too, as
    // MOVEFILE_COPY_ALLOWED is not given, so no half-copied file can appear at the new name.
    errno = errnoOf(::GetLastError());
    return false;
}

void SyncFolder(const QString& folder) {
    // NTFS journals names with the move that made them (MOVEFILE_WRITE_THROUGH).
    (void)folder;
}

int OpenToRead(const QString& path, bool noFollow) {
    const std::wstring name = wide(path);
    // Only the noFollow case goes through openFile; the plain CreateFileW passes through a link to
    // its target.
    HANDLE handle = noFollow
                        ? openFile(path, GENERIC_READ, OPEN_EXISTING, nullptr)
                        : ::CreateFileW(name.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(::GetLastError());
        return -1;
    }
    return descriptorFor(handle, _O_RDONLY);
}

qint64 ReadAt(int fd, char* buffer, qint64 size, qint64 offset) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    // The offset goes in as two halves: 5000000000 becomes Offset 705032704 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(size), &n, &at)) {
        // Windows reports a read at or past the end as an error; callers get 0 for it, as from
        // pread.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = errnoOf(::GetLastError());
        return -1;
    }
    return n;
}

bool SetFileMode(int fd, mode_t mode) {
    if (!privateMode(mode))
        return true;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    wchar_t name[32768] = {};
    // Goes by name because a handle opened with GENERIC_READ or GENERIC_WRITE lacks the right to
    // change an ACL. A length at the limit or over it means the name did not fit; 0 means the call
    // failed, as it does for a bad descriptor.
    const DWORD n = ::GetFinalPathNameByHandleW(handle, name, 32767, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 32767) {
        errno = EBADF;
        return false;
    }
    const OwnerOnly owner;
    if (!owner.applyTo(QString::fromWCharArray(name, static_cast<int>(n)))) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool RunningAsRoot() {
    return false;
}

QString CurrentUserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return ::GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
}

bool ProcessGone(qint64 pid) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // OpenProcess gives ERROR_INVALID_PARAMETER for an id no process has. Other errors, such as
    // access denied, settle nothing and count as not gone.
    if (process == nullptr)
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // An ended process can still be opened while somebody holds a handle to it, so its exit code
    // decides.
    const bool gone = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return gone;
}

bool UsePrivateRuntimeDirectory(const QString& folder, QString* error) {
    // Qt looks for XDG_RUNTIME_DIR on Unix only.
    (void)folder;
    (void)error;
    return true;
}

} // namespace kestrel
