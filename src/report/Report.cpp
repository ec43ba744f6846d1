/*
 * Runs a report in two stages: the bands are first laid out in millimetres as a list of pages, and
 * that list is then painted on a print target. The layout pass walks the data source, fires the
 * band events and stores a snapshot of each band and control, so painting needs neither the
 * records nor the events again. Both stages share the page list: each run empties it first, and a
 * run without a target stops once it is filled. Because layout ends before the target is begun,
 * the target can be told the first page's final height. Exceptions from either stage end up as the
 * last error and a false result.
 */
#include "report/Report.h"

#include "common/Clock.h"
#include "report/DataSource.h"
#include "report/PrintTarget.h"
#include "report/TextBlock.h"
#include "report/TextCache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrel::report {

namespace {

// Slack for comparing summed band heights with the page limit, so that a band which fits exactly
// is not moved to a new page by floating-point error.
constexpr double kEpsilonMm = 1e-6;

QRectF toPx(const QRectF& mm) {
    return {mmToPx(mm.left()), mmToPx(mm.top()), mmToPx(mm.width()), mmToPx(mm.height())};
}

// Frame sides and lines are axis-aligned bars, filled rather than stroked: a stroked line
// goes through the general rasteriser (which hands the spans of a long vertical line to a
// thread pool), a filled rectangle straight to a row fill. A bar is at least one device
// dot wide, as a stroked hairline is, so that a thin rule never rounds away.
double barWidth(const QPainter& painter, double widthPx) {
    // One device dot in painter units is the inverse of the scale: at 2 dots per unit a dot is
    // 0.5, so a width of 0.2 becomes 0.5 and a width of 3 stays 3. The 1e-9 floor keeps a zero
    // scale from dividing by zero.
    const double dot = 1 / std::max(1e-9, std::abs(painter.deviceTransform().m11()));
    return std::max(widthPx, dot);
}

// Sides of w inside r.
void fillSides(QPainter& painter, const QRectF& r, double w, const QColor& color, bool top,
               bool bottom, bool left, bool right) {
    // The bars lie wholly within r, so the bottom and right ones start w before the edge: with r
    // from 0 to 100 and w 2, the bottom bar covers 98 to 100.
    if (top)
        painter.fillRect(QRectF(r.left(), r.top(), r.width(), w), color);
    if (bottom)
        painter.fillRect(QRectF(r.left(), r.bottom() - w, r.width(), w), color);
    if (left)
        painter.fillRect(QRectF(r.left(), r.top(), w, r.height()), color);
    if (right)
        painter.fillRect(QRectF(r.right() - w, r.top(), w, r.height()), color);
}

void drawFrame(QPainter& painter, const QRectF& r, const Frame& frame) {
    // A width of zero or less means no frame; this has to be tested before barWidth, which would
    // raise it to one dot.
    if (!frame.any() || frame.widthPx <= 0)
        return;
    fillSides(painter, r, barWidth(painter, frame.widthPx), frame.color, frame.top, frame.bottom,
              frame.left, frame.right);
}

void drawShape(QPainter& painter, const QRectF& r, const Shape& shape) {
    // Zero stays zero here and means no pen, so a rectangle can have a fill without an outline;
    // any positive width becomes at least a dot.
    const double w = shape.penWidthPx() > 0 ? barWidth(painter, shape.penWidthPx()) : 0;
    switch (shape.shape()) {
    case ShapeKind::HorizontalLine:
        if (w > 0)
            painter.fillRect(QRectF(r.left(), r.center().y() - w / 2, r.width(), w),
                             shape.penColor());
        break;
    case ShapeKind::VerticalLine:
        if (w > 0)
            painter.fillRect(QRectF(r.center().x() - w / 2, r.top(), w, r.height()),
                             shape.penColor());
        break;
    case ShapeKind::Rectangle: {
        // An invalid brush colour leaves the inside as it is. The fill comes before the outline,
        // which would otherwise be covered.
        if (shape.brushColor().isValid())
            painter.fillRect(r, shape.brushColor());
        // Its outline as four bars too: square corners, like a frame's.
        if (w > 0)
            fillSides(painter, r, w, shape.penColor(), true, true, true, true);
        break;
    }
    }
}

// Tolerance in layout pixels for the geometry tests below; spills and overlaps up to this size
// count as rounding.
constexpr double kSlackPx = 0.01;

bool within(const QRectF& outer, const QRectF& inner) {
    return inner.left() >= outer.left() - kSlackPx && inner.right() <= outer.right() + kSlackPx &&
           inner.top() >= outer.top() - kSlackPx && inner.bottom() <= outer.bottom() + kSlackPx;
}

// Sides of the intersection come out negative when the rectangles are apart, so one test covers
// both separate and merely touching ones. Both sides must exceed the slack.
bool overlapsBeyondRounding(const QRectF& a, const QRectF& b) {
    const double width = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double height = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return width > kSlackPx && height > kSlackPx;
}

void drawImage(QPainter& painter, const QRectF& r, const Image& image) {
    if (!image.hasPicture())
        return;
    const QImage& picture = image.picture();
    QRectF target = r;
    // Stretching without keeping the aspect fills r. Otherwise the size is the picture's own, one
    // picture pixel to one layout pixel, or the largest that fits r in proportion: a 200 x 100
    // picture in a 100 x 100 box becomes 100 x 50, and centring puts its top at 25.
    if (!image.stretch() || image.keepAspect()) {
        QSizeF size = picture.size();
        if (image.stretch())
            size.scale(r.size(), Qt::KeepAspectRatio);
        target = QRectF(r.topLeft(), size);
        if (image.center())
            target.moveCenter(r.center());
    }
    // The clip and the smoothing hint are undone by the restore, so they do not reach the controls
    // drawn next.
    painter.save();
    if (!within(r, target))
        painter.setClipRect(r, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture);
    painter.restore();
}

} // namespace

// One run over the bands: fires the events and lays the pages out.
class Report::Pass final {
public:
    // endless: paper without a length of its own (a receipt roll), on which a sheet's page ends
    // below its content and its page footer follows that content.
    Pass(Report& report, bool endless)
        : r_(report), size_(report.page_.sizeMm()), roll_(report.page_.paper() == Paper::Custom),
          endless_(endless && !roll_) {}

    // The first page is opened before any record is read, so headers and title appear even for an
    // empty source. Without a source the detail bands are skipped, but the summary still prints.
    // An exception leaves this pass unfinished and is caught in Report::run.
    void run() {
        if (size_.width() <= 0 || size_.height() <= 0)
            throw std::runtime_error("the page has no size");
        startPage(true);
        if (DataSource* source = r_.dataSource_) {
            const auto details = topLevel(BandType::Detail);
            source->first();
            while (!source->eof()) {
                // Counted before the bands print, so the first record is number 1. Zero marks
                // bands laid out outside a record.
                r_.detailNumber_ += 1;
                recordNo_ = r_.detailNumber_;
                for (Band* band : details)
                    printBand(*band);
                source->next();
            }
            recordNo_ = 0;
        }
        for (Band* band : topLevel(BandType::Summary))
            printBand(*band);
        finishPage();
    }

private:
    // Bands keep the order in which they were added. Those with a parent are left out because
    // printBand reaches them through it; listing them here too would print them twice.
    std::vector<Band*> topLevel(BandType type) const {
        std::vector<Band*> out;
        for (const auto& band : r_.bands_)
            if (band->type() == type && !band->parentBand())
                out.push_back(band.get());
        return out;
    }

    // Opens a page, resets the position and prints its headers. The first page has the title
    // between page header and column header.
    void startPage(bool first) {
        r_.pageNumber_ += 1;
        LaidOutPage page;
        page.number = r_.pageNumber_;
        page.sizeMm = size_;
        r_.pages_.push_back(std::move(page));
        y_ = r_.page_.topMargin();
        double footers = 0;
        for (Band* band : topLevel(BandType::PageFooter))
            if (band->enabled())
                footers += band->height();
        // Body bands must end above the space kept for the footers: a 297 mm page with a 10 mm
        // bottom margin and 15 mm of footers has its limit at 272.
        limit_ = size_.height() - r_.page_.bottomMargin() - footers;
        hasBody_ = false;
        // A page may break in the middle of a record. Headers then carry record number 0, and the
        // interrupted band gets its own number back.
        const int saved = recordNo_;
        recordNo_ = 0;
        for (Band* band : topLevel(BandType::PageHeader))
            printBand(*band);
        if (first)
            for (Band* band : topLevel(BandType::Title))
                printBand(*band);
        for (Band* band : topLevel(BandType::ColumnHeader))
            printBand(*band);
        recordNo_ = saved;
    }

    // Settles the page height, then prints the footers. An overfull roll grows: content down to
    // 120 with a 5 mm margin and 10 mm of footers gives 135 mm. Endless paper shrinks by the same
    // sum when content ends above the limit. In the remaining cases the height stays and y_ jumps
    // down, so the footers sit at the bottom margin.
    void finishPage() {
        double footers = 0;
        const auto bands = topLevel(BandType::PageFooter);
        for (Band* band : bands)
            if (band->enabled())
                footers += band->height();
        if (roll_ && y_ > limit_ + kEpsilonMm) {
            LaidOutPage& page = r_.pages_.back();
            page.sizeMm.setHeight(y_ + r_.page_.bottomMargin() + footers);
            y_ = page.sizeMm.height() - r_.page_.bottomMargin() - footers;
        } else if (endless_ && y_ < limit_) {
            r_.pages_.back().sizeMm.setHeight(y_ + r_.page_.bottomMargin() + footers);
        } else {
            y_ = size_.height() - r_.page_.bottomMargin() - footers;
        }
        // Footers lie beyond limit_, so without this flag place() could break the page for a
        // footer and call finishPage again from within itself.
        inFooter_ = true;
        const int saved = recordNo_;
        recordNo_ = 0;
        for (Band* band : bands)
            printBand(*band);
        recordNo_ = saved;
        inFooter_ = false;
    }

    // Disabling a band drops its children as well, whereas a beforePrint handler that clears the
    // print flag drops just the band: afterPrint still fires, with that flag, and the children
    // still print. Children follow their parent directly and may have children of their own.
    void printBand(Band& band) {
        if (!band.enabled())
            return;
        bool print = true;
        if (band.beforePrint())
            band.beforePrint()(band, print);
        if (print)
            place(band);
        if (band.afterPrint())
            band.afterPrint()(band, print);
        for (const auto& child : r_.bands_)
            if (child->parentBand() == &band)
                printBand(*child);
    }

    void place(Band& band) {
        // Measured after beforePrint has run, so that changes made by the handler can count.
        const double height = pxToMm(band.expandedHeightPx());
        const bool header =
            band.type() == BandType::PageHeader || band.type() == BandType::ColumnHeader;
        // A roll is cut where the ticket ends: it grows rather than splitting the ticket
        // into pieces, whatever length the form guessed.
        if (!inFooter_ && !header && hasBody_ && !roll_ && y_ + height > limit_ + kEpsilonMm) {
            // The band moves to the new page whole: at 265 with height 12 and limit 272 it would
            // end at 277. Without body content on the page there is no break, since a band taller
            // than the page would just leave an empty page behind. The band's beforePrint has
            // already run, under the old page number.
            finishPage();
            startPage(false);
        }
        if (!header && !inFooter_)
            hasBody_ = true;

        // Values are copied because the same Band is printed again for the next record, possibly
        // changed by its handlers.
        PlacedBand placed;
        placed.name = band.name();
        placed.type = band.type();
        placed.rectMm = QRectF(r_.page_.leftMargin(), y_, band.width(), height);
        placed.color = band.color();
        placed.transparent = band.transparent();
        placed.clipControls = band.clipControls();
        placed.frame = band.frame();
        placed.recordNo = recordNo_;
        placed.controls.reserve(band.controls().size());
        for (const auto& control : band.controls())
            if (control->enabled())
                placed.controls.push_back(placeControl(*control, placed.rectMm));
        r_.pages_.back().bands.push_back(std::move(placed));
        y_ += height;
    }

    PlacedControl placeControl(const Control& c, const QRectF& bandMm) {
        PlacedControl placed;
        placed.name = c.name();
        placed.kind = c.kind();
        double left = c.left();
        double width = c.width();
        double heightPx = c.heightPx();
        if (c.isText()) {
            placed.text = c.displayText();
            const bool memoWithoutLines =
                c.kind() == ControlKind::Memo && static_cast<const Memo&>(c).lines().isEmpty();
            const bool wrap = c.wraps();
            // Zero is passed for text that does not wrap, so a wrapping control whose margins use
            // up its width is held at 1 instead of falling to zero.
            const double wrapWidth = wrap ? std::max(1.0, c.widthPx() - 2 * c.marginPx()) : 0;
            placed.block = r_.textCache().get(placed.text, c.font(), r_.defaultFont_, wrapWidth,
                                              c.rightToLeft());
            // The width becomes that of the text plus margins, and the aligned edge stays put:
            // right-aligned at left 10 and width 50, a fitted width of 30 moves left to 30, so the
            // right edge remains at 60.
            if (c.autoSize()) {
                const double fitted = pxToMm(placed.block->naturalWidthPx() + 2 * c.marginPx());
                if (c.alignment() == Alignment::Right)
                    left += width - fitted;
                else if (c.alignment() == Alignment::Center)
                    left += (width - fitted) / 2;
                width = fitted;
            }
            // Stretching can raise the height but not lower it, and a memo without lines keeps its
            // designed height.
            if (c.autoStretch() && !memoWithoutLines)
                heightPx = std::max(heightPx, placed.block->heightPx());
        }
        // Replaces the left position, including any shift made by auto-sizing above, but uses the
        // fitted width: 30 wide in a 72 mm band gives 42 for right and 21 for centre.
        if (c.alignToBand()) {
            switch (c.alignment()) {
            case Alignment::Left:
                left = 0;
                break;
            case Alignment::Right:
                left = bandMm.width() - width;
                break;
            case Alignment::Center:
                left = (bandMm.width() - width) / 2;
                break;
            }
        }
        placed.rectMm =
            QRectF(bandMm.left() + left, bandMm.top() + c.top(), width, pxToMm(heightPx));
        // Painting happens after all records have been read, when the live control may show other
        // values, so the page owns a copy of its state.
        placed.state = std::shared_ptr<const Control>(c.clone());
        return placed;
    }

    Report& r_;
    QSizeF size_;
    bool roll_ = false;
    bool endless_ = false;
    // Top of the next band, in millimetres from the top of the page; place() moves it down by each
    // band's height.
    double y_ = 0;
    double limit_ = 0;
    // Set by the first band on the page that is neither page header, column header nor printed as
    // a footer; until then no page break is made.
    bool hasBody_ = false;
    bool inFooter_ = false;
    int recordNo_ = 0;
};

Report::Report(const Clock& clock) : clock_(clock), textCache_(TextCache::shared()) {}

Report::~Report() = default;

// The returned reference stays valid as more bands are added, since the list holds pointers. Names
// are not checked for duplicates; lookup by name finds the band added first.
Band& Report::addBand(const QString& name, BandType type) {
    bands_.push_back(std::make_unique<Band>(*this, name, type));
    return *bands_.back();
}

Band& Report::addChildBand(const QString& name, Band& parent) {
    Band& band = addBand(name, BandType::Child);
    band.setParentBand(&parent);
    return band;
}

Band* Report::band(const QString& name) const {
    for (const auto& band : bands_)
        if (band->name() == name)
            return band.get();
    return nullptr;
}

Control* Report::control(const QString& name) const {
    for (const auto& band : bands_)
        if (Control* c = band->control(name))
            return c;
    return nullptr;
}

QDateTime Report::now() const {
    return clock_.now();
}

bool Report::prepare() {
    return run(nullptr);
}

bool Report::print(PrintTarget& target) {
    return run(&target);
}

// A beforePrint_ handler that clears the flag leaves no pages: the target is not touched,
// afterPrint_ still runs and the result is true. When the target reports a failure, the laid-out
// pages are kept; after an exception they are cleared.
bool Report::run(PrintTarget* target) {
    lastError_.clear();
    pages_.clear();
    detailNumber_ = 0;
    pageNumber_ = 0;
    try {
        bool go = true;
        if (beforePrint_)
            beforePrint_(*this, go);
        if (go) {
            Pass pass(*this, target && target->endlessPaper());
            pass.run();
        }
        if (target && !pages_.empty()) {
            if (!target->begin(pages_.front().sizeMm, title_, printQuality_)) {
                lastError_ = QStringLiteral("cannot start printing: ") + target->errorString();
                return false;
            }
            for (size_t i = 0; i < pages_.size(); ++i) {
                if (i > 0 && !target->newPage()) {
                    // The error text is read before end() is called, as that call may fail too and
                    // replace it.
                    lastError_ = QStringLiteral("cannot start a page: ") + target->errorString();
                    target->end();
                    return false;
                }
                paint(target->painter(), pages_[i], target->dotsPerMm());
            }
            if (!target->end()) {
                lastError_ = QStringLiteral("cannot finish printing: ") + target->errorString();
                return false;
            }
        }
        if (afterPrint_)
            afterPrint_(*this);
        return true;
    } catch (const std::exception& e) {
        lastError_ = QString::fromStdString(e.what());
    } catch (...) {
        lastError_ = QStringLiteral("unknown error while running the report");
    }
    pages_.clear();
    return false;
}

void Report::paint(QPainter& painter, const LaidOutPage& page, double dotsPerMm) const {
    painter.save();
    // Page geometry is converted to layout pixels, and this scale maps those to the target's dots,
    // so the same page fits any resolution.
    const double scale = dotsPerMm / kPixelsPerMm;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    for (const PlacedBand& band : page.bands) {
        const QRectF bandPx = toPx(band.rectMm);
        // The page starts white; a white band need not be painted again.
        if (!band.transparent && band.color.isValid() && band.color != QColor(Qt::white))
            painter.fillRect(bandPx, band.color);
        for (const PlacedControl& placed : band.controls) {
            const Control& c = *placed.state;
            const QRectF r = toPx(placed.rectMm);
            // Clip only where something would spill: every clip costs state in a PDF.
            QRectF extent = r;
            // Text may be taller than its control, so the clip test looks at the height of the
            // text block too.
            if (placed.block)
                extent.setHeight(std::max(r.height(), placed.block->heightPx()));
            // A control raised above its band's top (a negative top) keeps its glyphs: the
            // band cuts at its bottom and sides only.
            QRectF clip = bandPx;
            if (r.top() < clip.top())
                clip.setTop(r.top());
            const bool bandClip = band.clipControls && !within(clip, extent);
            // Wholly cut away: not drawn at all, so that no hidden text reaches a PDF. A control
            // that starts at the band's bottom may overlap it by a rounding error only; a clip
            // would hide it on paper while pdftotext still reads it.
            if (bandClip && !overlapsBeyondRounding(clip, extent))
                continue;
            // Text is clipped when it is wider than the space between the margins: in a control
            // 100 wide with margins of 2, from just above 96.
            const bool textClip = placed.block && placed.block->naturalWidthPx() >
                                                      r.width() - 2 * c.marginPx() + kSlackPx;
            if (bandClip || textClip) {
                painter.save();
                if (bandClip)
                    painter.setClipRect(clip, Qt::IntersectClip);
            }
            if (c.kind() == ControlKind::Shape) {
                drawShape(painter, r, static_cast<const Shape&>(c));
            } else if (c.kind() == ControlKind::Image) {
                drawImage(painter, r, static_cast<const Image&>(c));
            } else if (placed.block && (!textClip || r.width() > kSlackPx)) {
                // A text control of no width is left out, not clipped to nothing.
                if (!c.transparent() && c.backgroundColor().isValid())
                    painter.fillRect(r, c.backgroundColor());
                // This clip cuts at the sides only: reaching 10000 units above and below, it
                // leaves text that is too tall to the band's clip, with which it is intersected.
                if (textClip)
                    painter.setClipRect(QRectF(r.left(), r.top() - 1e4, r.width(), 2e4),
                                        Qt::IntersectClip);
                const QRectF inner = r.adjusted(c.marginPx(), 0, -c.marginPx(), 0);
                placed.block->draw(painter, inner, c.alignment(), c.font().color);
            }
            // Drawn after the content so that a background does not cover it, and also for a
            // control whose text was left out for lack of width.
            drawFrame(painter, r, c.frame());
            if (bandClip || textClip)
                painter.restore();
        }
        drawFrame(painter, bandPx, band.frame);
    }

    // Uses the laid-out page's own size, so the frame follows a roll that grew or a page that was
    // shortened. It is drawn last, over the bands.
    const PageSetup& setup = page_;
    const QRectF area(setup.leftMargin(), setup.topMargin(),
                      page.sizeMm.width() - setup.leftMargin() - setup.rightMargin(),
                      page.sizeMm.height() - setup.topMargin() - setup.bottomMargin());
    drawFrame(painter, toPx(area), setup.frame());
    painter.restore();
}

} // namespace kestrel::report
