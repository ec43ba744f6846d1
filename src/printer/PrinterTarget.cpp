/*
 * Lets the report engine paint on a QPrinter owned by the caller, which must outlive this object.
 * begin() sets up the page and opens the painter, newPage() follows between pages and end() closes
 * the job; a false return leaves its reason in error_.
 */
#include "printer/PrinterTarget.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace kestrel::print {

PrinterTarget::~PrinterTarget() {
    if (painter_.isActive())
        painter_.end();
}

bool PrinterTarget::begin(const QSizeF& pageMm, const QString& title, int quality) {
    printer_.setFullPage(true);
    const bool landscape = pageMm.width() > pageMm.height();
    // The size is given upright and the orientation turns it: 210 x 148 mm becomes 148 x 210 with
    // Landscape.
    const QSizeF portrait = landscape ? pageMm.transposed() : pageMm;
    printer_.setPageLayout(
        QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                    landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    printer_.setDocName(title);
    // Set before the painter begins, since QPrinter's resolution cannot change during a job.
    if (quality > 0)
        printer_.setResolution(quality);
    if (!painter_.begin(&printer_)) {
        error_ = QStringLiteral("the printer ") + printer_.printerName() +
                 QStringLiteral(" cannot start the job");
        return false;
    }
    return true;
}

double PrinterTarget::dotsPerMm() const {
    return printer_.resolution() / 25.4;
}

bool PrinterTarget::newPage() {
    if (!printer_.newPage()) {
        error_ = QStringLiteral("the printer cannot start a new page");
        return false;
    }
    return true;
}

bool PrinterTarget::end() {
    // A painter that is not active counts as ended.
    const bool ended = !painter_.isActive() || painter_.end();
    if (!ended || printer_.printerState() == QPrinter::Error) {
        error_ = QStringLiteral("the printer ") + printer_.printerName() +
                 QStringLiteral(" reported an error");
        return false;
    }
    return true;
}

} // namespace kestrel::print
