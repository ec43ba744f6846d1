/*
 * Turns a bit image and a few options into the bytes a receipt printer runs, appended front to
 * back with no state kept between calls. optionsFor() maps a printer's settings onto Options, and
 * encode() then writes them out, so the drawer pulse follows the cut.
 */
#include "escpos/EscPosEncoder.h"

#include <algorithm>
#include <cmath>

namespace kestrel::print {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;

void appendByte(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
}

} // namespace

EscPosEncoder::Options EscPosEncoder::optionsFor(const ReceiptPrinter& printer, bool cashDrawer) {
    Options options;
    options.cut = printer.cut;
    // Millimetres to dots, rounded to the nearest: 4 mm at 203 dpi is 31.97, so 32.
    options.feedDots = static_cast<int>(std::lround(printer.feedMm * printer.dpi / 25.4));
    options.drawerPin = cashDrawer ? printer.drawerPin : 0;
    return options;
}

QByteArray EscPosEncoder::encode(const report::BitImage& raster, const Options& options) {
    QByteArray out;
    const int rowBytes = raster.bytesPerRow();
    const int height = raster.isNull() ? 0 : raster.height();
    out.reserve(16 + height * (rowBytes + 1) + 64);
    out.append(ESC).append('@');

    // The command's width is 16 bits of bytes and each band at most MaxBandBytes.
    const int bandRows = rowBytes > 0 ? std::max(1, MaxBandBytes / rowBytes) : 0;
    // At 72 bytes a row a band holds 4096 / 72 = 56 rows, so 130 rows go out as 56, 56 and 18.
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        out.append(GS).append('v').append('0');
        appendByte(out, 0);
        appendByte(out, rowBytes);
        appendByte(out, rowBytes >> 8);
        appendByte(out, rows);
        appendByte(out, rows >> 8);
        // Reads the band as one block, so the image's rows must lie back to back in memory.
        out.append(raster.row(top), static_cast<qsizetype>(rows) * rowBytes);
    }

    // ESC J takes a single byte, so a long feed is split: 600 dots become 255, 255 and 90.
    for (int left = std::max(0, options.feedDots); left > 0; left -= 255) {
        out.append(ESC).append('J');
        appendByte(out, std::min(left, 255));
    }
    switch (options.cut) {
    case ReceiptPrinter::Cut::Partial:
        out.append(GS).append('V');
        appendByte(out, 1);
        break;
    case ReceiptPrinter::Cut::Full:
        out.append(GS).append('V');
        appendByte(out, 0);
        break;
    case ReceiptPrinter::Cut::None:
        break;
    }
    if (options.drawerPin == 2 || options.drawerPin == 5) {
        // 50 ms on, 500 ms off: within what drawer solenoids take.
        out.append(ESC).append('p');
        appendByte(out, options.drawerPin == 2 ? 0 : 1);
        appendByte(out, 25);
        appendByte(out, 250);
    }
    return out;
}

} // namespace kestrel::print
