#pragma once

#include "common/IniFile.h"
#include "platform/Registry.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kestrel::platform {

// The registry of a Linux machine: an INI file (registry.ini in the data folder) with one
// section per key path under HKEY_LOCAL_MACHINE and one line per value, in the key's order:
//
//   [SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL]
//   MSSQLSERVER=MSSQL10.MSSQLSERVER
//   [SYSTEM\CurrentControlSet\Services\MSSQLSERVER]
//
// A section header alone makes a key that exists without values. The file is read again
// whenever it changes; a missing file is a registry without keys.
class LinuxRegistry final : public Registry {
public:
    using LogFn = std::function<void(const QString&)>;

    static QString fileName() { return QStringLiteral("registry.ini"); }

    LinuxRegistry(QString path, LogFn log);

    bool keyExists(const QString& key) const override;
    bool readValues(const QString& key, View view, QStringList& names,
                    QStringList& values) const override;

    const QString& path() const { return path_; }

private:
    void refresh() const;
    bool hasSection(const QString& key) const;

    QString path_;
    LogFn log_;
    // What was read last, and the file's state when it was read.
    mutable IniFile ini_;
    mutable QStringList sections_;
    mutable bool loaded_ = false;
    mutable bool existed_ = false;
    mutable QDateTime modified_;
    mutable qint64 size_ = -1;
};

} // namespace kestrel::platform
