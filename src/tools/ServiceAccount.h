#pragma once

#include <QString>

#include <vector>

namespace kestrel::tools {

// A user as the system checks file access for it, for doctor's look at what the service's
// user may read and write.
struct ServiceAccount {
    QString name;
    unsigned int uid = 0;
    unsigned int gid = 0;
    std::vector<unsigned int> groups;
    bool found = false;
};

ServiceAccount ServiceAccountOf(const QString& name);

// Whether the account can reach path (search on every folder above it) and do what on it
// (4 read, 2 write, 1 search/execute, as mode bits). False with the first obstacle in why.
bool ServiceAccountMayAccess(const QString& path, const ServiceAccount& who, unsigned what,
                             QString* why);

} // namespace kestrel::tools
