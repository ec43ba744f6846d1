/*
 * Runs one PDF job from begin to end, with pages built in memory and written out only at the end.
 * begin opens the output and starts the painter, newPage needs that painter active, and end
 * serialises the document and commits it. Failures return false and leave a message in error_.
 */
#include "report/PdfTarget.h"

#include "report/PdfPaintDevice.h"

#include <QDateTime>
#include <QSaveFile>

namespace kestrel::report {

PdfTarget::PdfTarget(QString path, int resolution)
    : path_(std::move(path)), resolution_(resolution > 0 ? resolution : 1200) {}

PdfTarget::~PdfTarget() {
    // If end() never committed, QSaveFile discards its data when destroyed, so an abandoned job
    // leaves any earlier file at the path untouched.
    if (painter_.isActive())
        painter_.end();
}

bool PdfTarget::begin(const QSizeF& pageMm, const QString& title, int /*quality*/) {
    file_ = std::make_unique<QSaveFile>(path_);
    if (!file_->open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the PDF file ") + path_;
        return false;
    }
    device_ = std::make_unique<PdfPaintDevice>(pageMm, resolution_);
    device_->document().setTitle(title);
    device_->document().setCreator(QStringLiteral("Kestrel"));
    if (!painter_.begin(device_.get())) {
        error_ = QStringLiteral("cannot write the PDF file ") + path_;
        return false;
    }
    return true;
}

double PdfTarget::dotsPerMm() const {
    return resolution_ / 25.4;
}

bool PdfTarget::newPage() {
    if (!device_ || !painter_.isActive()) {
        error_ = QStringLiteral("cannot add a page to ") + path_;
        return false;
    }
    device_->newPage();
    return true;
}

bool PdfTarget::end() {
    if (!device_ || !file_) {
        error_ = QStringLiteral("cannot finish the PDF file ") + path_;
        return false;
    }
    // Must precede toPdf: ending the painter makes the engine close a clip still open on the last
    // page.
    if (painter_.isActive())
        painter_.end();
    // The file of this thread's last ticket lends its capacity to this one.
    thread_local QByteArray bytes;
    device_->document().toPdf(QDateTime::currentDateTimeUtc(), bytes);
    if (file_->write(bytes) != bytes.size() || !file_->commit()) {
        error_ = QStringLiteral("cannot finish the PDF file ") + path_;
        return false;
    }
    return true;
}

} // namespace kestrel::report
