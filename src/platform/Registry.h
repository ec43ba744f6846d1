#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::platform {

// Read-only access to keys under HKEY_LOCAL_MACHINE. Key paths are written without the hive,
// e.g. "SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL", matched without regard
// to letter case as Windows does.
class Registry {
public:
    // A 32-bit process on 64-bit Windows sees a redirected view unless it asks for the 64-bit one.
    enum class View { Default, Wide64 };

    virtual ~Registry() = default;

    virtual bool keyExists(const QString& key) const = 0;

    // Appends the key's value names and, at the same positions, their text data, in the key's
    // own order. False, with nothing appended, when the key does not exist. Throws
    // PlatformError when the registry cannot be read; what was appended before stays.
    virtual bool readValues(const QString& key, View view, QStringList& names,
                            QStringList& values) const = 0;
};

} // namespace kestrel::platform
