#include "tools/ServiceAccount.h"

#include "common/PrivateFiles.h"

#include <QFileInfo>

// On Windows the agent runs as the user logged on, in that user's session, and the installer
// gives the data folder that user's ACL: the account is this user, and what it may reach is
// what this process can.

namespace kestrel::tools {

ServiceAccount ServiceAccountOf(const QString& name) {
    ServiceAccount account;
    account.name = name;
    account.found = name.compare(CurrentUserName(), Qt::CaseInsensitive) == 0;
    return account;
}

bool ServiceAccountMayAccess(const QString& path, const ServiceAccount& who, unsigned what,
                             QString* why) {
    (void)who;
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    if (((what & 4) != 0 && !info.isReadable()) || ((what & 2) != 0 && !info.isWritable())) {
        *why = QStringLiteral("cannot %1 %2")
                   .arg((what & 2) != 0 ? QStringLiteral("write") : QStringLiteral("read"), path);
        return false;
    }
    return true;
}

} // namespace kestrel::tools
