/*
 * Turns barcode-font text into Code 128 symbol values, measures them and paints their bars. Each
 * character maps to a value, each value to a row of the pattern table, and both widthPx() and
 * draw() count modules the same way, quiet zones included. Sizes are computed in pixels from the
 * point size; draw() alone converts them to whole device dots.
 */
#include "report/Code128.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace kestrel::report {

namespace {

constexpr int kQuietModules = 10;
constexpr char16_t kQuiet = 0x00E6;

// The 107 Code 128 symbols as bar/space module widths.
constexpr std::array<const char*, 107> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// The two ranges join up without a gap in the values: U+007E gives 94 and U+00C3 gives 95, up to
// 106 for U+00CE. Characters outside them give -1.
int valueOf(QChar c) {
    const int u = c.unicode();
    if (u >= 32 && u <= 126)
        return u - 32;
    if (u >= 195 && u <= 206)
        return u - 100;
    return -1;
}

int moduleCount(const std::vector<int>& values) {
    int n = 0;
    // The widths of the stop symbol, 2331112, add up to 13 modules; those of the other symbols add
    // up to 11.
    for (int v : values)
        n += v == 106 ? 13 : 11;
    return n;
}

} // namespace

std::vector<int> Code128::symbols(const QString& text) {
    std::vector<int> out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() == kQuiet)
            continue;
        if (int v = valueOf(c); v >= 0)
            out.push_back(v);
    }
    return out;
}

int Code128::quietZones(const QString& text) {
    return static_cast<int>(text.count(QChar(kQuiet)));
}

const std::vector<int>& Code128::pattern(int value) {
    // Built once, on the first call, and never changed afterwards, so the references handed out
    // stay valid.
    static const std::vector<std::vector<int>> table = [] {
        std::vector<std::vector<int>> t;
        for (const char* p : kPatterns) {
            std::vector<int> widths;
            for (const char* c = p; *c; ++c)
                widths.push_back(*c - '0');
            t.push_back(std::move(widths));
        }
        return t;
    }();
    // Out-of-range values get a reference to this empty list, which draws nothing.
    static const std::vector<int> none;
    return value >= 0 && value < static_cast<int>(table.size()) ? table[value] : none;
}

double Code128::moduleWidthPx(double pointSize) {
    return pointSize * 0.05;
}

double Code128::barHeightPx(double pointSize) {
    // Points to 96-dpi pixels: 72 points make bars 96 px high.
    return pointSize * 96.0 / 72.0;
}

double Code128::widthPx(const QString& text, double pointSize) {
    const auto values = symbols(text);
    // The text for the digits 1234 has five symbols, 4 x 11 + 13 = 57 modules, and two quiet zones
    // of 10, so 77 modules; at 20 points a module is 1 px and the width 77 px.
    const int modules = moduleCount(values) + quietZones(text) * kQuietModules;
    return modules * moduleWidthPx(pointSize);
}

void Code128::draw(QPainter& painter, const QRectF& rectPx, const QString& text, double pointSize,
                   const QColor& color) {
    const auto values = symbols(text);
    if (values.empty())
        return;
    // Work in device dots so every module is a whole number of them.
    const QTransform world = painter.worldTransform();
    // The horizontal scale stands for the whole transform; a zero or negative one, as under a
    // quarter turn or mirroring, falls back to 1.
    const double scale = world.m11() > 0 ? world.m11() : 1.0;
    const QRectF device = world.mapRect(rectPx);
    double module = std::max(1.0, std::round(moduleWidthPx(pointSize) * scale));
    // Rounded up, the bars would run past their rectangle (and a narrow roll's edge): a dot
    // less per module keeps them inside.
    const int modules = moduleCount(values) + quietZones(text) * kQuietModules;
    // At 24 points and a scale of 2.115 a module is 2.54 dots and rounds to 3; 77 modules then
    // take 231 dots, too many for a 196-dot rectangle, so it drops to 2 and the bars take 154.
    if (module * modules > std::round(device.width()) + 0.5)
        module = std::max(1.0, std::floor(moduleWidthPx(pointSize) * scale));
    // Only a leading quiet zone moves the bars; a trailing one is blank paper and needs no
    // drawing.
    const bool leadingQuiet = !text.isEmpty() && text.front().unicode() == kQuiet;
    double x = std::round(device.left()) + (leadingQuiet ? kQuietModules * module : 0);
    const double top = std::round(device.top());
    const double height = std::round(device.height());

    painter.save();
    // The coordinates are device dots already, so the caller's transform must not apply a second
    // time; restore() brings it back.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int v : values) {
        bool bar = true;
        for (int w : pattern(v)) {
            if (bar)
                painter.fillRect(QRectF(x, top, w * module, height), color);
            // Start and module are both whole dots, so each edge stays on the dot grid. Widths
            // alternate from a bar; six of them end in a space, and the stop symbol's seventh
            // closes with a bar.
            x += w * module;
            bar = !bar;
        }
    }
    painter.restore();
}

} // namespace kestrel::report
