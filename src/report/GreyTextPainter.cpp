/*
 * Draws glyph runs by blending cached coverage into the bytes of a grey image. draw() first tests
 * the painter's state and the runs, and refuses before changing a dot, so a caller can still draw
 * them another way. It then works out each glyph's device position, gets its coverage from the
 * cache, cuts it to the visible area and hands the remaining rows to blendRow().
 */
#include "report/GreyTextPainter.h"

#include "report/GreyGlyphCache.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::report {

namespace {

// dot = (dot * (255 - a) + ink * a) / 255, rounded, for coverage a: no coverage leaves the dot
// as it was, so every dot of the row is blended without asking. At most 255 * 255 + 127
// before the division, which (x + 1 + (x >> 8)) >> 8 then makes exactly.
void blendRow(uchar* dot, const uchar* cover, int count, int ink) {
    // Shared by both loops: for 19 dots the vector loop takes 16 and the scalar loop the last 3;
    // without SSE2 the scalar loop takes all.
    int n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i inks = _mm_set1_epi16(static_cast<short>(ink));
    const __m128i half = _mm_set1_epi16(127);
    const __m128i one = _mm_set1_epi16(1);
    for (; n + 8 <= count; n += 8) {
        const __m128i a =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cover + n)), zero);
        const __m128i d =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dot + n)), zero);
        // The sum peaks at 65152, which fits an unsigned 16-bit lane, so the shifts below must be
        // logical, not arithmetic.
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(full, a)),
                                  _mm_add_epi16(_mm_mullo_epi16(inks, a), half));
        // Dot 200, ink 0, coverage 128: x = 200 * 127 + 127 = 25527, and (25527 + 1 + 99) >> 8 =
        // 100.
        x = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dot + n), _mm_packus_epi16(x, zero));
    }
#endif
    for (; n < count; ++n) {
        const int a = cover[n];
        dot[n] = static_cast<uchar>((dot[n] * (255 - a) + ink * a + 127) / 255);
    }
}

} // namespace

bool GreyTextPainter::draw(QPainter& painter, const QPointF& at, const QList<QGlyphRun>& runs,
                           const QColor& color, GreyGlyphCache& cache) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || color.alpha() != 255)
        return false;
    auto* page = static_cast<QImage*>(device);
    const QTransform t = painter.combinedTransform();
    // The cache renders with a single positive scale, so mirrored or unequal axes are refused
    // along with rotation and shear.
    if (page->format() != QImage::Format_Grayscale8 || t.type() > QTransform::TxScale ||
        t.m11() <= 0 || t.m11() != t.m22() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // All runs are tested before any is drawn; refusing halfway would leave part of the text on
    // the page.
    for (const QGlyphRun& run : runs)
        if (run.underline() || run.overline() || run.strikeOut())
            return false;

    QRect area = page->rect();
    if (painter.hasClipping()) {
        // The clip comes in logical coordinates and is mapped to dots. QRect's corner points are
        // inclusive, hence the - 1: a clip from 10 to 20 covers dots 10 to 19.
        const QRectF clip = t.mapRect(painter.clipBoundingRect());
        area &= QRect(QPoint(qRound(clip.left()), qRound(clip.top())),
                      QPoint(qRound(clip.right()) - 1, qRound(clip.bottom()) - 1));
    }
    // Text wholly clipped away counts as drawn.
    if (area.isEmpty())
        return true;

    const int ink = qGray(color.rgb());
    // A plain scale: the transform's map, without asking it each glyph what kind it is.
    const double scale = t.m11();
    const double dx = t.dx();
    const double dy = t.dy();
    uchar* bits = page->bits();
    const qsizetype stride = page->bytesPerLine();
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const qsizetype count = std::min(glyphs.size(), positions.size());
        for (qsizetype i = 0; i < count; ++i) {
            // Where Qt's raster engine puts a glyph: the quarter dot at or left of its
            // position, the nearest whole line.
            const double penX = (at.x() + positions[i].x()) * scale + dx;
            const double penY = (at.y() + positions[i].y()) * scale + dy;
            // floor, not a cast, keeps quarter within 0 to 3 left of the page too: 12.6 gives dot
            // 12, quarter 2; -0.3 gives dot -1, quarter 2.
            const double whole = std::floor(penX);
            const int quarter = static_cast<int>(std::floor((penX - whole) * 4));
            const int x = static_cast<int>(whole);
            const int y = static_cast<int>(std::floor(penY + 0.5));
            // Use the reference before the next get(), which may insert into the cache or empty
            // it.
            const GreyGlyphCache::Glyph& glyph = cache.get(font, glyphs[i], quarter, scale);
            const QRect placed(QPoint(x, y) + glyph.offset, glyph.size);
            const QRect drawn = placed & area;
            // Blank glyphs leave here as well, their size being empty.
            if (drawn.isEmpty())
                continue;
            // Skips the coverage cut off above and to the left: a glyph placed at x = -2 on an
            // area starting at 0 begins two bytes into its row.
            const uchar* coverRow = glyph.rows + (drawn.top() - placed.top()) * glyph.stride +
                                    (drawn.left() - placed.left());
            for (int row = drawn.top(); row <= drawn.bottom(); ++row, coverRow += glyph.stride) {
                blendRow(bits + row * stride + drawn.left(), coverRow, drawn.width(), ink);
            }
        }
    }
    return true;
}

} // namespace kestrel::report
