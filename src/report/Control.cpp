/*
 * Holds the geometry and font of a report control and measures its text. Measurements fetch a
 * laid-out block from the report's shared text cache, and font or auto-size changes end in
 * contentChanged(), which refits labels and memos. Setting the geometry, width or alignment alone
 * does not refit them.
 */
#include "report/Control.h"

#include "report/Band.h"
#include "report/Memo.h"
#include "report/Report.h"
#include "report/TextBlock.h"
#include "report/TextCache.h"

#include <algorithm>

namespace kestrel::report {

namespace {

std::shared_ptr<const TextBlock> blockFor(const Control& c, const QString& text, bool wrap) {
    Report& report = c.band()->report();
    // Wrapped text gets the width inside both margins, at least 1 px even when the margins use up
    // the control; unwrapped text passes 0.
    const double width = wrap ? std::max(1.0, c.widthPx() - 2 * c.marginPx()) : 0;
    return report.textCache().get(text, c.font(), report.defaultFont(), width, c.rightToLeft());
}

// A memo without lines measures as 0 wide, 0 high and 0 lines, without a layout being made. The
// kind is tested first because the cast relies on it.
bool emptyMemo(const Control& c) {
    return c.kind() == ControlKind::Memo && static_cast<const Memo&>(c).lines().isEmpty();
}

} // namespace

Control::Control(ControlKind kind, QString name, Band* band)
    : kind_(kind), name_(std::move(name)), band_(band) {}

void Control::setWidth(double mm) {
    width_ = mm;
}

void Control::setGeometry(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void Control::setFont(const Font& font) {
    font_ = font;
    contentChanged();
}

void Control::setFontName(const QString& name) {
    font_.name = name;
    contentChanged();
}

void Control::setFontSize(double points) {
    font_.size = points;
    contentChanged();
}

void Control::setFontStyle(FontStyle style) {
    font_.style = style;
    contentChanged();
}

void Control::setAlignment(Alignment a) {
    alignment_ = a;
}

void Control::setAutoSize(bool on) {
    autoSize_ = on;
    contentChanged();
}

double Control::textWidthPx() const {
    if (!isText() || emptyMemo(*this))
        return 0;
    return blockFor(*this, displayText(), false)->naturalWidthPx();
}

double Control::textHeightPx() const {
    if (!isText() || emptyMemo(*this))
        return 0;
    return blockFor(*this, displayText(), wraps())->heightPx();
}

int Control::textLineCount() const {
    if (!isText() || emptyMemo(*this))
        return 0;
    return blockFor(*this, displayText(), wraps())->lineCount();
}

bool Control::wraps() const {
    // Auto-size wins over word wrap and stretching: the width follows the text, so there is no
    // fixed width to wrap to.
    return (wordWrap_ || autoStretch_) && !autoSize_;
}

double Control::printHeightPx() const {
    // Stretching only grows a control: text shorter than the set height leaves it unchanged.
    if (autoStretch_ && isText())
        return std::max(heightPx(), textHeightPx());
    return heightPx();
}

void Control::contentChanged() {
    // Only fixed texts size themselves at once; data-bound ones do when placed.
    if (!autoSize_ || (kind_ != ControlKind::Label && kind_ != ControlKind::Memo))
        return;
    // Measured unwrapped, so the result does not depend on the current width.
    const double newWidth = pxToMm(textWidthPx() + 2 * marginPx_);
    switch (alignment_) {
    case Alignment::Left:
        break;
    case Alignment::Right:
        // The right edge stays put: left 10 and width 30 shrinking to 20 gives left 20, still
        // ending at 40. Centred, the same change gives left 15.
        left_ = left_ + width_ - newWidth;
        break;
    case Alignment::Center:
        left_ = left_ + (width_ - newWidth) / 2;
        break;
    }
    // Stored only now, because the shifts above need the old width.
    width_ = newWidth;
    // A label's height follows its text too: the head and the summary stack their rows by it.
    if (kind_ == ControlKind::Label)
        height_ = pxToMm(textHeightPx());
}

} // namespace kestrel::report
