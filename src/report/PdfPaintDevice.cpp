/*
 * Joins a PDF document to the paint engine that writes into it, so that a QPainter can draw on its
 * pages. Painter coordinates are dots at the given resolution, which the engine turns into points,
 * resolution / 72 dots to each.
 */
#include "report/PdfPaintDevice.h"

#include <climits>
#include <cmath>

namespace kestrel::report {

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

} // namespace

PdfPaintDevice::PdfPaintDevice(const QSizeF& pageMm, int resolution)
    : pageMm_(pageMm), resolution_(resolution), document_(pageMm * kPointsPerMm),
      engine_(document_, resolution / 72.0) {}

PdfPaintDevice::~PdfPaintDevice() = default;

QPaintEngine* PdfPaintDevice::paintEngine() const {
    return &engine_;
}

void PdfPaintDevice::newPage() {
    // Comes first because it may append a closing operator, which belongs to the page being left
    // and not the new one.
    engine_.finishPage();
    document_.newPage();
}

int PdfPaintDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        // A page 78 mm wide at 1200 dpi is 78 / 25.4 * 1200, rounded to 3685 dots.
        return static_cast<int>(std::lround(pageMm_.width() / 25.4 * resolution_));
    case PdmHeight:
        return static_cast<int>(std::lround(pageMm_.height() / 25.4 * resolution_));
    case PdmWidthMM:
        return static_cast<int>(std::lround(pageMm_.width()));
    case PdmHeightMM:
        return static_cast<int>(std::lround(pageMm_.height()));
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return resolution_;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
}

} // namespace kestrel::report
