/*
 * Gives the report engine a QPainter on a QPdfWriter that begin() makes anew and lays out before
 * painting starts.
 */
#include "report/QtPdfTarget.h"

#include <QPageLayout>
#include <QPageSize>

namespace kestrel::report::test {

QtPdfTarget::~QtPdfTarget() {
    if (painter_.isActive())
        painter_.end();
}

bool QtPdfTarget::begin(const QSizeF& pageMm, const QString& title, int) {
    writer_ = std::make_unique<QPdfWriter>(path_);
    // dotsPerMm() reports the same 1200 dpi; the two must change together or the scale is wrong.
    writer_->setResolution(1200);
    writer_->setTitle(title);
    const bool landscape = pageMm.width() > pageMm.height();
    // The size is given upright and the orientation turns it: 100 x 50 mm becomes 50 x 100 in
    // landscape.
    const QSizeF portrait = landscape ? pageMm.transposed() : pageMm;
    writer_->setPageLayout(
        QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                    landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    return painter_.begin(writer_.get());
}

} // namespace kestrel::report::test
