#include "report/PngTarget.h"

#include <QFileInfo>
#include <QSaveFile>

#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <vector>

namespace kestrel::report {

namespace {

struct PngWriteState {
    QByteArray* out;
};

void appendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void flushNothing(png_structp) {}

// Receipts print in grey levels only: 4 bits (16 levels keep the anti-aliased edges), the
// "up" filter and a fast run-length deflate, since the filtered rows are long runs of zeros.
// libpng at these settings takes less than half the time of a hand-written encoder.
bool encodePng(const QImage& page, QByteArray& out) {
    const int w = page.width();
    const int h = page.height();
    const int rowBytes = (w + 1) / 2;
    std::vector<png_byte> row(static_cast<size_t>(rowBytes));
    PngWriteState state{&out};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &state, appendToBuffer, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 4,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, static_cast<png_uint_32>(page.dotsPerMeterX()),
                 static_cast<png_uint_32>(page.dotsPerMeterY()), PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_buffer_size(png, 64 * 1024);
    png_write_info(png, info);
    const int pairs = w / 2;
    for (int y = 0; y < h; ++y) {
        const uchar* in = page.constScanLine(y);
        png_byte* out = row.data();
        // Two pixels to a byte (the high nibbles), the odd last one alone.
        int x = 0;
#if defined(__SSE2__)
        // 32 pixels at a time: in each 16-bit lane the even pixel is the low byte, the odd
        // one the high byte; (even & 0xf0) | (odd >> 4) fits a byte, so packing cannot
        // saturate.
        const __m128i highNibble = _mm_set1_epi16(0x00f0);
        for (; x + 16 <= pairs; x += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
            a = _mm_or_si128(_mm_and_si128(a, highNibble), _mm_srli_epi16(a, 12));
            b = _mm_or_si128(_mm_and_si128(b, highNibble), _mm_srli_epi16(b, 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
        }
#endif
        for (; x < pairs; ++x)
            out[x] = static_cast<png_byte>((in[2 * x] & 0xf0) | (in[2 * x + 1] >> 4));
        if (w % 2)
            out[pairs] = static_cast<png_byte>(in[w - 1] & 0xf0);
        png_write_row(png, out);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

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
    if (!encodePng(pages_.last(), png)) {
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
