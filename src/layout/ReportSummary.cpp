#include "layout/ReportSummary.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "common/Text.h"
#include "common/Version.h"
#include "db/ActionLog.h"
#include "layout/LayoutUnits.h"
#include "layout/ReportHead.h"
#include "layout/ReportServices.h"
#include "layout/TRep_Form.h"
#include "layout/TextFit.h"
#include "report/Code128Text.h"
#include "report/Units.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

namespace kestrel {

using report::Alignment;
using report::FontStyleFlag;

namespace {

constexpr double kEdgeGap = 1.3;
constexpr double kRuleInset = 0.7;
// Shortest head barcode a hand scanner still reads across.
constexpr double kMinHeadBarcodeMm = 4;
const QColor kSilver(0xC0, 0xC0, 0xC0);
// Room for the frame lines under a framed text, pixels.
constexpr double kFrameRoomPx = 5;
// Air between two rows of the totals box, as the design's 4.5 mm rows left around 4 mm of
// text: a row's descenders and the next row's ascenders must not touch.
constexpr double kRowGap = 0.5;
// From the bottom of the row above the total to the total's top: its rule, 1 above the
// total, stands in the middle.
constexpr double kRuleRoom = 1.5;
// Least room between a caption of the totals box and its value.
constexpr double kCaptionGap = 1;
// Below a version line broken over several lines.
constexpr double kVersionLineGap = 0.5;

// The shortest decimal form of a percentage with the machine's decimal separator.
QString percentText(double value, QChar decimalSeparator) {
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', decimalSeparator);
    return text;
}

// A text block of the summary: centred on the band, right to left, growing with its text.
void setUpStackedText(report::Memo& memo, const QStringList& lines, const report::Font& font,
                      double width) {
    memo.setEnabled(true);
    memo.setAutoSize(false);
    memo.setAutoStretch(true);
    memo.setWordWrap(true);
    memo.setRightToLeft(true);
    memo.setAlignToBand(true);
    memo.setAlignment(Alignment::Center);
    memo.setLines(lines);
    memo.setFont(font);
    memo.setTransparent(true);
    memo.setWidth(width);
}

} // namespace

void ReportSummary::Layout() {
    f_.FooterLine2->setEnabled(false);
    f_.FooterLine3->setEnabled(false);
    f_.FooterLine4->setEnabled(false);
    LayoutTotals();
    head_.LayoutHeightAndRules();
    LayoutBoxAndFooter();
    LayoutDescription();
    LayoutBarcode();
    LayoutMessageOrQuote();
    LayoutFooterTexts();
    LayoutVersionLine();
    LayoutCreditLine();
}

void ReportSummary::growSummaryBy(double px, double extraMm) {
    f_.SummaryBand1->setHeight(f_.SummaryBand1->height() + layout::pxToBandMm(px) + extraMm);
}

void ReportSummary::LayoutTotals() {
    const PrintReportInputs& in = c_.Inputs;
    const AppState& s = c_.state;
    report::Label* const totals[] = {f_.QRPLabel36, f_.QRPLabel37, f_.QRPLabel38, f_.QRPLabel39,
                                     f_.QRPLabel40, f_.QRPLabel41, f_.QRPLabel50, f_.QRPLabel51,
                                     f_.QRPLabel52, f_.QRPLabel53, f_.QRPLabel42, f_.QRPLabel43,
                                     f_.QRPLabel44, f_.QRPLabel45};
    SumY = 0;
    BoxWidth = in.MultiSlip ? 44.5 : 38;
    if (in.IsKitchen) {
        for (report::Label* l : totals)
            l->setEnabled(false);
        f_.QRShape_Sum->setEnabled(false);
        f_.QRPShape3->setEnabled(false);
        return;
    }

    f_.QRShape_Sum->setEnabled(true);
    f_.QRPShape3->setEnabled(true);
    const QChar decimal = c_.regional.decimalSeparator();
    f_.QRPLabel37->setText(in.TransferCostText);
    f_.QRPLabel39->setText(in.ServiceCostText);
    f_.QRPLabel41->setText(in.DiscountText);
    f_.QRPLabel50->setText(percentText(s.TaxPercent, decimal) + QStringLiteral("% مالیات:"));
    f_.QRPLabel51->setText(in.TaxText);
    f_.QRPLabel52->setText(percentText(s.TollPercent, decimal) + QStringLiteral("% عوارض:"));
    f_.QRPLabel53->setText(in.TollText);
    f_.QRPLabel43->setText(in.SumText);
    f_.QRPLabel45->setText(in.CreditText);

    auto show = [](report::Label* caption, report::Label* value, bool on) {
        caption->setEnabled(on);
        value->setEnabled(on);
    };
    struct Row {
        report::Label* caption;
        report::Label* value;
        const QString& text;
    };
    const Row rows[] = {{f_.QRPLabel36, f_.QRPLabel37, in.TransferCostText},
                        {f_.QRPLabel38, f_.QRPLabel39, in.ServiceCostText},
                        {f_.QRPLabel40, f_.QRPLabel41, in.DiscountText},
                        {f_.QRPLabel50, f_.QRPLabel51, in.TaxText},
                        {f_.QRPLabel52, f_.QRPLabel53, in.TollText},
                        {f_.QRPLabel42, f_.QRPLabel43, in.SumText},
                        {f_.QRPLabel44, f_.QRPLabel45, in.CreditText}};
    for (const Row& row : rows)
        show(row.caption, row.value, !row.text.isEmpty());
    FitTotals();

    // A row is as tall as its taller text; the next starts a little below it.
    auto rowBottom = [](const Row& row) {
        return row.caption->top() + std::max(row.caption->height(), row.value->height());
    };
    const Row& delivery = rows[0];
    bool moneyRows = !delivery.text.isEmpty();
    double lastBottom = 0;
    if (moneyRows) {
        lastBottom = rowBottom(delivery);
        SumY = std::max(delivery.caption->height() + 0.65, lastBottom + kRowGap);
    }
    for (const Row& row : {rows[1], rows[2], rows[3], rows[4]}) {
        if (row.text.isEmpty())
            continue;
        moneyRows = true;
        row.caption->setTop(SumY);
        row.value->setTop(SumY);
        lastBottom = rowBottom(row);
        SumY = lastBottom + kRowGap;
    }

    const Row& total = rows[5];
    if (!total.text.isEmpty()) {
        // The rule above the total stands 1 above it: clear of the row over it.
        if (moneyRows)
            SumY = std::max(SumY, lastBottom + kRuleRoom);
        total.caption->setTop(SumY);
        total.value->setTop(SumY);
        f_.QRPShape3->setEnabled(moneyRows);
        f_.QRPShape3->setTop(SumY - 1);
        SumY = rowBottom(total) + 0.65;
    } else {
        f_.QRPShape3->setEnabled(false);
    }

    const Row& balance = rows[6];
    if (!balance.text.isEmpty()) {
        balance.caption->setTop(SumY);
        balance.value->setTop(SumY);
        SumY = rowBottom(balance);
    }

    f_.QRShape_Sum->setHeight(SumY);
    // A box of no rows would print as a stray rule under the table (a slip of a split
    // order, a message).
    f_.QRShape_Sum->setEnabled(SumY > 0);
    f_.SummaryBand1->setHeight(SumY);
}

void ReportSummary::FitTotals() {
    report::Label* const captions[] = {f_.QRPLabel36, f_.QRPLabel38, f_.QRPLabel40, f_.QRPLabel50,
                                       f_.QRPLabel52, f_.QRPLabel42, f_.QRPLabel44};
    report::Label* const values[] = {f_.QRPLabel37, f_.QRPLabel39, f_.QRPLabel41, f_.QRPLabel51,
                                     f_.QRPLabel53, f_.QRPLabel43, f_.QRPLabel45};
    constexpr int kRows = 7;
    const double band = f_.SummaryBand1->width();
    const double design = BoxWidth;
    const double valueLeft = values[0]->left();
    // Width a row needs: its value from the box's left, a gap, its caption up to the edge.
    auto needed = [&](int i) {
        return valueLeft + values[i]->width() + kCaptionGap + captions[i]->width() + kRuleInset;
    };
    auto widest = [&] {
        double w = 0;
        for (int i = 0; i < kRows; ++i)
            if (captions[i]->enabled())
                w = std::max(w, needed(i));
        return w;
    };

    // The box widens for long amounts, as far as the band goes; never past the band.
    BoxWidth = std::min(band, std::max(design, widest()));
    // Still too narrow (a narrow roll with wide margins): the box's texts shrink together, so
    // that its rows keep one size, never below a legible size.
    double sizes[2 * kRows];
    for (int i = 0; i < kRows; ++i) {
        sizes[2 * i] = captions[i]->font().size;
        sizes[2 * i + 1] = values[i]->font().size;
    }
    double scale = 1;
    for (int step = 0; step < 12 && widest() > BoxWidth + 1e-6; ++step) {
        scale = std::min(scale * BoxWidth / widest(), scale - 0.02);
        bool smaller = false;
        for (int i = 0; i < kRows; ++i)
            for (int k = 0; k < 2; ++k) {
                report::Label& l = k == 0 ? *captions[i] : *values[i];
                const double size =
                    std::max(layout::kMinTextPoints, std::floor(sizes[2 * i + k] * scale * 4) / 4);
                smaller = smaller || size < l.font().size;
                if (size != l.font().size)
                    l.setFontSize(size);
            }
        if (!smaller)
            break;
    }
    // Even at that size a value too long for its room wraps under itself.
    for (int i = 0; i < kRows; ++i) {
        if (!captions[i]->enabled() || needed(i) <= BoxWidth + 1e-6)
            continue;
        const double room = BoxWidth - kRuleInset - captions[i]->width() - kCaptionGap - valueLeft;
        layout::wrapToWidth(*values[i], std::max(1.0, room), false);
    }
}

void ReportSummary::LayoutBoxAndFooter() {
    report::Band& footer = *f_.FooterBand1;
    footer.setHeight(0);
    f_.ChildBand_Summary->setHeight(0);
    for (report::Shape* line :
         {f_.FooterBottomLine, f_.FooterLine1, f_.FooterLine2, f_.FooterLine3, f_.FooterLine4})
        line->setWidth(footer.width() - kRuleInset);
    f_.QRShape_Kestrel->setWidth(footer.width());

    report::Label& credit = *f_.QRPLabel21;
    credit.setAlignToBand(true);
    credit.setAlignment(Alignment::Center);
    credit.setFontColor(Qt::black);
    credit.setBackgroundColor(kSilver);
    credit.setTransparent(false);

    // 38 wide, 44.5 on a split order's slip; wider where its amounts need it (FitTotals).
    const double boxWidth = BoxWidth;
    f_.QRShape_Sum->setWidth(boxWidth);
    f_.QRPShape3->setWidth(boxWidth);
    const double E = f_.QRShape_Sum->left() + boxWidth - kRuleInset;
    for (report::Label* caption : {f_.QRPLabel36, f_.QRPLabel38, f_.QRPLabel40, f_.QRPLabel50,
                                   f_.QRPLabel52, f_.QRPLabel42, f_.QRPLabel44})
        caption->setLeft(E - caption->width());
}

void ReportSummary::LayoutDescription() {
    const PrintReportInputs& in = c_.Inputs;
    report::Memo& desc = *f_.QRPMemo_Desc;
    const QString note = Trim(in.NoteText);
    // A report without lines prints its note as the message itself: once, without the
    // description's caption.
    if (f_.ShowChildBand && !note.isEmpty() && in.ShowLines) {
        f_.QRShape_Sum->setEnabled(false);
        f_.QRPShape3->setEnabled(false);
        for (int i : {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 50, 51, 52, 53})
            f_.MyQrtLabel[i]->setEnabled(false);
        const double B = f_.SummaryBand1->width();
        desc.setEnabled(true);
        desc.setAutoSize(false);
        desc.setRightToLeft(true);
        desc.setAlignment(Alignment::Right);
        desc.setLines(QStringList{QStringLiteral("توضیحات فاکتور: ") + note});
        desc.setFont(report::Font{c_.Profile.FontName, c_.Profile.FontSize + 1.0,
                                  FontStyleFlag::Bold, Qt::black});
        desc.setTop(0);
        // 1.3 in from both edges, so that a wrapped line is not cut at the left.
        desc.setWidth(B - 2 * kEdgeGap);
        desc.setLeft(B - kEdgeGap - desc.width());
        const double h = desc.expandedHeightPx();
        desc.setHeightPx(std::lround(h) + kFrameRoomPx);
        f_.SummaryBand1->setHeight(layout::pxToBandMm(h));
        f_.SummaryBand1->setEnabled(true);
    } else {
        desc.setEnabled(false);
        if (in.IsKitchen)
            f_.SummaryBand1->setHeight(0);
    }
}

void ReportSummary::LayoutBarcode() {
    const PrintReportInputs& in = c_.Inputs;
    const TFactorDetails& order = in.FactorDetails;
    f_.QRPMemo_Barcode_Role->setEnabled(false);
    f_.QRPMemo_Barcode->setEnabled(false);
    if (in.IsKitchen || !in.ShowLines || !c_.state.PrintBarcodeInFactor ||
        Trim(order.FCT_No).isEmpty() || order.FCT_Style != 3)
        return;

    bool ok = false;
    const QString code = report::Code128Text(order.FCT_No, &ok);
    if (!ok) {
        c_.log.write(QStringLiteral("Order number \"%1\" holds a character that a Code 128 set C "
                                    "barcode cannot encode; the invoice prints without it")
                         .arg(order.FCT_No));
        return;
    }

    const report::Font font{QStringLiteral("velor barcode 128"), 0, FontStyleFlag::Regular,
                            Qt::black};
    if (c_.Profile.PaperType >= 4) {
        report::Memo& memo = *f_.QRPMemo_Barcode_Role;
        memo.setEnabled(true);
        memo.setAutoSize(true);
        memo.setRightToLeft(false);
        memo.setAlignment(Alignment::Center);
        memo.setAlignToBand(true);
        memo.setTransparent(true);
        memo.setLines(QStringList{code});
        report::Font big = font;
        big.size = 40;
        memo.setFont(big);
        // Narrower bars on a roll too narrow for them: cut bars do not scan.
        const double room = f_.SummaryBand1->width() - 2 * kEdgeGap;
        if (memo.width() > room) {
            big.size = std::max(1.0, std::floor(big.size * room / memo.width() * 4) / 4);
            memo.setFont(big);
        }
        // Under whatever the band holds so far (the totals or the description), 2 below it.
        memo.setTop(f_.SummaryBand1->height() + 2);
        const double h = memo.expandedHeightPx();
        memo.setHeightPx(std::round(h));
        growSummaryBy(h, 2);
    } else {
        report::Memo& memo = *f_.QRPMemo_Barcode;
        memo.setEnabled(true);
        memo.setAutoSize(true);
        memo.setRightToLeft(false);
        memo.setAlignment(Alignment::Right);
        memo.setAlignToBand(true);
        memo.setTransparent(true);
        memo.setLines(QStringList{code});
        report::Font small = font;
        small.size = 25;
        memo.setFont(small);
        // The bars ride beside the sub-heading, which a receipt of a split invoice does not
        // place above its number: the whole invoice carries the order's barcode, a receipt on
        // a sheet never does.
        if (!in.IsCustomerCopy || !f_.QRPLabel16->enabled()) {
            memo.setEnabled(false);
            return;
        }
        memo.setTop(f_.QRPLabel16->top());
        // The bars end where the order number's row starts.
        const double room = std::min(f_.QRPLabel25->top(), f_.QRPLabel26->top()) - memo.top();
        if (room < kMinHeadBarcodeMm) {
            memo.setEnabled(false);
            c_.log.write(QStringLiteral("\"%1\" has no room for the order's barcode beside its "
                                        "sub-heading; it prints without it")
                             .arg(Trim(c_.WindowTitle)));
            return;
        }
        memo.setHeightPx(std::floor(std::min(memo.expandedHeightPx(), report::mmToPx(room))));
    }
}

void ReportSummary::LayoutMessageOrQuote() {
    const PrintReportInputs& in = c_.Inputs;
    const TMyReport& p = c_.Profile;
    const double B = f_.SummaryBand1->width();
    report::Memo& quote = *f_.QRPMemo_SpecialText;

    if (!in.ShowLines) {
        report::Memo& message = *f_.QRPMemo_OtherMsg;
        setUpStackedText(message, QStringList{in.NoteText},
                         report::Font{QStringLiteral("B Titr"), p.FontSize + 4.0,
                                      FontStyleFlag::Bold, Qt::black},
                         B - 0.5);
        // The summary band above takes no room on a report without lines.
        message.setTop(0);
        const double h = message.expandedHeightPx();
        message.setHeightPx(std::round(h));
        f_.ChildBand_Summary->setHeight(f_.ChildBand_Summary->height() + layout::pxToBandMm(h));
        quote.setEnabled(false);
        return;
    }

    if (c_.ShowFamousSentence && !in.IsKitchen && in.IsCustomerCopy) {
        quote.frame().top = true;
        quote.frame().bottom = true;
        QString value;
        QString second;
        c_.services.SelectRandomQuote(value, second);
        const QStringList lines =
            c_.state.FamousSentence ? QStringList{value, second} : QStringList{value};
        setUpStackedText(
            quote, lines,
            report::Font{p.FontName, double(p.FontSize), FontStyleFlag::Bold, Qt::black}, B - 0.5);
        quote.setTop(f_.SummaryBand1->height());
        const double h = quote.expandedHeightPx();
        quote.setHeightPx(std::round(h) + kFrameRoomPx);
        growSummaryBy(quote.heightPx());
    } else {
        quote.setEnabled(false);
    }
}

void ReportSummary::LayoutFooterTexts() {
    const PrintReportInputs& in = c_.Inputs;
    const AppState& s = c_.state;
    const TMyReport& p = c_.Profile;
    const double B = f_.SummaryBand1->width();
    const bool invoice = in.ShowLines && !in.IsKitchen && in.IsCustomerCopy;

    struct Text {
        report::Memo* memo;
        bool on;
        const QString& text;
        // No earlier text of the stack is switched on: this one draws the top line.
        bool first;
    };
    const Text texts[] = {
        {f_.QRPMemo_FirstAds, c_.ShowAds, s.AdsText, !c_.ShowFamousSentence},
        {f_.QRPMemo_SecondAds, c_.ShowRapport, s.RapportText,
         !c_.ShowAds && !c_.ShowFamousSentence},
        {f_.QRPMemo_ThirdAds, s.ShowThirdFooter, s.ThirdFooterText,
         !c_.ShowAds && !c_.ShowFamousSentence && !c_.ShowRapport},
        {f_.QRPMemo_FourthAds, s.ShowFourthFooter, s.FourthFooterText,
         !c_.ShowAds && !c_.ShowFamousSentence && !c_.ShowRapport && !s.ShowThirdFooter},
    };
    for (const Text& t : texts) {
        report::Memo& memo = *t.memo;
        if (!(t.on && !t.text.isEmpty() && invoice)) {
            memo.setEnabled(false);
            continue;
        }
        memo.frame().bottom = true;
        memo.frame().top = t.first;
        setUpStackedText(
            memo, QStringList{t.text},
            report::Font{p.FontName, double(p.FontSize), FontStyleFlag::Bold, Qt::black}, B - 0.5);
        memo.setTop(f_.SummaryBand1->height() + 1);
        const double h = memo.expandedHeightPx();
        memo.setHeightPx(std::round(h) + kFrameRoomPx);
        growSummaryBy(memo.heightPx(), 1);
    }
}

void ReportSummary::LayoutVersionLine() {
    const QDateTime now = c_.clock.now();
    report::Label& line = *f_.QRPLabel54;
    const QString separator = QStringLiteral(" | ");
    const QStringList parts{
        QStringLiteral("  ") + formatDateWithSeparator(now.date(), c_.regional.dateSeparator()) +
            QStringLiteral(" - ") + db::formatLongTime(now.time(), c_.state.AppFormatSettings),
        QStringLiteral("Version: ") + QString::fromLatin1(ProgramVersion),
        QStringLiteral("مهماندار سیار"), QString::number(c_.state.CurrentUserID)};
    line.setText(parts.join(separator));
    line.setTop(f_.SummaryBand1->height() + 1);
    line.setFont(report::Font{QStringLiteral("Tahoma"), 5, FontStyleFlag::Regular, Qt::black});
    line.setAutoSize(false);
    line.setTransparent(true);
    line.setRightToLeft(false);
    line.setAlignment(Alignment::Left);
    line.setAlignToBand(true);
    line.setMarginPx(5);
    line.setHeight(2.6);
    line.setWidth(f_.SummaryBand1->width() - 0.5);
    // Already at the smallest legible size: on narrow paper the line breaks at its separators
    // instead, into as few lines as fit, never leaving the user's number alone on the last.
    if (!layout::fitsWidth(line, line.width())) {
        // Ranked: fitting before not fitting; then fewer lines; then no part alone on the last
        // line; then the earlier lines the fuller (the date with the version, the device with
        // the user); then the narrower.
        using Rank = std::tuple<bool, qsizetype, bool, std::vector<int>, double>;
        QString best;
        std::optional<Rank> bestRank;
        const int n = int(parts.size());
        for (int breaks = 0; breaks < (1 << (n - 1)); ++breaks) {
            QStringList lines{parts.front()};
            std::vector<int> fuller{-1};
            for (int i = 1; i < n; ++i) {
                if (breaks & (1 << (i - 1))) {
                    lines.append(parts[i]);
                    fuller.push_back(-1);
                } else {
                    lines.back() += separator + parts[i];
                    --fuller.back();
                }
            }
            double widest = 0;
            for (const QString& l : lines) {
                line.setText(l);
                widest = std::max(widest, line.textWidthPx());
            }
            const bool fits = widest + 2 * line.marginPx() <= line.widthPx();
            const bool alone = lines.size() > 1 && fuller.back() == -1;
            const Rank rank = fits ? Rank{false, lines.size(), alone, fuller, widest}
                                   : Rank{true, 0, false, {}, widest};
            if (!bestRank || rank < *bestRank) {
                bestRank = rank;
                best = lines.join(u'\n');
            }
        }
        // Its lines start at one edge: the blanks that open the single line would indent
        // the first of them only.
        while (best.startsWith(u' '))
            best.remove(0, 1);
        line.setText(best);
        // A part wider than the paper still wraps between its words.
        line.setWordWrap(true);
        // Room under the last line, as the single line has, so that the tails of its
        // Persian letters keep clear of the footer's bar.
        line.setHeightPx(line.textHeightPx() + report::mmToPx(kVersionLineGap));
    }
    // Its top stands 1 below the band's height: the band grows by that too.
    f_.SummaryBand1->setHeight(f_.SummaryBand1->height() + 1 + line.height());
}

void ReportSummary::LayoutCreditLine() {
    report::Label& credit = *f_.QRPLabel21;
    report::Band& footer = *f_.FooterBand1;
    credit.setAlignToBand(true);
    credit.setAlignment(Alignment::Center);
    credit.setTop(0);
    // As wide as the band, wrapping a text longer than the paper is wide.
    credit.setAutoSize(false);
    credit.setWordWrap(true);
    credit.setWidth(footer.width());
    credit.setHeightPx(credit.textHeightPx());
    footer.setHeight(footer.height() + credit.height());
    report::Shape& box = *f_.QRShape_Kestrel;
    box.setTop(credit.top());
    box.setLeft(0);
    box.setBrushColor(kSilver);
    box.setHeight(credit.height());
    box.frame().top = true;
}

} // namespace kestrel
