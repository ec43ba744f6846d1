/*
 * Paints each page into its own white QImage with one painter that moves from page to page, and
 * converts the pages to grey on request.
 */
#include "report/QtRasterTarget.h"

#include <cmath>

namespace kestrel::report::test {

QtRasterTarget::~QtRasterTarget() {
    if (painter_.isActive())
        painter_.end();
}

bool QtRasterTarget::begin(const QSizeF& pageMm, const QString&, int) {
    // Rounded to whole dots: 78 mm at 203 dpi is about 623.4, so 623.
    pixels_ = QSize(static_cast<int>(std::lround(pageMm.width() * dotsPerMm())),
                    static_cast<int>(std::lround(pageMm.height() * dotsPerMm())));
    pages_.clear();
    pages_.append(QImage(pixels_, QImage::Format_RGB32));
    pages_.last().fill(Qt::white);
    return painter_.begin(&pages_.last());
}

bool QtRasterTarget::newPage() {
    // The painter must leave the old image before the list grows, since appending may move the
    // QImage it paints on.
    painter_.end();
    pages_.append(QImage(pixels_, QImage::Format_RGB32));
    pages_.last().fill(Qt::white);
    return painter_.begin(&pages_.last());
}

bool QtRasterTarget::end() {
    return painter_.end();
}

QList<QImage> QtRasterTarget::greyPages() const {
    QList<QImage> grey;
    for (const QImage& page : pages_)
        grey.append(page.convertToFormat(QImage::Format_Grayscale8));
    return grey;
}

} // namespace kestrel::report::test
