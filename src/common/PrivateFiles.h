#pragma once

#include <QString>

namespace kestrel {

// Folders and files that hold customers' names, addresses and phone numbers are the agent's
// user's alone, whatever the umask of whoever started it.

// Creates the folder and any missing folder above it with mode 0700; folders that exist are
// left as they are. False with an English reason.
bool MakePrivateFolder(const QString& path, QString* error = nullptr);

// Qt looks its runtime directory up while a GUI application starts and warns on every start
// when XDG_RUNTIME_DIR is unset, as it is under a system service. When it is unset, this
// points it at the folder, made (or kept) 0700 and owned by this user. Nothing of ours keeps
// anything there. False with an English reason (the variable is then left unset).
bool UsePrivateRuntimeDirectory(const QString& folder, QString* error = nullptr);

} // namespace kestrel
