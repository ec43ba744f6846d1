#include "report/GreyGlyphCache.h"

#include <QGlyphRun>
#include <QPainter>

#include <cmath>

namespace kestrel::report {

namespace {
// A few thousand glyphs cover every face and size a restaurant's tickets use.
constexpr qsizetype kMaxGlyphs = 8192;
} // namespace

size_t qHash(const GreyGlyphCache::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.font, key.glyph, key.quarter, key.milliScale);
}

const GreyGlyphCache::Glyph& GreyGlyphCache::get(const QRawFont& font, quint32 glyph, int quarter,
                                                 double scale) {
    Key key{font, glyph, quarter, std::llround(scale * 1000)};
    if (const auto found = glyphs_.constFind(key); found != glyphs_.cend())
        return *found;
    if (glyphs_.size() >= kMaxGlyphs)
        glyphs_.clear();

    // Room around the outline for anti-aliasing and emboldening.
    const QRectF outline = font.boundingRect(glyph);
    const int left = static_cast<int>(std::floor(outline.left() * scale)) - 3;
    const int top = static_cast<int>(std::floor(outline.top() * scale)) - 3;
    const int right = static_cast<int>(std::ceil(outline.right() * scale)) + 4;
    const int bottom = static_cast<int>(std::ceil(outline.bottom() * scale)) + 3;
    Glyph g;
    g.offset = QPoint(left, top);
    QImage picture(std::max(1, right - left), std::max(1, bottom - top), QImage::Format_Grayscale8);
    picture.fill(255u);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(Qt::black);
        painter.translate(-left + quarter / 4.0, -top);
        painter.scale(scale, scale);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    picture.invertPixels();
    g.coverage = std::move(picture);
    g.rows = g.coverage.constBits();
    g.stride = g.coverage.bytesPerLine();
    g.size = g.coverage.size();
    return *glyphs_.insert(std::move(key), std::move(g));
}

} // namespace kestrel::report
