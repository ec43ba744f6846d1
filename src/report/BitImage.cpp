#include "report/BitImage.h"

namespace kestrel::report {

BitImage::BitImage(int width, int height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0),
      bytesPerRow_((width_ + 7) / 8), bits_(static_cast<qsizetype>(bytesPerRow_) * height_, '\0') {}

void BitImage::setBlack(int x, int y, bool on) {
    char& byte = bits_[y * bytesPerRow_ + (x >> 3)];
    const char bit = static_cast<char>(0x80 >> (x & 7));
    byte = static_cast<char>(on ? (byte | bit) : (byte & ~bit));
}

void BitImage::appendRows(const BitImage& below) {
    if (below.isNull())
        return;
    if (isNull()) {
        *this = below;
        return;
    }
    if (below.width_ != width_)
        return;
    bits_.append(below.bits_);
    height_ += below.height_;
}

QImage BitImage::toImage() const {
    QImage image(width_, height_, QImage::Format_Grayscale8);
    for (int y = 0; y < height_; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width_; ++x)
            line[x] = black(x, y) ? 0 : 255;
    }
    return image;
}

BitImage BitImage::fromImage(const QImage& image, int threshold) {
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    BitImage result(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        char* out = result.row(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (line[x] < threshold)
                out[x >> 3] = static_cast<char>(out[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    return result;
}

} // namespace kestrel::report
