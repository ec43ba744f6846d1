/*
 * Finds placed controls and bands by name, scanning in stored order and returning null without a
 * match.
 */
#include "report/LayoutModel.h"

namespace kestrel::report {

const PlacedControl* PlacedBand::control(const QString& controlName) const {
    for (const PlacedControl& c : controls)
        if (c.name == controlName)
            return &c;
    return nullptr;
}

const PlacedBand* LaidOutPage::band(const QString& bandName, int occurrence) const {
    // occurrence drops only on a name match: 1 passes the first and returns the second.
    for (const PlacedBand& b : bands)
        if (b.name == bandName && occurrence-- == 0)
            return &b;
    return nullptr;
}

} // namespace kestrel::report
