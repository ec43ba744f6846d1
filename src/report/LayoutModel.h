#pragma once

#include "report/Band.h"
#include "report/Control.h"
#include "report/Frame.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace kestrel::report {

class TextBlock;

// What one pass laid out: pages of placed bands and controls, positions in millimetres from
// the page's top-left corner. Prepare and print both leave it behind; print paints it.
struct PlacedControl final {
    QString name;
    ControlKind kind = ControlKind::Label;
    QRectF rectMm;                          // as printed (stretched, aligned to the band)
    QString text;                           // for text controls
    std::shared_ptr<const Control> state;   // the control's properties when it was placed
    std::shared_ptr<const TextBlock> block; // shaped text, when a text control
};

struct PlacedBand final {
    QString name;
    BandType type = BandType::Detail;
    QRectF rectMm;
    QColor color;
    bool transparent = false;
    bool clipControls = true;
    Frame frame;
    int recordNo = 0; // 1-based row of a detail band and its children, else 0
    std::vector<PlacedControl> controls;

    const PlacedControl* control(const QString& controlName) const;
};

struct LaidOutPage final {
    int number = 1;
    QSizeF sizeMm;
    std::vector<PlacedBand> bands;

    // The n-th (0-based) placing of the named band on this page.
    const PlacedBand* band(const QString& bandName, int occurrence = 0) const;
};

} // namespace kestrel::report
