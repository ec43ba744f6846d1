#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace kestrel::report {

// Draws what a Code 128 font would: each character of the text addresses one symbol (value
// v is the character v + 32 below 95, v + 100 from 95 on; 105 start C, 106 stop), U+00E6
// is a quiet zone. Sizes scale with the font's point size like a font's glyphs.
class Code128 final {
public:
    // The symbol values of a barcode-font text; characters that address no symbol are dropped.
    static std::vector<int> symbols(const QString& text);
    // Quiet zones (U+00E6) before and after the symbols.
    static int quietZones(const QString& text);
    // Bar and space widths in modules of one symbol (6 entries, 7 for the stop symbol).
    static const std::vector<int>& pattern(int value);

    static double moduleWidthPx(double pointSize);
    static double barHeightPx(double pointSize);
    static double widthPx(const QString& text, double pointSize);

    // Draws the bars from the left edge of rect, full height; module edges fall on whole
    // device dots so that scanners read them.
    static void draw(QPainter& painter, const QRectF& rectPx, const QString& text, double pointSize,
                     const QColor& color);
};

} // namespace kestrel::report
