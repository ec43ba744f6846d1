/*
 * Paints report pages into a grey raster and turns each into a 1-bit image. begin() fixes scale,
 * offset and raster size for the whole run, then startPage() opens a painter on a fresh raster;
 * newPage() and end() both go through finishPage(), which may shorten the page before thresholding
 * it into the list.
 */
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

void BitmapTarget::setSideMargins(double leftMm, double rightMm) {
    leftMm_ = std::max(0.0, leftMm);
    rightMm_ = std::max(0.0, rightMm);
}

// Zero still switches ending at the ink on, with no extra paper; negative values are raised to
// zero, so this cannot switch it off again.
void BitmapTarget::setEndAtInk(double bottomMm) {
    endBelowInkMm_ = std::max(0.0, bottomMm);
}

double BitmapTarget::scaleFor(int dots, int dpi, double widthMm) {
    // 80 mm at 203 dpi needs about 639 dots, so on 576 dots the factor is 576 / 639.4, about 0.90.
    const double widthDots = widthMm * (dpi > 0 ? dpi : 203) / 25.4;
    return widthDots > dots ? dots / widthDots : 1.0;
}

bool BitmapTarget::begin(const QSizeF& pageMm, const QString& /*title*/, int /*quality*/) {
    pages_.clear();
    // Margins that leave nothing between them: the whole page is printed.
    const double printableMm = pageMm.width() - leftMm_ - rightMm_;
    const double leftMm = printableMm > 0 ? leftMm_ : 0.0;
    const double widthMm = printableMm > 0 ? printableMm : pageMm.width();
    if (dots_ <= 0 || dots_ > 8192 || widthMm <= 0 || pageMm.height() <= 0) {
        error_ = QStringLiteral("no raster of %1 dots for a page of %2 x %3 mm")
                     .arg(dots_)
                     .arg(pageMm.width())
                     .arg(pageMm.height());
        return false;
    }
    const double native = dpi_ / 25.4;
    scale_ = scaleFor(dots_, dpi_, widthMm);
    dotsPerMm_ = native * scale_;
    // An 80 mm page with 4 mm side margins on 576 dots at 203 dpi prints 72 mm as 575 dots; the
    // offset is then 0 - 32, which pushes the left margin off the raster.
    const int pageDots = std::min(dots_, static_cast<int>(std::lround(widthMm * dotsPerMm_)));
    // Whole dots, so the engine's dot grid stays the printer's.
    offset_ = (dots_ - pageDots) / 2 - static_cast<int>(std::lround(leftMm * dotsPerMm_));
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
    // A new QImage holds uninitialised memory, so the paper has to be painted white first.
    grey_.fill(255u);
    if (!painter_.begin(&grey_)) {
        error_ = QStringLiteral("cannot paint the page raster");
        return false;
    }
    // Beginning on a new image resets the painter's transform, so the shift is applied again for
    // each page.
    painter_.translate(offset_, 0);
    return true;
}

void BitmapTarget::finishPage() {
    // The painter has to let go of the raster before it is read, cropped and replaced below.
    painter_.end();
    if (endBelowInkMm_ >= 0) {
        int inked = grey_.height();
        // The same threshold test as the conversion to black and white, so a row counts as inked
        // only if it will hold a black dot.
        const auto white = [this](int y) {
            const uchar* line = grey_.constScanLine(y);
            for (int x = 0; x < grey_.width(); ++x)
                if (line[x] < threshold_)
                    return false;
            return true;
        };
        while (inked > 0 && white(inked - 1))
            --inked;
        const int below = static_cast<int>(std::lround(endBelowInkMm_ * dotsPerMm_));
        // With the last ink in row 299, inked is 300, and 5 mm at 8 dots per mm ends the page at
        // 340 rows. The lower bound of 1 keeps a blank page from becoming a null image.
        const int height = std::clamp(inked + below, 1, grey_.height());
        if (height < grey_.height())
            grey_ = grey_.copy(0, 0, grey_.width(), height);
    }
    pages_.append(BitImage::fromImage(grey_, threshold_));
    grey_ = QImage();
}

bool BitmapTarget::newPage() {
    finishPage();
    return startPage();
}

bool BitmapTarget::end() {
    // The painter is inactive if begin() or newPage() failed, or if the run has already ended.
    if (!painter_.isActive())
        return false;
    finishPage();
    return true;
}

} // namespace kestrel::report
