#pragma once

#include "report/GlyphRunSink.h"

#include <QPaintEngine>
#include <QPen>
#include <QTransform>

namespace kestrel::report {

class PdfDocument;

// Turns a painter's drawing into PDF content on the document's current page: rectangles and
// paths as PDF paths, pictures as image objects, shaped glyph runs as text in embedded faces.
// Clips are taken as their bounding rectangles (the reports clip to rectangles only).
class PdfPaintEngine final : public QPaintEngine, public GlyphRunSink {
public:
    // dotsPerPoint: the painter's device units to a PDF point.
    PdfPaintEngine(PdfDocument& document, double dotsPerPoint);

    bool begin(QPaintDevice* device) override;
    bool end() override;
    void updateState(const QPaintEngineState& state) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override;
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override;
    Type type() const override { return QPaintEngine::User; }

    void drawGlyphRun(const QPointF& origin, const QGlyphRun& run, const QColor& color,
                      const QFont& requested) override;

    // Ends what the current page's content left open; the next page starts clean.
    void finishPage();

private:
    void applyClip();
    void forgetGraphicsState();
    QTransform deviceToPage() const;
    void drawDecorations(const QPointF& origin, const QGlyphRun& run, const QColor& color);
    void setFill(const QColor& color);
    void setStroke(const QPen& pen);
    void appendPath(const QPainterPath& path);
    bool strokes() const;
    bool startShape(bool& fill, bool& stroke);
    bool fills() const;

    PdfDocument& document_;
    double pointsPerDot_;
    QTransform toPage_; // logical coordinates to PDF points
    QPen pen_;
    QBrush brush_;
    bool smooth_ = false;
    bool clipped_ = false;
    QRectF clip_; // PDF points
    bool clipOpen_ = false;
    QRectF openClip_;
    QColor fill_;
    QColor stroke_;
    double lineWidth_ = -1;
    int cap_ = -1;
    int join_ = -1;
};

} // namespace kestrel::report
