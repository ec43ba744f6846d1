#include "report/BitImage.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Bit order reversed within a byte: movemask gives the leftmost dot in the low bit.
constexpr std::array<unsigned char, 256> reversedBits() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        table[static_cast<size_t>(i)] = static_cast<unsigned char>(r);
    }
    return table;
}

constexpr auto kReversed = reversedBits();

} // namespace

// Sixteen dots a step with SSE2 where the machine has it: a receipt page is a million dots or
// more, and dot by dot the threshold took as long as painting the page.
BitImage BitImage::fromImage(const QImage& image, int threshold) {
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    BitImage result(grey.width(), grey.height());
    const int width = grey.width();
    const int limit = std::clamp(threshold, 0, 256);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        auto* out = reinterpret_cast<unsigned char*>(result.row(y));
        int x = 0;
#if defined(__SSE2__)
        if (limit > 0 && limit < 256) {
            // Unsigned "below" as a signed compare of both sides shifted by 128.
            const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
            const __m128i below = _mm_set1_epi8(static_cast<char>(limit ^ 0x80));
            for (; x + 16 <= width; x += 16) {
                const __m128i dots = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), bias);
                const int mask = _mm_movemask_epi8(_mm_cmplt_epi8(dots, below));
                out[x >> 3] = kReversed[static_cast<size_t>(mask & 0xFF)];
                out[(x >> 3) + 1] = kReversed[static_cast<size_t>((mask >> 8) & 0xFF)];
            }
        }
#endif
        for (; x < width; ++x) {
            if (line[x] < limit)
                out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    return result;
}

} // namespace kestrel::report
