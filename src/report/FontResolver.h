#pragma once

#include "report/Font.h"

#include <QFont>
#include <QHash>
#include <QStringList>

class QPaintDevice;

namespace kestrel::report {

// Turns the face names the reports use into fonts this machine has. "B Titr" and "Titr" are
// the Titr face; "Tahoma", "Arial" and faces we do not have fall back to Persian-capable sans
// faces so that every text shapes.
class FontResolver final {
public:
    static const QString& barcodeFamily();
    static bool isBarcode(const QString& name);
    // The families a face name is drawn with, in the order they are tried.
    static QStringList familiesFor(const QString& name);

    // The device text is measured on: a 96-dpi screen, 3.78 pixels per millimetre.
    static const QPaintDevice* measureDevice();

    // Empty name or size <= 0 take the fallback's. The font is made for measureDevice().
    QFont resolve(const Font& font, const Font& fallback);

    // A line's ascent and descent in 96-dpi pixels as the reports were designed with them:
    // the face's Windows metrics (usWinAscent, usWinDescent), which Windows measures text
    // with, where the face has them.
    struct LineMetrics {
        double ascent = 0;
        double descent = 0;
    };
    LineMetrics lineMetrics(const QFont& font);

private:
    QHash<QString, QFont> cache_;
    QHash<QString, LineMetrics> metrics_;
};

} // namespace kestrel::report
