#include "layout/TextFit.h"

#include "report/Label.h"
#include "report/Units.h"

#include <algorithm>
#include <cmath>

namespace kestrel::layout {

namespace {
// Measured widths are shaped glyph advances; a hair of slack keeps equal widths equal.
constexpr double kSlackPx = 0.01;
} // namespace

bool fitsWidth(const report::Control& control, double widthMm) {
    return control.textWidthPx() + 2 * control.marginPx() <= report::mmToPx(widthMm) + kSlackPx;
}

bool shrinkToWidth(report::Label& label, double widthMm) {
    double size = label.font().size;
    for (int step = 0; step < 16 && !fitsWidth(label, widthMm) && size > kMinTextPoints; ++step) {
        const double needed = label.textWidthPx() + 2 * label.marginPx();
        const double ratio = needed > 0 ? report::mmToPx(widthMm) / needed : 1;
        // Widths follow the size nearly in proportion; quarter points, at least one step down.
        size = std::max(kMinTextPoints, std::floor(std::min(size * ratio, size - 0.25) * 4) / 4);
        label.setFontSize(size);
    }
    return fitsWidth(label, widthMm);
}

void wrapToWidth(report::Label& label, double widthMm, bool balanced) {
    label.setAutoSize(false);
    label.setWordWrap(true);
    label.setWidth(widthMm);
    const double height = label.textHeightPx();
    if (balanced && label.textLineCount() > 1) {
        // The narrowest width that keeps the same lines at the same size: the same height.
        double fits = widthMm;
        double tooNarrow = widthMm / label.textLineCount();
        for (int step = 0; step < 12 && fits - tooNarrow > 0.1; ++step) {
            const double mid = (fits + tooNarrow) / 2;
            label.setWidth(mid);
            if (std::abs(label.textHeightPx() - height) < 0.01)
                fits = mid;
            else
                tooNarrow = mid;
        }
        label.setWidth(fits);
    }
    label.setHeightPx(label.textHeightPx());
}

} // namespace kestrel::layout
