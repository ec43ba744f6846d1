#include "report/PdfTarget.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace kestrel::report {

namespace {

QPageLayout layoutFor(const QSizeF& mm) {
    const bool landscape = mm.width() > mm.height();
    const QSizeF portrait = landscape ? mm.transposed() : mm;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

PdfTarget::PdfTarget(QString path, int resolution)
    : path_(std::move(path)), resolution_(resolution) {}

PdfTarget::~PdfTarget() {
    if (painter_.isActive())
        painter_.end();
}

bool PdfTarget::begin(const QSizeF& pageMm, const QString& title, int /*quality*/) {
    writer_ = std::make_unique<QPdfWriter>(path_);
    writer_->setResolution(resolution_);
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Kestrel"));
    writer_->setPageLayout(layoutFor(pageMm));
    if (!painter_.begin(writer_.get())) {
        error_ = QStringLiteral("cannot write the PDF file ") + path_;
        return false;
    }
    return true;
}

double PdfTarget::dotsPerMm() const {
    return resolution_ / 25.4;
}

bool PdfTarget::newPage() {
    if (!writer_->newPage()) {
        error_ = QStringLiteral("cannot add a page to ") + path_;
        return false;
    }
    return true;
}

bool PdfTarget::end() {
    if (painter_.isActive() && !painter_.end()) {
        error_ = QStringLiteral("cannot finish the PDF file ") + path_;
        return false;
    }
    return true;
}

} // namespace kestrel::report
