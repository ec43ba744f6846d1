#pragma once

#include <QColor>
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
    // boldWanted: the face may lack the bold the text asked for and must be emboldened.
    virtual void drawGlyphRun(const QPointF& origin, const QGlyphRun& run, const QColor& color,
                              bool boldWanted) = 0;
};

} // namespace kestrel::report
