/*
 * Runs command-line tools on finished reports and decodes PNG bytes with code of its own, so that
 * output can be judged without the library that wrote it. The PDF helpers pass what runTool
 * printed through string matching. The PNG path walks the chunks, inflates the joined data, undoes
 * the row filters and returns an 8-bit image, whose multiples of 17 are the levels pixelsOffLevel
 * expects. No results are kept between calls, and failure comes back as a value: started false, an
 * empty string, a negative size, or a null image with a reason.
 */
#include "report/ReportTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QtEndian>

#include <libdeflate.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kestrel::report::test {

// A tool that cannot be started leaves the defaults, started false and exitCode -1, which tells a
// missing tool from one that ran and printed nothing.
ToolResult runTool(const QString& program, const QStringList& args) {
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    process.waitForFinished(60000);
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

QString normalisedText(const QString& text) {
    // NFKC turns a ligature such as U+FB01 into the letters f and i, but it leaves direction marks
    // in place, so these need the second step.
    QString out = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    out.remove(marks);
    return out;
}

QString pdfText(const QString& path) {
    // The final "-" sends the text to standard output, where runTool collects it.
    return normalisedText(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .out);
}

QString pdfInfoField(const QString& path, const QString& field) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {path}).out;
    // The colon is part of the match, so asking for "Page" does not pick up the line "Pages: 3".
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

QSizeF pdfPageSizeMm(const QString& path) {
    static const QRegularExpression size(QStringLiteral("([0-9.]+) x ([0-9.]+) pts"));
    const auto match = size.match(pdfInfoField(path, QStringLiteral("Page size")));
    if (!match.hasMatch())
        return {-1, -1};
    // A point is 1/72 inch and an inch is 25.4 mm: 595.276 pts gives 210.0 mm.
    const double toMm = 25.4 / 72.0;
    return {match.captured(1).toDouble() * toMm, match.captured(2).toDouble() * toMm};
}

namespace {

QImage fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return QImage();
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, as PNG demands. For
// a=10, b=20, c=10 the estimate is 20, so b wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

QImage strictGrey4Png(const QByteArray& file, QString* error) {
    const auto* d = reinterpret_cast<const uchar*>(file.constData());
    const qsizetype size = file.size();
    if (size < 8 || file.left(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return fail(error, QStringLiteral("no PNG signature"));
    quint32 width = 0, height = 0;
    int dpmX = 0, dpmY = 0;
    QByteArray idat;
    bool header = false, ended = false;
    for (qsizetype at = 8; at < size;) {
        if (ended)
            return fail(error, QStringLiteral("bytes after IEND"));
        // Length, type and CRC take 12 bytes even with an empty body. This check also keeps the
        // subtraction below from going negative.
        if (size - at < 12)
            return fail(error, QStringLiteral("truncated chunk"));
        const quint32 length = qFromBigEndian<quint32>(d + at);
        if (length > quint32(size - at - 12))
            return fail(error, QStringLiteral("chunk longer than the file"));
        const QByteArray type(reinterpret_cast<const char*>(d + at + 4), 4);
        const uchar* body = d + at + 8;
        // The CRC covers type and body but not the length field, hence the start at +4 and the
        // length + 4 bytes.
        if (libdeflate_crc32(0, d + at + 4, length + 4) != qFromBigEndian<quint32>(body + length))
            return fail(error, QStringLiteral("bad CRC in ") + QString::fromLatin1(type));
        if (!header && type != "IHDR")
            return fail(error, QStringLiteral("IHDR is not first"));
        if (type == "IHDR") {
            if (header || length != 13)
                return fail(error, QStringLiteral("bad IHDR"));
            header = true;
            width = qFromBigEndian<quint32>(body);
            height = qFromBigEndian<quint32>(body + 4);
            if (width == 0 || height == 0 || body[8] != 4 || body[9] != 0 || body[10] != 0 ||
                body[11] != 0 || body[12] != 0)
                return fail(error, QStringLiteral("not a 4-bit grey, non-interlaced image"));
        } else if (type == "pHYs") {
            if (length != 9 || body[8] != 1)
                return fail(error, QStringLiteral("bad pHYs"));
            dpmX = int(qFromBigEndian<quint32>(body));
            dpmY = int(qFromBigEndian<quint32>(body + 4));
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
            // joined before inflating.
            idat.append(reinterpret_cast<const char*>(body), length);
        } else if (type == "IEND") {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            // A clear 0x20 bit, an upper-case first letter, marks a chunk a decoder must
            // understand. "tEXt" is skipped, "PLTE" is refused.
            return fail(error, QStringLiteral("unknown critical chunk"));
        }
        at += 12 + qsizetype(length);
    }
    if (!ended)
        return fail(error, QStringLiteral("no IEND"));

    // Two pixels share a byte, rounded up, and each row has a filter byte in front: 5 x 2 pixels
    // need 2 * (3 + 1) = 8 bytes.
    const std::size_t rowBytes = (width + 1) / 2;
    std::vector<uchar> raw(std::size_t(height) * (rowBytes + 1));
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::size_t used = 0;
    // Without an output length argument the stream must fill the buffer exactly.
    if (libdeflate_zlib_decompress_ex(inflater.get(), idat.constData(), std::size_t(idat.size()),
                                      raw.data(), raw.size(), &used, nullptr) != LIBDEFLATE_SUCCESS)
        return fail(error, QStringLiteral("IDAT does not inflate to the image size"));
    if (used != std::size_t(idat.size()))
        return fail(error, QStringLiteral("bytes after the zlib stream"));

    QImage image(int(width), int(height), QImage::Format_Grayscale8);
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    std::vector<uchar> above(rowBytes, 0);
    for (quint32 y = 0; y < height; ++y) {
        uchar* row = raw.data() + y * (rowBytes + 1);
        const int filter = row[0];
        uchar* cur = row + 1;
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // Rows are unfiltered in place from left to right, so this byte is already restored.
            // Filters work on whole bytes here, not on single pixels.
            const int left = x ? cur[x - 1] : 0;
            const int up = above[x];
            const int upLeft = x ? above[x - 1] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                cur[x] = uchar(cur[x] + left);
                break;
            case 2:
                cur[x] = uchar(cur[x] + up);
                break;
            case 3:
                cur[x] = uchar(cur[x] + (left + up) / 2);
                break;
            case 4:
                cur[x] = uchar(cur[x] + paeth(left, up, upLeft));
                break;
            default:
                return fail(error, QStringLiteral("unknown filter type"));
            }
        }
        std::copy(cur, cur + rowBytes, above.begin());
        uchar* out = image.scanLine(int(y));
        // The high nibble is the left pixel: byte 0x3F gives 51 and 255. With an odd width the
        // last low nibble is padding and is not read.
        for (quint32 x = 0; x < width; ++x)
            out[x] = uchar(((x % 2 ? cur[x / 2] : cur[x / 2] >> 4) & 0x0f) * 17);
    }
    return image;
}

int pixelsOffLevel(const QImage& page, const QImage& read) {
    if (read.size() != page.size())
        return -1;
    const QImage grey = read.convertToFormat(QImage::Format_Grayscale8);
    const QImage original = page.convertToFormat(QImage::Format_Grayscale8);
    int off = 0;
    // A page value of 200 has high nibble 12, so only 204 counts as right.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            off += grey.constScanLine(y)[x] != (original.constScanLine(y)[x] >> 4) * 17;
    return off;
}

} // namespace kestrel::report::test
