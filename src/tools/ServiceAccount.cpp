/*
 * Works out from user data and mode bits whether a named account could reach and use a path,
 * without switching to that account. The account is looked up first with its groups; the access
 * check then walks the path from the root and stops at the first folder or file that refuses. The
 * stat calls run as the calling process, while the permission arithmetic uses the account's ids.
 */
#include "tools/ServiceAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::tools {

namespace {

QString groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    // An id without an entry is shown as its number, so a message can still name the owner.
    return entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

QString userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// Whether the permission bits let the account do what (4 read, 2 write, 1 search/execute).
bool bitsAllow(const struct stat& st, const ServiceAccount& who, unsigned what) {
    if (who.uid == 0)
        return true;
    // Exactly one class of bits counts: owner, else group, else others. With mode 0640 and a
    // matching group, (0640 >> 3) & 7 is 4, so read passes and write (4 & 2 = 0) fails. An owner
    // with mode 0077 gets nothing, however much others may do.
    unsigned bits = st.st_mode & 07;
    if (st.st_uid == who.uid)
        bits = (st.st_mode >> 6) & 07;
    else if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end())
        bits = (st.st_mode >> 3) & 07;
    return (bits & what) == what;
}

} // namespace

ServiceAccount ServiceAccountOf(const QString& name) {
    ServiceAccount account;
    account.name = name;
    // The strings in entry point into this buffer, so it has to live until getgrouplist has used
    // pw_name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    const QByteArray encoded = name.toLocal8Bit();
    // An unknown user is no error to getpwnam_r: it returns 0 and leaves result null, hence both
    // tests.
    if (::getpwnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr)
        return account;
    account.found = true;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    // In and out value: room for 64 groups going in, the number of groups coming back. A negative
    // result means the room was too small, and the call is repeated with the reported size.
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count);
    }
    // Drops the unused zero entries, which would otherwise count as membership of group 0.
    account.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return account;
}

// Whether the account can reach path (search on every folder above it) and do what on it.
// False with the first obstacle in why.
bool ServiceAccountMayAccess(const QString& path, const ServiceAccount& who, unsigned what,
                             QString* why) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString walked;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    // Checks the folder above each part before adding the part: /var/lib/x tests "/", "/var" and
    // "/var/lib" for search, and leaves the last part to the check after the loop.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString above = walked.isEmpty() ? QStringLiteral("/") : walked;
        struct stat st {};
        if (::stat(QFile::encodeName(above).constData(), &st) == 0 && !bitsAllow(st, who, 1)) {
            *why = QStringLiteral("cannot enter %1 (%2 %3:%4)")
                       .arg(above,
                            QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')),
                            userName(st.st_uid), groupName(st.st_gid));
            return false;
        }
        walked += u'/' + parts[i];
    }
    struct stat st {};
    if (::stat(QFile::encodeName(clean).constData(), &st) != 0) {
        *why = QStringLiteral("%1 does not exist").arg(clean);
        return false;
    }
    if (!bitsAllow(st, who, what)) {
        const QString need = what == 4 ? QStringLiteral("read") : QStringLiteral("write");
        *why = QStringLiteral("cannot %1 %2 (%3 %4:%5)")
                   .arg(need, clean,
                        QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')),
                        userName(st.st_uid), groupName(st.st_gid));
        return false;
    }
    return true;
}

} // namespace kestrel::tools
