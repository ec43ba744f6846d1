#pragma once

#include "platform/InstalledPrinter.h"

#include <QList>
#include <QString>

namespace kestrel::platform {

// The installed-printer list as it stood at one moment. A job resolves its printer's name and
// prints on the same snapshot, so a queue added or removed meanwhile cannot shift the indexes.
struct PrinterSnapshot final {
    QList<InstalledPrinter> entries;
    // Why the CUPS destinations are missing, when they are.
    QString cupsError;

    // Position of the printer named so, letter case ignored; -1 when absent.
    int indexOf(const QString& name) const {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

} // namespace kestrel::platform
