#include "report/PngTarget.h"

#include "report/PngEncoder.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace kestrel::report {

PngTarget::PngTarget(QString path, int dpi) : path_(std::move(path)), dpi_(dpi > 0 ? dpi : 203) {}

PngTarget::~PngTarget() {
    if (painter_.isActive())
        painter_.end();
}

QString PngTarget::pagePath(int index) const {
    if (index == 0 || path_.isEmpty())
        return path_;
    const QFileInfo info(path_);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') +
           QString::number(index + 1) + QStringLiteral(".png");
}

bool PngTarget::begin(const QSizeF& pageMm, const QString& /*title*/, int /*quality*/) {
    pages_.clear();
    pixels_ = QSize(static_cast<int>(std::lround(pageMm.width() * dotsPerMm())),
                    static_cast<int>(std::lround(pageMm.height() * dotsPerMm())));
    if (pixels_.isEmpty() || pixels_.width() > 30000 || pixels_.height() > 200000) {
        error_ = QStringLiteral("page size out of range for an image");
        return false;
    }
    return startPage();
}

bool PngTarget::startPage() {
    pages_.append(QImage(pixels_, QImage::Format_Grayscale8));
    QImage& image = pages_.last();
    if (image.isNull()) {
        error_ = QStringLiteral("cannot allocate the page image");
        return false;
    }
    const int dotsPerMeter = static_cast<int>(std::lround(dpi_ / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(255u); // white; a byte fill, not a painted one
    return painter_.begin(&image);
}

bool PngTarget::finishPage() {
    painter_.end();
    const int index = static_cast<int>(pages_.size()) - 1;
    if (path_.isEmpty())
        return true;
    QByteArray png;
    if (!encodeGreyPng(pages_.last(), png)) {
        error_ = QStringLiteral("cannot encode the image ") + pagePath(index);
        return false;
    }
    QSaveFile file(pagePath(index));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) < 0 ||
        !file.commit()) {
        error_ = QStringLiteral("cannot write the image ") + pagePath(index);
        return false;
    }
    return true;
}

bool PngTarget::newPage() {
    return finishPage() && startPage();
}

bool PngTarget::end() {
    if (!painter_.isActive())
        return false;
    return finishPage();
}

} // namespace kestrel::report
