#include "report/GreyGlyphCache.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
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
    // Cut to the dots with ink: the room left around the outline is most of the picture and
    // would be blended for nothing on every glyph drawn. A blank glyph keeps no picture.
    int inkTop = picture.height();
    int inkBottom = -1;
    int inkLeft = picture.width();
    int inkRight = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            if (line[x]) {
                inkTop = std::min(inkTop, y);
                inkBottom = y;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    if (inkBottom >= 0) {
        const QRect inked(QPoint(inkLeft, inkTop), QPoint(inkRight, inkBottom));
        g.offset += inked.topLeft();
        g.coverage = inked == picture.rect() ? std::move(picture) : picture.copy(inked);
    }
    g.rows = g.coverage.constBits();
    g.stride = g.coverage.bytesPerLine();
    g.size = g.coverage.size();
    return *glyphs_.insert(std::move(key), std::move(g));
}

} // namespace kestrel::report
