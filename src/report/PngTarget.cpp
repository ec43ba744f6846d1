#include "report/PngTarget.h"

#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <vector>

#ifdef KESTREL_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cmath>

namespace kestrel::report {

namespace {

quint32 crc32(const QByteArray& data, quint32 crc = 0xFFFFFFFFu) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (char byte : data)
        crc = table[(crc ^ static_cast<uchar>(byte)) & 0xFF] ^ (crc >> 8);
    return crc;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    out.append(static_cast<char>(value >> 24));
    out.append(static_cast<char>(value >> 16));
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    appendBigEndian(out, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendBigEndian(out, crc32(typed) ^ 0xFFFFFFFFu);
}

// A zlib stream. Filtered receipt rows are long runs of zeros: run-length deflate packs them
// nearly as well as the default and many times faster.
QByteArray deflateRle(const QByteArray& raw) {
#ifdef KESTREL_HAVE_ZLIB
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK) {
        QByteArray out;
        out.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(raw.size()))));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        z.avail_in = static_cast<uInt>(raw.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&z, Z_FINISH);
        const auto written = static_cast<qsizetype>(z.total_out);
        deflateEnd(&z);
        if (status == Z_STREAM_END) {
            out.truncate(written);
            return out;
        }
    }
#endif
    return qCompress(raw, 1).mid(4); // qCompress puts the length first
}

// A 4-bit grey PNG (16 levels keep the anti-aliased edges) with the "up" filter and a
// run-length deflate: Qt's writer spends most of a receipt's time choosing filters.
QByteArray encodePng(const QImage& page) {
    const int w = page.width();
    const int h = page.height();
    const int rowBytes = (w + 1) / 2;
    QByteArray raw(qsizetype(h) * (rowBytes + 1), Qt::Uninitialized);
    std::vector<uchar> previous(static_cast<size_t>(rowBytes), 0);
    std::vector<uchar> current(static_cast<size_t>(rowBytes), 0);
    auto* out = reinterpret_cast<uchar*>(raw.data());
    for (int y = 0; y < h; ++y) {
        const uchar* in = page.constScanLine(y);
        for (int x = 0; x < rowBytes; ++x) {
            const int hi = in[2 * x] >> 4;
            const int lo = 2 * x + 1 < w ? in[2 * x + 1] >> 4 : 0;
            current[x] = static_cast<uchar>(hi << 4 | lo);
        }
        *out++ = 2; // up; the row above the first is zeros
        for (int x = 0; x < rowBytes; ++x)
            *out++ = static_cast<uchar>(current[x] - previous[x]);
        std::swap(previous, current);
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, static_cast<quint32>(w));
    appendBigEndian(header, static_cast<quint32>(h));
    header.append("\x04\x00\x00\x00\x00", 5); // 4-bit grey, deflate, no interlace
    appendChunk(png, "IHDR", header);
    QByteArray phys;
    appendBigEndian(phys, static_cast<quint32>(page.dotsPerMeterX()));
    appendBigEndian(phys, static_cast<quint32>(page.dotsPerMeterY()));
    phys.append('\x01');
    appendChunk(png, "pHYs", phys);
    appendChunk(png, "IDAT", deflateRle(raw));
    appendChunk(png, "IEND", QByteArray());
    return png;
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
    QSaveFile file(pagePath(index));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(encodePng(pages_.last())) < 0 || !file.commit()) {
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
