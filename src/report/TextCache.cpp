#include "report/TextCache.h"

#include "report/TextBlock.h"

#include <algorithm>
#include <cmath>

namespace kestrel::report {

namespace {
constexpr qsizetype kMaxBlocks = 4096;
// Smallest size a word is shrunk to so that it fits its line whole.
constexpr double kMinFittedPoints = 6;
constexpr double kWidthSlackPx = 0.01;
} // namespace

std::shared_ptr<const TextBlock> TextCache::get(const QString& text, const Font& font,
                                                const Font& fallback, double wrapWidthPx,
                                                bool rightToLeft) {
    const bool barcode = FontResolver::isBarcode(font.name);
    const double wrap = barcode || wrapWidthPx <= 0 ? 0 : wrapWidthPx;
    QString key;
    key.reserve(text.size() + font.name.size() + 32);
    key += text;
    key += QLatin1Char('\x1f');
    key += font.name;
    key += QLatin1Char('\x1f');
    key += QString::number(font.size, 'g', 6);
    key += QLatin1Char('/');
    key += QString::number(font.style.toInt());
    key += QLatin1Char('/');
    key += QString::number(wrap, 'f', 3);
    key += rightToLeft ? QLatin1Char('R') : QLatin1Char('L');
    if (auto it = blocks_.constFind(key); it != blocks_.constEnd())
        return *it;

    if (blocks_.size() >= kMaxBlocks)
        blocks_.clear();
    auto shape = [&](const Font& f) {
        const QFont resolved = fonts_.resolve(f, fallback);
        const FontResolver::LineMetrics metrics = fonts_.lineMetrics(resolved);
        return std::make_shared<const TextBlock>(text, resolved, metrics.ascent, metrics.descent,
                                                 barcode, wrap, rightToLeft);
    };
    std::shared_ptr<const TextBlock> block = shape(font);
    // A word wider than its line (a long amount in a narrow column) is never broken: the
    // whole text shrinks until its widest word fits, down to a legible size.
    Font fitted = font;
    if (fitted.size <= 0)
        fitted.size = fallback.size;
    for (int step = 0; step < 8 && wrap > 0 && fitted.size > kMinFittedPoints &&
                       block->naturalWidthPx() > wrap + kWidthSlackPx;
         ++step) {
        const double scaled = fitted.size * wrap / block->naturalWidthPx();
        fitted.size =
            std::max(kMinFittedPoints, std::floor(std::min(scaled, fitted.size - 0.25) * 4) / 4);
        block = shape(fitted);
    }
    blocks_.insert(key, block);
    return block;
}

} // namespace kestrel::report
