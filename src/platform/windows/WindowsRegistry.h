#pragma once

#include "platform/Registry.h"

namespace kestrel::platform {

// HKEY_LOCAL_MACHINE itself. View::Wide64 opens the 64-bit view (KEY_WOW64_64KEY), which a
// 32-bit program on 64-bit Windows must ask for to see the SQL Server of a 64-bit install;
// a 64-bit program sees that view either way.
class WindowsRegistry final : public Registry {
public:
    bool keyExists(const QString& key) const override;
    bool readValues(const QString& key, View view, QStringList& names,
                    QStringList& values) const override;
};

} // namespace kestrel::platform
