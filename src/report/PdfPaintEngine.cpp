/*
 * Translates painter calls into PDF operators appended to the document's current page. updateState
 * only stores what the painter reports; each drawing call then settles the clip, writes the
 * colours and line settings that differ from those last written, and adds its geometry in page
 * points. An open clip is one q waiting for its Q, and since Q also restores colours and line
 * settings, the remembered ones are dropped whenever a clip opens or closes. Glyph runs enter by a
 * separate call and become text, or filled outlines when the document cannot embed the face.
 */
#include "report/PdfPaintEngine.h"

#include "report/PdfDocument.h"
#include "report/PdfFontProgram.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace kestrel::report {

namespace {

void number(QByteArray& out, double value) {
    PdfDocument::appendNumber(out, value);
    out.append(' ');
}

void colour(QByteArray& out, const QColor& color, bool stroke) {
    const QColor rgb = color.toRgb();
    // Equal 8-bit components take the one-operand grey operators, so black is "0 g" rather than "0
    // 0 0 rg".
    if (rgb.red() == rgb.green() && rgb.green() == rgb.blue()) {
        number(out, rgb.redF());
        out.append(stroke ? "G\n" : "g\n");
        return;
    }
    number(out, rgb.redF());
    number(out, rgb.greenF());
    number(out, rgb.blueF());
    out.append(stroke ? "RG\n" : "rg\n");
}

char* writeHex16(char* at, quint16 code) {
    static const char digits[] = "0123456789ABCDEF";
    at[0] = digits[(code >> 12) & 15];
    at[1] = digits[(code >> 8) & 15];
    at[2] = digits[(code >> 4) & 15];
    at[3] = digits[code & 15];
    return at + 4;
}

void hexGlyph(QByteArray& out, quint16 code) {
    char hex[6] = {'<', 0, 0, 0, 0, '>'};
    writeHex16(hex + 1, code);
    out.append(hex, 6);
}

// The square root of the determinant is one length factor for the whole transform, unaffected by
// rotation. Scaling by 2 across and 8 down gives 4, so a pen keeps one width in both directions.
double scaleOf(const QTransform& t) {
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

} // namespace

PdfPaintEngine::PdfPaintEngine(PdfDocument& document, double dotsPerPoint)
    : QPaintEngine(QPaintEngine::AllFeatures), document_(document),
      pointsPerDot_(1 / dotsPerPoint) {}

bool PdfPaintEngine::begin(QPaintDevice*) {
    setActive(true);
    return true;
}

bool PdfPaintEngine::end() {
    finishPage();
    setActive(false);
    return true;
}

void PdfPaintEngine::finishPage() {
    if (clipOpen_)
        document_.content().append("Q\n");
    clipOpen_ = false;
    forgetGraphicsState();
}

// After Q (or before q) the colours and line settings in force are no longer known.
void PdfPaintEngine::forgetGraphicsState() {
    // None of these values can match a real setting: an invalid colour equals no valid one, and -1
    // is no width, cap or join. The next setFill or setStroke therefore writes its operators
    // again.
    fill_ = stroke_ = QColor();
    lineWidth_ = -1;
    cap_ = join_ = -1;
}

QTransform PdfPaintEngine::deviceToPage() const {
    // Device y runs down from the top and PDF y up from the bottom, hence the negative scale and
    // the shift by the page height. At 1200 dpi k is 0.06, so dot (1000, 1000) on a page 842
    // points high lands at (60, 782).
    const double k = pointsPerDot_;
    return QTransform(k, 0, 0, -k, 0, document_.pagePoints().height());
}

void PdfPaintEngine::updateState(const QPaintEngineState& state) {
    const QPaintEngine::DirtyFlags flags = state.state();
    if (flags & DirtyTransform)
        toPage_ = state.transform() * deviceToPage();
    if (flags & DirtyPen)
        pen_ = state.pen();
    if (flags & DirtyBrush)
        brush_ = state.brush();
    if (flags & DirtyHints)
        smooth_ = state.renderHints() & QPainter::SmoothPixmapTransform;
    // clipBoundingRect is in logical coordinates, so the painter's combined transform is applied
    // before the page mapping. Under rotation mapRect gives the upright box around the clip.
    if (flags & (DirtyClipEnabled | DirtyClipRegion | DirtyClipPath | DirtyTransform)) {
        QPainter* p = painter();
        clipped_ = p && p->hasClipping();
        if (clipped_)
            clip_ = (p->combinedTransform() * deviceToPage()).mapRect(p->clipBoundingRect());
    }
}

void PdfPaintEngine::applyClip() {
    QByteArray& out = document_.content();
    // PDF can only narrow a clip, never widen it, so a different clip needs the old one undone by
    // Q first. At most one q is open for clipping at a time.
    if (clipOpen_ && (!clipped_ || clip_ != openClip_)) {
        out.append("Q\n");
        clipOpen_ = false;
        forgetGraphicsState();
    }
    if (clipped_ && !clipOpen_) {
        out.append("q ");
        // clip_ is in page points with y up, so its top(), the smallest y, is the lower edge that
        // "re" expects. W then narrows the clip and n ends the path without painting it.
        number(out, clip_.left());
        number(out, clip_.top());
        number(out, clip_.width());
        number(out, clip_.height());
        out.append("re W n\n");
        clipOpen_ = true;
        openClip_ = clip_;
        forgetGraphicsState();
    }
}

void PdfPaintEngine::setFill(const QColor& color) {
    if (color == fill_)
        return;
    fill_ = color;
    colour(document_.content(), color, false);
}

void PdfPaintEngine::setStroke(const QPen& pen) {
    QByteArray& out = document_.content();
    if (pen.color() != stroke_) {
        stroke_ = pen.color();
        colour(out, stroke_, true);
    }
    // A cosmetic or zero-width pen ignores the transform and is at least one device dot wide, 0.06
    // points at 1200 dpi. Other widths are logical: a pen of 2 under a scale of 0.06 becomes 0.12
    // points.
    const double width = pen.isCosmetic() || pen.widthF() <= 0
                             ? std::max(1.0, pen.widthF()) * pointsPerDot_
                             : pen.widthF() * scaleOf(toPage_);
    if (width != lineWidth_) {
        lineWidth_ = width;
        number(out, width);
        out.append("w\n");
    }
    // PDF numbers the caps 0 butt, 1 round, 2 square, and the joins 0 mitre, 1 round, 2 bevel.
    // Join styles not tested for here fall to the mitre.
    const int cap = pen.capStyle() == Qt::RoundCap ? 1 : pen.capStyle() == Qt::SquareCap ? 2 : 0;
    const int join = pen.joinStyle() == Qt::RoundJoin   ? 1
                     : pen.joinStyle() == Qt::BevelJoin ? 2
                                                        : 0;
    if (cap != cap_) {
        cap_ = cap;
        out.append(QByteArray::number(cap) + " J\n");
    }
    if (join != join_) {
        join_ = join;
        out.append(QByteArray::number(join) + " j\n");
    }
}

bool PdfPaintEngine::strokes() const {
    return pen_.style() != Qt::NoPen && pen_.color().alpha() > 0;
}

bool PdfPaintEngine::fills() const {
    return brush_.style() != Qt::NoBrush && brush_.color().alpha() > 0;
}

// Only builds the path; the caller must follow it with a painting operator.
void PdfPaintEngine::appendPath(const QPainterPath& path) {
    QByteArray& out = document_.content();
    const QPainterPath mapped = toPage_.map(path);
    for (int i = 0; i < mapped.elementCount(); ++i) {
        const QPainterPath::Element e = mapped.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            number(out, e.x);
            number(out, e.y);
            out.append("m\n");
            break;
        case QPainterPath::LineToElement:
            number(out, e.x);
            number(out, e.y);
            out.append("l\n");
            break;
        // Qt stores a cubic curve as three elements: this one is the first control point, and the
        // two data elements after it are the second control point and the end. All three go out
        // together and i skips the two already used.
        case QPainterPath::CurveToElement: {
            const QPainterPath::Element c2 = mapped.elementAt(i + 1);
            const QPainterPath::Element to = mapped.elementAt(i + 2);
            for (const auto& p : {e, c2, to}) {
                number(out, p.x);
                number(out, p.y);
            }
            out.append("c\n");
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
}

// The clip and colours for a shape in the current pen and brush; false when neither paints.
bool PdfPaintEngine::startShape(bool& fill, bool& stroke) {
    fill = fills();
    stroke = strokes();
    // Returning before applyClip leaves the content untouched when nothing would be painted.
    if (!fill && !stroke)
        return false;
    applyClip();
    if (fill)
        setFill(brush_.color());
    if (stroke)
        setStroke(pen_);
    return true;
}

void PdfPaintEngine::drawRects(const QRectF* rects, int count) {
    bool fill = false;
    bool stroke = false;
    if (!startShape(fill, stroke))
        return;
    QByteArray& out = document_.content();
    // "re" can only describe a rectangle parallel to the page axes, so a rotated or sheared one is
    // written as a closed path instead.
    const bool upright = toPage_.m12() == 0 && toPage_.m21() == 0;
    for (int i = 0; i < count; ++i) {
        if (upright) {
            const QRectF r = toPage_.mapRect(rects[i]).normalized();
            number(out, r.left());
            number(out, r.top());
            number(out, r.width());
            number(out, r.height());
            out.append("re\n");
        } else {
            QPainterPath path;
            path.addRect(rects[i]);
            appendPath(path);
            // Closing the subpath gives a stroked outline a join at its starting corner instead of
            // two line ends.
            out.append("h\n");
        }
    }
    // One operator paints the whole batch as a single path: all the fills come first, then the
    // outlines.
    out.append(fill && stroke ? "B\n" : fill ? "f\n" : "S\n");
}

void PdfPaintEngine::drawPath(const QPainterPath& path) {
    bool fill = false;
    bool stroke = false;
    if (path.isEmpty() || !startShape(fill, stroke))
        return;
    appendPath(path);
    // The starred operators fill by the even-odd rule, the plain ones by nonzero winding. S has no
    // such pair because the rule does not affect a stroke.
    const bool evenOdd = path.fillRule() == Qt::OddEvenFill;
    document_.content().append(fill && stroke ? (evenOdd ? "B*\n" : "B\n")
                               : fill         ? (evenOdd ? "f*\n" : "f\n")
                                              : "S\n");
}

void PdfPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    if (count < 2)
        return;
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i]);
    if (mode == PolylineMode) {
        // An open line must not be filled, so the brush is withheld while drawPath runs. It has to
        // be put back, because updateState replaces brush_ only when the painter marks it as
        // changed.
        const QBrush brush = brush_;
        brush_ = Qt::NoBrush;
        drawPath(path);
        brush_ = brush;
        return;
    }
    path.closeSubpath();
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    drawPath(path);
}

void PdfPaintEngine::drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) {
    drawImage(rect, pixmap.toImage(), source, Qt::AutoColor);
}

void PdfPaintEngine::drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                               Qt::ImageConversionFlags) {
    if (image.isNull() || rect.isEmpty())
        return;
    // toAlignedRect rounds outwards to whole pixels, so a source from 0.5 to 9.5 takes pixels 0 to
    // 9. The intersection keeps the copy inside the image.
    const QRect part = source.toAlignedRect().intersected(image.rect());
    if (part.isEmpty())
        return;
    const int index = document_.imageFor(part == image.rect() ? image : image.copy(part), smooth_);
    applyClip();
    // The unit square of image space onto the rectangle, its first row at the top.
    const QPointF origin = toPage_.map(rect.bottomLeft());
    QByteArray& out = document_.content();
    // This pair encloses nothing but the matrix and the picture, so the remembered colours and
    // line settings still hold after Q.
    out.append("q ");
    // The first two numbers are the picture's width vector on the page and the next two its height
    // vector, negated because image space has y up. With scales 0.06 and -0.06, a 1000 by 500
    // rectangle gives 60 0 0 30.
    number(out, toPage_.m11() * rect.width());
    number(out, toPage_.m12() * rect.width());
    number(out, -toPage_.m21() * rect.height());
    number(out, -toPage_.m22() * rect.height());
    number(out, origin.x());
    number(out, origin.y());
    out.append("cm /Im" + QByteArray::number(index) + " Do Q\n");
}

// Underline, overline and strike-out as Qt's painter draws them: the face's line thickness,
// across the run from its leftmost glyph to the end of its rightmost.
void PdfPaintEngine::drawDecorations(const QPointF& origin, const QGlyphRun& run,
                                     const QColor& color) {
    if (!run.underline() && !run.overline() && !run.strikeOut())
        return;
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    // Needs at least one position; drawGlyphRun has already turned away empty runs and those whose
    // positions do not match their glyphs.
    double left = positions[0].x();
    double right = left;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        left = std::min(left, positions[i].x());
        right = std::max(right, positions[i].x() + (i < advances.size() ? advances[i].x() : 0));
    }
    const double thickness = std::max(font.lineThickness(), 0.1);
    const double baseline = origin.y() + positions[0].y();
    QList<double> middles;
    if (run.underline()) {
        // Qt's own rounding: half a pixel below the whole pixel under the face's position,
        // but inside the descent.
        double offset = std::ceil(font.underlinePosition()) + 0.5;
        // With an underline position of 1.3 the offset starts as 2.5. A descent of 4 leaves it so,
        // while a descent of 2 pulls it up to 1.5.
        if (font.underlinePosition() <= font.descent())
            offset = std::min(offset, font.descent() - 0.5);
        middles.append(baseline + offset);
    }
    if (run.overline())
        middles.append(baseline - font.ascent());
    // Logical y runs down, so subtracting moves up: an ascent of 12 puts the strike-out 4 above
    // the baseline.
    if (run.strikeOut())
        middles.append(baseline - font.ascent() / 3);
    const QBrush brush = brush_;
    const QPen pen = pen_;
    brush_ = color;
    pen_ = Qt::NoPen;
    for (const double middle : middles) {
        // Both ends are rounded down to whole logical units: a run from 10.7 to 52.3 gets a line
        // from 10, 42 long.
        const double from = std::floor(origin.x() + left);
        const QRectF line(from, middle - thickness / 2, std::floor(origin.x() + right) - from,
                          thickness);
        drawRects(&line, 1);
    }
    brush_ = brush;
    pen_ = pen;
}

void PdfPaintEngine::drawGlyphRun(const QPointF& origin, const QGlyphRun& run, const QColor& color,
                                  const QFont& requested) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.isEmpty() || positions.size() != glyphs.size() || color.alpha() == 0)
        return;
    // QPainter brings the engine up to date before calling its drawing overrides, but this
    // function is not one of them. Without the sync, a transform or clip set just before the text
    // would be missed.
    syncState();
    applyClip();
    const QRawFont font = run.rawFont();
    const int index = document_.fontFor(font);
    if (index < 0) {
        // Not an embeddable face: its outlines, filled.
        QPainterPath outlines;
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            outlines.addPath(font.pathForGlyph(glyphs[i]).translated(origin + positions[i]));
        // drawPath takes its colours from the members, so the text colour stands in for the brush,
        // without a pen, until the outlines are written.
        const QBrush brush = brush_;
        const QPen pen = pen_;
        brush_ = color;
        pen_ = Qt::NoPen;
        drawPath(outlines);
        brush_ = brush;
        pen_ = pen;
        drawDecorations(origin, run, color);
        return;
    }
    setFill(color);
    QByteArray& out = document_.content();
    const bool embolden = requested.bold() && !document_.font(index).bold();
    // Slanted as FreeType slants a face that has no italic of its own.
    const double slant = requested.italic() && !document_.font(index).italic() ? 0.2126 : 0;
    if (embolden) {
        QPen outline(color);
        // At a pixel size of 60 the outline is 2 logical units wide, half of it outside the
        // glyph's edge. setStroke scales it to points.
        outline.setWidthF(font.pixelSize() / 30);
        setStroke(outline);
    }
    out.append("BT /F" + QByteArray::number(index) + ' ');
    number(out, font.pixelSize());
    out.append("Tf ");
    if (embolden)
        out.append("2 Tr ");
    // Text space is the painter's logical space with y up, so that the steps between glyphs
    // are the shaped positions themselves. Glyphs go left to right, as readers that rebuild
    // words from the page expect them (a right-to-left run is shaped the other way).
    const qsizetype count = glyphs.size();
    // A right-to-left run of three glyphs is written in the order 2, 1, 0, each still at its own
    // shaped position.
    const bool reversed = run.isRightToLeft();
    auto at = [&](qsizetype i) { return reversed ? count - 1 - i : i; };
    const QPointF first = toPage_.map(origin + positions[at(0)]);
    // The matrix maps text space to the page: its x axis, its y axis turned upwards, then the
    // first glyph's position. The slant adds part of the x axis to the y axis, so at scale 0.06
    // the third number is about 0.0128 instead of 0.
    number(out, toPage_.m11());
    number(out, toPage_.m12());
    number(out, slant * toPage_.m11() - toPage_.m21());
    number(out, slant * toPage_.m12() - toPage_.m22());
    number(out, first.x());
    number(out, first.y());
    out.append("Tm ");
    hexGlyph(out, document_.codeFor(index, glyphs[at(0)]));
    out.append(" Tj\n");
    // One append a glyph: the line is most of a ticket's content.
    char line[2 * PdfDocument::kNumberSize + 16];
    for (qsizetype i = 1; i < count; ++i) {
        // Td moves from the start of the previous glyph, not from where Tj left off, so the step
        // is the plain difference of two positions and the face's advance widths play no part.
        const QPointF step = positions[at(i)] - positions[at(i - 1)];
        // Besides the two numbers, the line holds 15 fixed characters: the space, " Td <", four
        // hex digits and "> Tj" with its newline. The 16 spare bytes of the buffer cover them.
        char* end = PdfDocument::writeNumber(line, step.x());
        *end++ = ' ';
        end = PdfDocument::writeNumber(end, -step.y());
        end = std::copy_n(" Td <", 5, end);
        end = writeHex16(end, document_.codeFor(index, glyphs[at(i)]));
        end = std::copy_n("> Tj\n", 5, end);
        out.append(line, end - line);
    }
    // The rendering mode outlasts ET, so it is set back to plain filling or later text would be
    // outlined too.
    out.append(embolden ? "0 Tr ET\n" : "ET\n");
    // Runs after ET because paths cannot be drawn inside a text object.
    drawDecorations(origin, run, color);
}

} // namespace kestrel::report
