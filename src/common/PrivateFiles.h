#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kestrel {

// Folders and files that hold customers' names, addresses and phone numbers are the agent's
// user's alone, whatever the umask of whoever started it.
//
// Every file the agent and kestrelctl make in the data folder and the printers' folders is made
// here. A folder another user can write may hold a symbolic link planted under one of our
// names (agent-status.json -> /etc/shadow); a process started as root must never write through
// it. So a file is opened with O_NOFOLLOW in its folder, or written under a new name and
// renamed over the old one, which replaces a link instead of following it. Made as root in a
// folder of another user (sudo kestrelctl on the service's /var/lib/kestrel), a file or folder
// is handed to that folder's owner, so the service can still use it.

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

// Qt looks its runtime directory up while a GUI application starts and warns on every start
// when XDG_RUNTIME_DIR is unset, as it is under a system service. When it is unset, this
// points it at the folder, made (or kept) 0700 and owned by this user. Nothing of ours keeps
// anything there. False with an English reason (the variable is then left unset).
bool UsePrivateRuntimeDirectory(const QString& folder, QString* error = nullptr);

} // namespace kestrel
