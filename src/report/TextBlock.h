#pragma once

#include "report/Control.h"

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <vector>

class QPainter;

namespace kestrel::report {

// A text shaped once at 96 dpi (Qt's HarfBuzz shaping and bidi), measured, and drawn as
// often as needed on any painter whose unit is a 96-dpi pixel. In the barcode font it holds
// Code 128 bars instead.
class TextBlock final {
public:
    // wrapWidthPx <= 0 keeps every line whole; lines break between words, inside one only
    // with breakWords.
    // font is made for the 96-dpi measuring device; lines are ascent + descent apart.
    TextBlock(const QString& text, const QFont& font, double ascentPx, double descentPx,
              bool barcode, double wrapWidthPx, bool rightToLeft, bool breakWords = false);

    double heightPx() const { return height_; }
    double naturalWidthPx() const { return naturalWidth_; }
    int lineCount() const { return lineCount_; }
    double lineHeightPx() const { return lineHeight_; }
    // A line starts inside a word (between digits of an amount, after its separator).
    bool splitsWord() const { return splitsWord_; }

    // Lines stacked from rect's top, each placed by alignment inside rect's width.
    void draw(QPainter& painter, const QRectF& rectPx, Alignment alignment,
              const QColor& color) const;

private:
    QString text_;
    QFont font_;
    bool barcode_;
    QTextLayout layout_;
    // Each line's glyphs, taken from the layout the first time the block is drawn; a block
    // is drawn by the thread that made it.
    mutable std::vector<QList<QGlyphRun>> glyphRuns_;
    double height_ = 0;
    double naturalWidth_ = 0;
    double lineHeight_ = 0;
    int lineCount_ = 0;
    bool splitsWord_ = false;
};

} // namespace kestrel::report
