#pragma once

#include <QByteArray>
#include <QImage>

namespace kestrel::report {

// A 1-bit picture as receipt printers take it: rows of bytes, the leftmost dot in the high
// bit, a set bit printed black. Rows are whole bytes, so a width that is not a multiple of 8
// leaves white padding bits at the right of every row.
class BitImage final {
public:
    BitImage() = default;
    // White; width and height in dots.
    BitImage(int width, int height);

    bool isNull() const { return width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }

    bool black(int x, int y) const {
        return (bits_[y * bytesPerRow_ + (x >> 3)] & (0x80 >> (x & 7))) != 0;
    }
    void setBlack(int x, int y, bool on);

    const char* row(int y) const { return bits_.constData() + y * bytesPerRow_; }
    char* row(int y) { return bits_.data() + y * bytesPerRow_; }
    const QByteArray& bits() const { return bits_; }

    // Rows of another image of the same width below these.
    void appendRows(const BitImage& below);
    // Black and white, for PNG files and comparisons.
    QImage toImage() const;
    // Dots darker than the threshold (0-255 grey) are black.
    static BitImage fromImage(const QImage& image, int threshold = 128);

    friend bool operator==(const BitImage& a, const BitImage& b) {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.bits_ == b.bits_;
    }

private:
    int width_ = 0;
    int height_ = 0;
    int bytesPerRow_ = 0;
    QByteArray bits_;
};

} // namespace kestrel::report
