#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPointF>

namespace kestrel::report {

// A paint engine that takes shaped glyphs as they are, so that a document keeps the glyph
// numbers and the faces they came from (a PDF's text stays text). TextBlock hands its lines
// to one when the painter's engine is one; other engines get the lines drawn as usual.
class GlyphRunSink {
public:
    virtual ~GlyphRunSink() = default;

    // origin is in the painter's logical coordinates, as QPainter::drawGlyphRun takes it;
    // requested: the font the text asked for, whose bold or italic the run's face may lack.
    virtual void drawGlyphRun(const QPointF& origin, const QGlyphRun& run, const QColor& color,
                              const QFont& requested) = 0;
};

} // namespace kestrel::report
