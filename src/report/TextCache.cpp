#include "report/TextCache.h"

#include "report/TextBlock.h"

namespace kestrel::report {

namespace {
constexpr qsizetype kMaxBlocks = 4096;
}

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
    const QFont resolved = fonts_.resolve(font, fallback);
    const FontResolver::LineMetrics metrics = fonts_.lineMetrics(resolved);
    auto block = std::make_shared<const TextBlock>(text, resolved, metrics.ascent, metrics.descent,
                                                   barcode, wrap, rightToLeft);
    blocks_.insert(key, block);
    return block;
}

} // namespace kestrel::report
