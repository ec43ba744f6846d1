#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointF>

class QPainter;

namespace kestrel::report {

class GreyGlyphCache;

// Blends shaped glyph runs straight into the grey page a painter paints on, from glyphs the
// cache rendered once: Qt's raster engine spent about a microsecond a glyph on a 16-level
// ticket, most of a PNG's time.
class GreyTextPainter final {
public:
    // at: in the painter's logical coordinates, as QPainter::drawGlyphRun takes it. False,
    // with nothing drawn, when the painter does not paint on a grey image with a plain scale
    // and opaque colours, or a run has lines the painter draws itself (underline and the like).
    static bool draw(QPainter& painter, const QPointF& at, const QList<QGlyphRun>& runs,
                     const QColor& color, GreyGlyphCache& cache);
};

} // namespace kestrel::report
