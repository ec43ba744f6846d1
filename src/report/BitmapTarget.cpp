#include "report/BitmapTarget.h"

#include <algorithm>
#include <cmath>

namespace kestrel::report {

BitmapTarget::BitmapTarget(int dots, int dpi, int threshold)
    : dots_(dots), dpi_(dpi > 0 ? dpi : 203), threshold_(threshold) {}

BitmapTarget::~BitmapTarget() {
    if (painter_.isActive())
        painter_.end();
}

bool BitmapTarget::begin(const QSizeF& pageMm, const QString& /*title*/, int /*quality*/) {
    pages_.clear();
    if (dots_ <= 0 || dots_ > 8192 || pageMm.width() <= 0 || pageMm.height() <= 0) {
        error_ = QStringLiteral("no raster of %1 dots for a page of %2 x %3 mm")
                     .arg(dots_)
                     .arg(pageMm.width())
                     .arg(pageMm.height());
        return false;
    }
    const double native = dpi_ / 25.4;
    const double widthDots = pageMm.width() * native;
    scale_ = widthDots > dots_ ? dots_ / widthDots : 1.0;
    dotsPerMm_ = native * scale_;
    const int pageDots =
        std::min(dots_, static_cast<int>(std::lround(pageMm.width() * dotsPerMm_)));
    // Whole dots, so the engine's dot grid stays the printer's.
    offset_ = (dots_ - pageDots) / 2;
    pixels_ = QSize(dots_, static_cast<int>(std::lround(pageMm.height() * dotsPerMm_)));
    if (pixels_.height() <= 0 || pixels_.height() > 400000) {
        error_ = QStringLiteral("page length out of range for a receipt printer");
        return false;
    }
    return startPage();
}

bool BitmapTarget::startPage() {
    grey_ = QImage(pixels_, QImage::Format_Grayscale8);
    if (grey_.isNull()) {
        error_ = QStringLiteral("cannot allocate the page raster");
        return false;
    }
    grey_.fill(255u);
    if (!painter_.begin(&grey_)) {
        error_ = QStringLiteral("cannot paint the page raster");
        return false;
    }
    painter_.translate(offset_, 0);
    return true;
}

void BitmapTarget::finishPage() {
    painter_.end();
    pages_.append(BitImage::fromImage(grey_, threshold_));
    grey_ = QImage();
}

bool BitmapTarget::newPage() {
    finishPage();
    return startPage();
}

bool BitmapTarget::end() {
    if (!painter_.isActive())
        return false;
    finishPage();
    return true;
}

} // namespace kestrel::report
