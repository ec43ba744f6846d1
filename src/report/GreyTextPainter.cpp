#include "report/GreyTextPainter.h"

#include "report/GreyGlyphCache.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrel::report {

bool GreyTextPainter::draw(QPainter& painter, const QPointF& at, const QList<QGlyphRun>& runs,
                           const QColor& color, GreyGlyphCache& cache) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || color.alpha() != 255)
        return false;
    auto* page = static_cast<QImage*>(device);
    const QTransform t = painter.combinedTransform();
    if (page->format() != QImage::Format_Grayscale8 || t.type() > QTransform::TxScale ||
        t.m11() <= 0 || t.m11() != t.m22() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    for (const QGlyphRun& run : runs)
        if (run.underline() || run.overline() || run.strikeOut())
            return false;

    QRect area = page->rect();
    if (painter.hasClipping()) {
        const QRectF clip = t.mapRect(painter.clipBoundingRect());
        area &= QRect(QPoint(qRound(clip.left()), qRound(clip.top())),
                      QPoint(qRound(clip.right()) - 1, qRound(clip.bottom()) - 1));
    }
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
            const double whole = std::floor(penX);
            const int quarter = static_cast<int>(std::floor((penX - whole) * 4));
            const int x = static_cast<int>(whole);
            const int y = static_cast<int>(std::floor(penY + 0.5));
            const GreyGlyphCache::Glyph& glyph = cache.get(font, glyphs[i], quarter, scale);
            const QRect placed(QPoint(x, y) + glyph.offset, glyph.size);
            const QRect drawn = placed & area;
            if (drawn.isEmpty())
                continue;
            const uchar* coverRow = glyph.rows + (drawn.top() - placed.top()) * glyph.stride +
                                    (drawn.left() - placed.left());
            for (int row = drawn.top(); row <= drawn.bottom(); ++row, coverRow += glyph.stride) {
                const uchar* cover = coverRow;
                uchar* dot = bits + row * stride + drawn.left();
                for (int n = drawn.width(); n > 0; --n, ++cover, ++dot) {
                    if (const int a = *cover)
                        *dot = static_cast<uchar>((*dot * (255 - a) + ink * a + 127) / 255);
                }
            }
        }
    }
    return true;
}

} // namespace kestrel::report
