#pragma once

#include "report/Font.h"

#include <QFont>
#include <QHash>

namespace kestrel::report {

// Turns the face names the reports use into fonts this machine has. "B Titr" and "Titr" are
// the Titr face; "Tahoma", "Arial" and faces we do not have fall back to Persian-capable sans
// faces so that every text shapes.
class FontResolver final {
public:
    static const QString& barcodeFamily();
    static bool isBarcode(const QString& name);

    // Empty name or size <= 0 take the fallback's.
    QFont resolve(const Font& font, const Font& fallback);

private:
    QHash<QString, QFont> cache_;
};

} // namespace kestrel::report
