/*
 * Fills and positions the head of a report form in three passes over the same bands, labels and
 * shapes. The first sets the date, time and type texts and keeps in two flags which type texts
 * print; the second wraps, aligns and stacks everything on the paper's width; the third fixes the
 * head band's height and its rules. Measurements flow downwards: the heading leaves its bottom in
 * HeadY, the date and order blocks start from it, and the order block leaves its result in
 * HeadHeight for the last pass. Run out of order, a pass would work from zeros or stale sizes.
 * Lengths are in millimetres unless a name ends in Px.
 */
#include "layout/ReportHead.h"

#include "calendar/SolarCalendar.h"
#include "common/AppState.h"
#include "common/Log.h"
#include "db/ActionLog.h"
#include "layout/TRep_Form.h"
#include "layout/TextFit.h"
#include "report/Units.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace kestrel {

using report::Alignment;
using report::BandType;

namespace {

// Kept free at the left and right edges of the head band; also the vertical gap under a logo and
// between heading and sub-heading.
constexpr double kEdgeGap = 1.3;
constexpr double kRuleInset = 0.7;
const QColor kHeadingGrey(0xA4, 0xA0, 0xA0);
// Room kept between the date and time and the order block beside them.
constexpr double kBlockGap = 1;
// Below the head's last row: a Persian letter's tail must not reach the black band or the
// table under the head.
constexpr double kHeadBottomGap = 0.8;

// Where a text control's text stands: placed by its alignment inside its width, as high as
// its text.
QRectF textRect(const report::Control& c) {
    // Measures the text, not the box: captions and values are widened to common columns, and empty
    // parts of two boxes may overlap without any print touching. A right-aligned control from 10
    // to 50 whose text and margins take 15 yields 35 to 50.
    const double width = std::min(c.width(), report::pxToMm(c.textWidthPx() + 2 * c.marginPx()));
    double left = c.left();
    if (c.alignment() == Alignment::Right)
        left = c.right() - width;
    else if (c.alignment() == Alignment::Center)
        left += (c.width() - width) / 2;
    return QRectF(left, c.top(), width, std::max(c.height(), report::pxToMm(c.textHeightPx())));
}

} // namespace

void ReportHead::LayoutDateTimeAndTypes() {
    const PrintReportInputs& in = c_.Inputs;
    const AppState& s = c_.state;

    f_.QRPLabel14->setText(in.DateText.isEmpty() ? TodaySolarText(c_.clock) : in.DateText);

    f_.QRPLabel46->setEnabled(true);
    f_.QRExpr1->setEnabled(false);
    f_.QRPLabel46->setText(in.TimeText.isEmpty()
                               ? db::formatLongTime(c_.clock.now().time(), s.AppFormatSettings)
                               : in.TimeText);
    // Without a time text from the caller there is no type band, even when payment or order texts
    // were given. Both flags keep their initial false, and FitTypeBand later stops at the disabled
    // band.
    if (in.TimeText.isEmpty()) {
        // Keeps its design height, which still counts in the report's height.
        f_.HeaderBand1->setType(BandType::Title);
        f_.HeaderBand2->setEnabled(false);
        return;
    }

    const bool reversed = s.ReverseColorInFactorPrint;
    const QColor bandColour = reversed ? QColor(Qt::black) : QColor(Qt::white);
    const QColor textColour = reversed ? QColor(Qt::white) : QColor(Qt::black);
    // The head band hands its Title role to the type band and becomes the page header. Runs at
    // most once per layout: for the payment type, or for the order type when no payment type
    // prints.
    auto useTypeBand = [&] {
        f_.HeaderBand1->setType(BandType::PageHeader);
        f_.HeaderBand2->setEnabled(true);
        f_.HeaderBand2->setType(BandType::Title);
        f_.HeaderBand2->frame().top = true;
        f_.HeaderBand2->setColor(bandColour);
    };

    // Needs both a text and the setting. The result is kept in a member because PlaceTypeBand runs
    // again after the texts have been wrapped.
    TypePayment = !in.PaymentText.isEmpty() && s.PrintPaymentMethodInFactor;
    if (TypePayment) {
        useTypeBand();
        f_.QRPLabel47->setEnabled(true);
        f_.QRPLabel47->setText(in.PaymentText);
        f_.QRPLabel47->setFontColor(textColour);
    } else {
        f_.HeaderBand1->setType(BandType::Title);
        f_.HeaderBand2->setEnabled(false);
        f_.QRPLabel47->setEnabled(false);
    }

    TypeOrder = !in.OrderTypeText.isEmpty() && s.PrintFactorTypeInFactor;
    if (TypeOrder) {
        // The band is on here only when the payment type already took it, so the two texts share
        // it with a line between them. An order type alone opens the band itself and needs no
        // line.
        if (f_.HeaderBand2->enabled()) {
            f_.QRLineInTitle->setEnabled(true);
            f_.QRLineInTitle->setPenWidthPx(2);
            f_.QRLineInTitle->setPenColor(textColour);
        } else {
            useTypeBand();
            f_.QRPLabel49->setEnabled(true);
            f_.QRLineInTitle->setEnabled(false);
        }
        f_.QRPLabel49->setText(in.OrderTypeText);
        f_.QRPLabel49->setFontColor(textColour);
    } else {
        f_.QRPLabel49->setEnabled(false);
    }
    PlaceTypeBand();
}

// Rebuilds every top and the band's height from the labels' current heights, so it can be
// repeated. With a payment type 6 high and an order type 8 high, the order type goes to 6, the
// line to 6.5, and the band becomes 8 + 6 + 0.5, then 15.5 with the closing 1.
void ReportHead::PlaceTypeBand() {
    const AppState& s = c_.state;
    if (TypePayment) {
        f_.QRPLabel47->setTop(-1);
        f_.HeaderBand2->setHeight(f_.QRPLabel47->height());
    }
    if (TypeOrder) {
        if (TypePayment) {
            f_.QRPLabel49->setTop(f_.QRPLabel47->height());
            f_.QRLineInTitle->setTop(f_.QRPLabel49->top() + 0.5);
        } else {
            f_.QRPLabel49->setTop(-1);
        }
        const double before = f_.HeaderBand2->height();
        f_.HeaderBand2->setHeight(TypePayment ? f_.QRPLabel49->height() + before + 0.5
                                              : f_.QRPLabel49->height());
    }

    // Height zero takes the band's room away without disabling it, so FitTypeBand still passes
    // through here and arrives at zero again.
    if (!f_.HeaderBand2->enabled() ||
        (s.PrintFactorWithoutHeader && s.PrintFactorTypeInFactor && s.PrintPaymentMethodInFactor))
        f_.HeaderBand2->setHeight(0);
    else
        f_.HeaderBand2->setHeight(f_.HeaderBand2->height() + 1);
}

void ReportHead::FitTypeBand() {
    if (!f_.HeaderBand2->enabled())
        return;
    // Set up on the design's wide band and faces; on the paper's band, in the profile's
    // faces, a long order type (a courier's name) wraps in its large letters rather than
    // losing both its ends.
    const double room = f_.HeaderBand2->width() - 2 * kEdgeGap;
    for (report::Label* type : {f_.QRPLabel47, f_.QRPLabel49})
        if (type->enabled() && !layout::fitsWidth(*type, room))
            layout::wrapToWidth(*type, room, true);
    // Wrapping made the labels taller; without a second placement the order type would overlap the
    // payment type and the band would be too short.
    PlaceTypeBand();
}

// The heading must come before the date and order blocks, which start at its HeadY. The order
// block comes last because it compares its place with the finished date and time.
void ReportHead::LayoutHead() {
    FitTypeBand();
    LayoutHeading();
    LayoutDateTime();
    // Reports of this system print no page numbers.
    f_.QRPLabel15->setEnabled(false);
    f_.QRPLabel17->setEnabled(false);
    f_.QRPLabel20->setEnabled(false);
    f_.QRExpr2->setEnabled(false);
    LayoutOrderBlock();
}

void ReportHead::LayoutHeading() {
    const PrintReportInputs& in = c_.Inputs;
    report::Label& heading = *f_.QRPLabel22;
    report::Label& sub = *f_.QRPLabel16;
    heading.setAlignToBand(true);
    heading.setAlignment(Alignment::Center);
    sub.setWidth(heading.width());
    sub.setAlignToBand(true);
    sub.setAlignment(Alignment::Center);
    // A heading longer than the paper is wide wraps, centred, instead of losing both ends.
    const double room = f_.HeaderBand1->width() - 2 * kEdgeGap;
    // Wrapping has to precede the placement below, where each top is derived from the height of
    // the title above it.
    for (report::Label* title : {&heading, &sub})
        if (!layout::fitsWidth(*title, room))
            layout::wrapToWidth(*title, room, true);

    const QString path = c_.state.CompanyImgPath;
    // Only a customer copy outside the kitchen carries the logo. A missing or unreadable file
    // costs a log line, never the ticket: the head then takes the layout without a logo.
    bool logo = c_.ShowCompanyImg && !path.isEmpty() && !in.IsKitchen && in.IsCustomerCopy;
    if (logo && !QFileInfo::exists(path)) {
        c_.log.write(QStringLiteral("The company logo \"%1\" does not exist; printing without it")
                         .arg(path));
        logo = false;
    }
    if (logo && !f_.ImageLogo->load(path)) {
        c_.log.write(QStringLiteral("The company logo \"%1\" is not a readable picture; printing "
                                    "without it")
                         .arg(path));
        logo = false;
    }

    if (logo) {
        report::Image& image = *f_.ImageLogo;
        image.setEnabled(true);
        image.setWidth(50);
        image.setHeight(25);
        image.setStretch(true);
        const double detailWidth = f_.DetailBand1->width();
        // On a detail band 72 wide, 0 centres the 50 wide picture at 11, 1 puts it at 21, ending 1
        // short of the right edge, and 2 puts it at 1. Other values leave it at its present place.
        switch (c_.ImgPositionInFactor) {
        case 0:
            image.setLeft(detailWidth / 2 - image.width() / 2);
            break;
        case 1:
            image.setLeft(detailWidth - image.width() - 1);
            break;
        case 2:
            image.setLeft(1);
            break;
        default:
            break;
        }
        // The titles move under the picture, whose own top is not changed here: with that at 0,
        // the heading starts at 25 + 1.3 = 26.3. The return skips the arrangements for heads
        // without a logo.
        heading.setTop(image.top() + image.height() + kEdgeGap);
        sub.setTop(heading.top() + heading.height());
        HeadY = sub.top() + sub.height();
        return;
    }

    f_.ImageLogo->setEnabled(false);
    f_.QRShape_SubTitle->setEnabled(false);
    // HeadY counts the heading alone here; only a kitchen ticket with a report title adds its
    // sub-heading below.
    if (in.IsKitchen || !in.IsCustomerCopy) {
        heading.setTop(1);
        heading.setEnabled(true);
        HeadY = 1 + heading.height();
        if (in.IsKitchen && !in.ReportTitle.isEmpty()) {
            sub.setEnabled(true);
            sub.setTop(heading.top() + heading.height());
            sub.setFontColor(Qt::black);
            // The bar has a filled brush, so the text must lie in front of it or the fill would
            // cover the words.
            f_.HeaderBand1->bringToFront(sub);
            report::Shape& bar = *f_.QRShape_SubTitle;
            bar.setEnabled(true);
            f_.HeaderBand1->sendToBack(bar);
            bar.setWidth(f_.HeaderBand1->width());
            bar.setHeight(sub.height() + 0.5);
            bar.setTop(sub.top() - 0.8);
            bar.setLeft(0);
            bar.setBrushColor(Qt::white);
            HeadY = sub.top() + sub.height();
        } else if (in.IsKitchen) {
            sub.setEnabled(false);
            f_.QRShape_SubTitle->setEnabled(false);
        }
    } else {
        // With a heading 8 high and a sub-heading 5 high, the sub-heading starts at 1 + 8 + 1.3 =
        // 10.3 and HeadY becomes 15.3.
        sub.setEnabled(true);
        heading.setTop(1);
        sub.setTop(heading.top() + heading.height() + kEdgeGap);
        HeadY = sub.top() + sub.height();
    }
}

// Two rows under the heading, values at the left edge and captions to their right. The time row
// hangs from the date caption's height, so it follows a change of font.
void ReportHead::LayoutDateTime() {
    report::Label& dateCaption = *f_.QRPLabel19;
    report::Label& dateValue = *f_.QRPLabel14;
    report::Label& timeCaption = *f_.QRPLabel18;
    report::Label& timeValue = *f_.QRPLabel46;

    dateCaption.setTop(HeadY + 1);
    dateValue.setTop(dateCaption.top());
    timeCaption.setTop(dateCaption.top() + dateCaption.height());
    timeValue.setTop(timeCaption.top());
    timeValue.setLeft(kEdgeGap);
    dateValue.setLeft(kEdgeGap);

    // The captions end at one right edge.
    const double captionWidth = std::max(dateCaption.width(), timeCaption.width());
    dateCaption.setWidth(captionWidth);
    timeCaption.setWidth(captionWidth);

    double captionLeft = 0;
    // The narrower value takes the wider one's width so that both captions share one left edge. A
    // date 18 wide over a time 14 wide puts them at 1.3 + 18 + 5 = 24.3; when the time is as wide
    // or wider, the gap is 7.
    if (dateValue.width() <= timeValue.width()) {
        dateValue.setWidth(timeValue.width());
        captionLeft = kEdgeGap + timeValue.width() + 7;
    } else {
        timeValue.setWidth(dateValue.width());
        captionLeft = kEdgeGap + dateValue.width() + 5;
    }
    dateCaption.setLeft(captionLeft);
    timeCaption.setLeft(captionLeft);

    // This paper type prints the values alone. Captions switched off here also drop out of the
    // overlap test against the order block.
    const bool narrow = c_.Profile.PaperType == 4;
    dateCaption.setEnabled(!narrow);
    timeCaption.setEnabled(!narrow);
}

// Columns are measured from the right edge, then rows are stacked, values fitted and rows stacked
// again, since shrinking and wrapping change heights. The move below the date and time and the
// head's height need those final positions.
void ReportHead::LayoutOrderBlock() {
    const PrintReportInputs& in = c_.Inputs;
    const AppState& s = c_.state;
    const double B = f_.HeaderBand1->width();

    // All start switched on, whatever the form held; the code, address and customer rows are
    // switched off again below where they do not apply.
    for (int i = 23; i <= 31; ++i)
        f_.MyQrtLabel[i]->setEnabled(true);
    f_.QRPLabel24->setText(in.PDA_Title.isEmpty() ? QStringLiteral("مهماندار سیار") : in.PDA_Title);
    f_.QRPLabel26->setText(in.NumberText);
    f_.QRPLabel28->setText(in.CustomerCode);
    f_.QRPLabel30->setText(in.CustomerText);
    f_.QRPLabel29->setText(in.OrderLabel);

    report::Memo& address = *f_.QRPMemo_Address;
    address.setLines(QStringList{in.AddressText});
    address.setFont(report::Font{c_.Profile.FontName, double(c_.Profile.FontSize),
                                 report::FontStyleFlag::Bold, address.font().color});
    address.setAutoSize(false);
    address.setAutoStretch(true);

    report::Label& numberCaption = *f_.QRPLabel25;
    report::Label& cashierCaption = *f_.QRPLabel23;
    // Decided before the first stacking, which leaves room for the code row only while its caption
    // is enabled.
    const bool code = !in.CustomerCode.isEmpty() && s.PrintSubscriptionCodeInFactor;
    f_.QRPLabel27->setEnabled(code);
    f_.QRPLabel28->setEnabled(code);
    if (code)
        f_.QRPLabel27->setWidth(cashierCaption.width());
    const double W = cashierCaption.width();
    StackOrderRows();

    const double X = B - W - kEdgeGap;
    f_.QRPLabel27->setLeft(X);
    for (report::Label* caption : {f_.QRPLabel25, f_.QRPLabel29, f_.QRPLabel23}) {
        caption->setWidth(W);
        caption->setLeft(X);
    }

    // Widest caption in whole millimetres, switched-off ones included, so the values may stand
    // further left than the visible captions need. For a band of 72 and captions of 15, V is 18
    // and a code 20 wide runs from 34 to 54.
    int M = 0;
    for (report::Label* caption :
         {f_.QRPLabel25, f_.QRPLabel27, f_.QRPLabel29, f_.QRPLabel31, f_.QRPLabel23})
        M = std::max(M, static_cast<int>(std::lround(caption->width())));
    const double V = M + 3;

    const qsizetype digits = in.NumberText.size();
    // Placed by its number of characters, not by its measured width. With a band of 72 and a
    // caption of 15, "1234" starts at 72 - 15 - 6.4 = 50.6 and "12" at 53.5.
    f_.QRPLabel26->setLeft(B - std::lround(numberCaption.width()) -
                           (digits >= 4 ? 1.6 * double(digits) : 3.5));
    f_.QRPLabel28->setLeft(B - V - f_.QRPLabel28->width());
    f_.QRPLabel24->setLeft(B - V - f_.QRPLabel24->width());
    report::Label& customer = *f_.QRPLabel30;
    customer.setLeft(B - M + 2 - customer.width());
    // On a narrow roll the value column has little room left of the captions: the number and
    // the code shrink on their line, the device's and the customer's names wrap; the rows
    // below move down with them.
    FitOrderValue(*f_.QRPLabel26, true);
    if (code)
        FitOrderValue(*f_.QRPLabel28, true);
    FitOrderValue(*f_.QRPLabel24, false);
    FitOrderValue(customer, false);

    report::Label& addressCaption = *f_.QRPLabel31;
    // Settled before the second stacking, which places the address only while its caption is on,
    // and before its height is measured, which depends on the width set here.
    if (!in.AddressText.isEmpty()) {
        addressCaption.setEnabled(true);
        address.setEnabled(true);
        address.setWidth(B - W + 1.8);
        addressCaption.setWidth(W);
        addressCaption.setLeft(X);
        address.setLeft(B - M + 2.2 - address.width());
    } else {
        addressCaption.setEnabled(false);
        address.setEnabled(false);
    }
    StackOrderRows();

    MoveOrderBlockBelowDateTime();

    if (!in.AddressText.isEmpty()) {
        // The box and the head use the same whole number of pixels, so the head ends below the box
        // as printed. The tiny subtraction before rounding up keeps a sum such as 41.0000000001 at
        // 41 instead of costing another millimetre.
        const double h = address.expandedHeightPx();
        address.setHeightPx(std::round(h));
        address.setTransparent(true);
        HeadHeight = static_cast<int>(
            std::ceil(address.top() + report::pxToMm(std::round(h)) + kHeadBottomGap - 1e-9));
    } else if (in.ShowLines) {
        HeadHeight = static_cast<int>(std::ceil(f_.QRPLabel30->bottom() + kHeadBottomGap - 1e-9));
    } else {
        const double h = address.expandedHeightPx();
        const int fontSize = c_.Profile.FontSize;
        const double c = fontSize == 7 ? 4 : fontSize == 10 ? 10 : 7;
        HeadHeight = static_cast<int>(std::lround(cashierCaption.top() - h + c));
        // With neither an address nor a line table, the customer row is left out even when it has
        // text.
        f_.QRPLabel29->setEnabled(false);
        f_.QRPLabel30->setEnabled(false);
    }
}

// Derives every top afresh from HeadY and the current heights, so it may be repeated after
// fitting, but not after MoveOrderBlockBelowDateTime, whose shift it would undo.
void ReportHead::StackOrderRows() {
    report::Label& numberCaption = *f_.QRPLabel25;
    report::Label& cashierCaption = *f_.QRPLabel23;
    numberCaption.setTop(HeadY);
    f_.QRPLabel26->setTop(numberCaption.top() - 1.1);
    // Each row starts under the one above it, also where a value is set larger than its
    // caption (the number, the subscription code).
    auto rowBottom = [](const report::Label& caption, const report::Label& value) {
        // An empty value takes no room, however tall its font. A caption from 10 to 14 beside a
        // number from 8.9 to 16 starts the next row at 16, or at 14 when the number is blank.
        return value.text().isEmpty() ? caption.bottom()
                                      : std::max(caption.bottom(), value.bottom());
    };
    cashierCaption.setTop(rowBottom(numberCaption, *f_.QRPLabel26));
    f_.QRPLabel24->setTop(cashierCaption.top());

    // Top and height of the last row above the customer's: the code row when it prints, otherwise
    // the cashier row. A code caption at 20 whose value ends at 27 gives T = 20, H = 7, and the
    // customer row starts at 27.
    double H = 0;
    double T = 0;
    if (f_.QRPLabel27->enabled()) {
        report::Label& codeCaption = *f_.QRPLabel27;
        // The larger code stands 0.5 higher than its caption, still under the row above.
        codeCaption.setTop(
            std::max(rowBottom(cashierCaption, *f_.QRPLabel24), f_.QRPLabel24->bottom() + 0.5));
        f_.QRPLabel28->setTop(codeCaption.top() - 0.5);
        H = rowBottom(codeCaption, *f_.QRPLabel28) - codeCaption.top();
        T = codeCaption.top();
    } else {
        H = rowBottom(cashierCaption, *f_.QRPLabel24) - cashierCaption.top();
        T = cashierCaption.top();
    }
    f_.QRPLabel29->setTop(T + H);
    f_.QRPLabel30->setTop(f_.QRPLabel29->top());
    if (f_.QRPLabel31->enabled()) {
        f_.QRPLabel31->setTop(std::max(f_.QRPLabel29->bottom(), f_.QRPLabel30->bottom()));
        f_.QRPMemo_Address->setTop(f_.QRPLabel31->top());
    }
}

// Keeps the value's right edge, next to the captions, and gives way on the left. A value ending at
// 54 and 60 wide starts at -6 and has 52.7 of room. A one-line value that cannot shrink enough
// wraps like the others.
void ReportHead::FitOrderValue(report::Label& value, bool oneLine) {
    if (value.text().isEmpty() || value.left() >= kEdgeGap - 1e-9)
        return;
    // The floor of 1 keeps the width usable when the value ends at or before the edge gap.
    const double room = std::max(1.0, value.right() - kEdgeGap);
    if (oneLine && layout::shrinkToWidth(value, room))
        return;
    const double right = value.right();
    layout::wrapToWidth(value, std::max(1.0, right - kEdgeGap), false);
    // Wrapping can change the box's width, so the left is worked out again from the saved right
    // edge.
    value.setLeft(right - value.width());
}

void ReportHead::MoveOrderBlockBelowDateTime() {
    // Both blocks start under the heading, the date and time from the left edge and the order
    // block from the right. Their positions assume paper wide enough for both; on a narrow
    // roll, or with a long number or device title, they would print over each other. The
    // order block then starts under the time.
    const std::initializer_list<report::Control*> dateTime = {f_.QRPLabel19, f_.QRPLabel14,
                                                              f_.QRPLabel18, f_.QRPLabel46};
    const std::initializer_list<report::Control*> order = {
        f_.QRPLabel25, f_.QRPLabel26, f_.QRPLabel23, f_.QRPLabel24, f_.QRPLabel27,
        f_.QRPLabel28, f_.QRPLabel29, f_.QRPLabel30, f_.QRPLabel31, f_.QRPMemo_Address};
    // Controls that are off or blank leave no print, so they must not push the order block down.
    auto shows = [](const report::Control* c) {
        return c->enabled() && !c->displayText().trimmed().isEmpty();
    };

    bool meet = false;
    double dateTimeBottom = 0;
    for (const report::Control* d : dateTime) {
        if (!shows(d))
            continue;
        // Widened to the right by the gap, so near misses count too: a date ending at 30 meets an
        // order text starting at 30.5 on the same height. The loop runs on after a first meeting
        // because the lowest date or time text is still needed.
        const QRectF left = textRect(*d).adjusted(0, 0, kBlockGap, 0);
        dateTimeBottom = std::max(dateTimeBottom, left.bottom());
        for (const report::Control* o : order)
            meet = meet || (shows(o) && left.intersects(textRect(*o)));
    }
    if (!meet)
        return;

    // The topmost enabled control sets the distance, usually the number, which stands 1.1 above
    // its caption. With the time ending at 24 and the number at 13.9, the block moves by 10.1.
    double orderTop = std::numeric_limits<double>::max();
    for (const report::Control* o : order)
        if (o->enabled())
            orderTop = std::min(orderTop, o->top());
    const double down = dateTimeBottom - orderTop;
    // Everything moves by the same amount, switched-off controls included, so the rows keep their
    // spacing.
    for (report::Control* o : order)
        o->setTop(o->top() + down);
}

// Reads the heading's final place and HeadHeight, so LayoutHead must have run. The summary calls
// it right after its totals.
void ReportHead::LayoutHeightAndRules() {
    const PrintReportInputs& in = c_.Inputs;
    const double B = f_.HeaderBand1->width();
    report::Label& heading = *f_.QRPLabel22;
    report::Label& sub = *f_.QRPLabel16;

    report::Shape& rule = *f_.LineBottomTitle;
    rule.setEnabled(true);
    rule.setWidth(B - kRuleInset);
    rule.setTop(heading.top() + heading.height());
    rule.setPenWidthPx(2);
    report::Shape& bar = *f_.QRShape_Title;
    bar.setEnabled(true);
    bar.setWidth(B);
    bar.setHeight(heading.height() + 0.5);
    bar.setTop(heading.top() - 0.3);
    bar.setLeft(0);
    bar.setBrushColor(kHeadingGrey);

    // A head that ends under its heading holds the heading's rule too: at the band's very
    // bottom the band would cut it away.
    double height = 0;
    // The report kind is tested before the no-header setting: an amount-only invoice keeps its
    // head down to the cashier row even when that setting is on.
    if (in.ReportKind == ReportKind::Message)
        height = rule.top() + rule.height();
    else if (in.ReportKind == ReportKind::AmountOnly)
        height = f_.QRPLabel23->top() + f_.QRPLabel23->height();
    else if (c_.state.PrintFactorWithoutHeader)
        height = rule.top() + rule.height();
    else
        height = HeadHeight;
    f_.HeaderBand1->setHeight(height);

    report::Shape& subRule = *f_.LineBottomSubTitle;
    if (in.ReportKind == ReportKind::Message || in.ReportKind == ReportKind::AmountOnly) {
        subRule.setEnabled(false);
    } else {
        // Without its sub-heading the rule would stand at the sub-heading's design place,
        // across whatever row of a grown head is there.
        subRule.setEnabled(sub.enabled());
        subRule.setWidth(B - kRuleInset);
        subRule.setTop(sub.top() + sub.height() - 0.5);
        subRule.setPenWidthPx(2);
    }

    // Only now are controls switched off, after the height and rules have been taken from their
    // positions.
    if (in.ReportKind == ReportKind::AmountOnly) {
        sub.setEnabled(false);
    } else if (in.ReportKind == ReportKind::Message) {
        f_.QRPLabel23->setEnabled(false);
        f_.QRPLabel24->setEnabled(false);
        f_.QRPLabel18->setEnabled(false);
        f_.QRPLabel46->setEnabled(false);
        // A message's head is its heading alone. The date, the number row and the print
        // line's name still stand below the band's new bottom; switched off, they cannot
        // reach the page as text hidden under the message, whatever the rounding of the
        // band's height.
        for (const auto& control : f_.HeaderBand1->controls()) {
            report::Control* c = control.get();
            // The logo is left out of the switching, so it keeps the state LayoutHeading gave it.
            if (c != &heading && c != &bar && c != &rule && c != f_.ImageLogo)
                c->setEnabled(false);
        }
    }
}

} // namespace kestrel
