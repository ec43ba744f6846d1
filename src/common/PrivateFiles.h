#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kestrel {

// Folders and files that hold customers' names, addresses and phone numbers are the agent's
// user's alone, whatever the umask of whoever started it.
//
// Every file the agent and kestrelctl make in the data folder and the printers' folders is made
// here. On Windows the same calls give an owner-only ACL where Linux gives 0600 or 0700. A folder
// another user can write may hold a symbolic link planted under one of our names (agent-status.json
// -> /etc/shadow); a process started as root must never write through it. So a file is opened with
// O_NOFOLLOW in its folder, or written under a new name and renamed over the old one, which
// replaces a link instead of following it. Made as root in a folder of another user (sudo
// kestrelctl on the service's /var/lib/kestrel), a file or folder is handed to that folder's owner,
// so the service can still use it.

// Creates the folder and any missing folder above it with mode 0700; folders that exist are
// left as they are. False with an English reason.
bool MakePrivateFolder(const QString& path, QString* error = nullptr);

// Opens path without following it when it is a symbolic link (errno ELOOP, and the reason says
// so), close-on-exec and never waiting on a named pipe. flags as for open(2); with O_CREAT a
// new file gets mode (the umask aside) and, made as root, the folder's owner. -1 with an
// English reason.
int OpenInFolder(const QString& path, int flags, mode_t mode, QString* error);

// Writes path whole: a temporary in the same folder, given exactly mode, renamed over path. A
// reader sees the old contents or the new; a link at path is replaced, never followed. durable
// also puts the bytes and the name on the disk before it returns. False with an English reason
// (path is then as it was).
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, mode_t mode, bool durable,
                        QString* error);

// Made by root in a folder of another user: the file (or folder) of fd becomes that user's, as
// the folder is. Nothing for another caller or a folder of root's.
void HandToFolderOwner(int fd, const QString& folder);

// Whether the last part of path may be followed: it is no symbolic link, or a link made by
// this user or root (as the kernel's protected_symlinks rule trusts links in shared folders).
// False with an English reason naming the link and its owner.
bool FinalLinkTrusted(const QString& path, QString* error);

// Group or others may write the file or folder: a reason for the log, else empty.
QString WritableByOthers(const QString& path);

// Makes the file at path the owner's alone (mode 0600) and, made by root in a folder of another
// user, that user's. durable also puts its bytes on the disk, and changes the mode even where
// it is already right; otherwise a link at path is refused. False with an English reason.
bool MakeFilePrivate(const QString& path, bool durable, QString* error);

// Renames from to to unless something is at to: false, errno EEXIST, and nothing replaced.
// Either the whole file is at to or none of it.
bool RenameIfFree(const QString& from, const QString& to);

// Puts the names of the folder's entries on the disk (a file's own bytes: its descriptor).
void SyncFolder(const QString& folder);

// Opens path to read, close-on-exec, never waiting on a named pipe; noFollow refuses a link at
// path (errno ELOOP). -1 with errno.
int OpenToRead(const QString& path, bool noFollow);

// Up to size bytes from offset, as pread(2); -1 with errno.
qint64 ReadAt(int fd, char* buffer, qint64 size, qint64 offset);

// Sets the mode of fd's file exactly, as fchmod(2); false with errno.
bool SetFileMode(int fd, mode_t mode);

// Whether this process runs as root (the owner of every file); never on Windows.
bool RunningAsRoot();

// The name of the user this process runs as, or its number when it has none.
QString CurrentUserName();

// Whether no process with this id runs any more. False when it runs or cannot be told.
bool ProcessGone(qint64 pid);

// Qt looks its runtime directory up while a GUI application starts and warns on every start
// when XDG_RUNTIME_DIR is unset, as it is under a system service. When it is unset, this
// points it at the folder, made (or kept) 0700 and owned by this user. Nothing of ours keeps
// anything there. False with an English reason (the variable is then left unset).
bool UsePrivateRuntimeDirectory(const QString& folder, QString* error = nullptr);

} // namespace kestrel
