#include "layout/LineTable.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Text.h"
#include "layout/TRep_Form.h"
#include "layout/TextFit.h"
#include "report/DataSource.h"
#include "report/Report.h"
#include "report/TextBlock.h"
#include "report/TextCache.h"
#include "report/Units.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <vector>

namespace kestrel {

using report::Alignment;
using report::FontStyleFlag;

namespace {

constexpr double kEdgeGap = 1.3;
constexpr double kColumnGap = 1.2;
// A separator stands this far from the cells on either side of it.
constexpr double kSeparatorGap = kColumnGap / 3;
constexpr double kFirstCellGap = kColumnGap / 2;
// Inside every cell and caption, on both sides: an amount as wide as its column still keeps
// clear of the rules, and a dish name of the row-number column's.
constexpr double kCellMargin = 0.5;
// What a table too wide for its paper keeps of it, before its text gets smaller: with the
// separators' own gap, still half a millimetre between the letters and a rule.
constexpr double kLeastCellMargin = 0.25;
// Nothing of the table, caption or row, prints smaller where the paper holds its columns at
// this size: on a 203-dpi roll smaller letters blur into each other.
constexpr double kSmallestTableText = 6;
static_assert(kSmallestTableText >= report::kMinFittedPoints);
// A table too wide even at that size (many columns on a narrow roll) prints its rows and
// captions alike smaller, down to this, rather than break an amount; the log says what it
// needs.
constexpr double kTightestTableText = 4;
constexpr double kTightStep = 0.25;
// Black status boxes of consecutive rows stand at least this far apart.
constexpr double kStatusGap = 0.6;
constexpr double kFitSlack = 0.1;

report::FontStyle cellStyle(const QString& FontStyle) {
    if (FontStyle == QLatin1String("[fsBold]"))
        return FontStyleFlag::Bold;
    if (FontStyle == QLatin1String("[fsItalic]"))
        return FontStyleFlag::Italic;
    if (FontStyle == QLatin1String("[fsUnderline]"))
        return FontStyleFlag::Underline;
    return FontStyleFlag::Regular;
}

Alignment alignmentOf(std::uint8_t code) {
    switch (code) {
    case 0:
        return Alignment::Left;
    case 2:
        return Alignment::Center;
    default:
        return Alignment::Right;
    }
}

// Widest single word (or whole text) of texts, in mm, shaped as the report will shape it.
double widestWordMm(report::Report& r, const QStringList& texts, report::Font font, double maxSize,
                    bool wholeTexts = false) {
    if (font.size <= 0)
        font.size = r.defaultFont().size;
    font.size = std::min(font.size, maxSize);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    double widest = 0;
    for (const QString& text : texts)
        for (const QString& word :
             wholeTexts ? QStringList{text} : text.split(space, Qt::SkipEmptyParts))
            widest = std::max(
                widest, r.textCache().get(word, font, r.defaultFont(), 0, true)->naturalWidthPx());
    return report::pxToMm(widest);
}

// Columns narrower than need widen, taking the width from the widest columns first, each
// down to floor; the total stays. False when the others cannot give it all (then each
// narrow column gets its share of what they can give).
bool widenToNeeds(std::vector<double>& widths, const std::vector<double>& need,
                  const std::vector<double>& floor) {
    double deficit = 0;
    for (size_t i = 0; i < widths.size(); ++i)
        deficit += std::max(0.0, need[i] - widths[i]);
    if (deficit <= 0)
        return true;
    std::vector<size_t> donors(widths.size());
    std::iota(donors.begin(), donors.end(), size_t(0));
    std::stable_sort(donors.begin(), donors.end(),
                     [&](size_t a, size_t b) { return widths[a] > widths[b]; });
    double spare = 0;
    for (size_t i : donors)
        spare += std::max(0.0, widths[i] - std::max(need[i], floor[i]));
    const double given = std::min(deficit, spare);
    double toTake = given;
    for (size_t i : donors) {
        const double take =
            std::min(toTake, std::max(0.0, widths[i] - std::max(need[i], floor[i])));
        widths[i] -= take;
        toTake -= take;
    }
    const double share = given / deficit;
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] += share * std::max(0.0, need[i] - widths[i]);
    return spare >= deficit;
}

} // namespace

bool LayoutLineTable(TRep_Form& f, const LayoutContext& c, QString* error) {
    const PrintReportInputs& in = c.Inputs;
    const AppState& s = c.state;
    const int count = in.ColumnCount;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (count < 1)
        return fail(QStringLiteral("the line table has no columns (ColumnCount 0)"));
    if (count > 12)
        return fail(
            QStringLiteral("ColumnCount %1 is above the 12 columns of the table").arg(count));
    if (count > in.ColumnFields.size() || count > in.ColumnCaptions.size())
        return fail(QStringLiteral("ColumnCount %1 is above the %2 column fields and %3 captions "
                                   "given")
                        .arg(count)
                        .arg(in.ColumnFields.size())
                        .arg(in.ColumnCaptions.size()));
    double weightSum = 0;
    for (double w : s.ColumnWeights)
        weightSum += w;
    if (!(weightSum > 0) || !std::isfinite(weightSum))
        return fail(QStringLiteral("the column weights sum to %1; the columns get no width")
                        .arg(weightSum));

    const double B = f.DetailBand1->width();
    const double cellMarginPx = report::mmToPx(kCellMargin);
    for (int i = 1; i <= 13; ++i) {
        f.MyQrtDbText[i]->setMarginPx(cellMarginPx);
        if (i <= 12)
            f.MyQrtLabel[i]->setMarginPx(cellMarginPx);
    }
    // Set below the smallest size when the table is too wide at it; 0 leaves the cells at
    // their own size.
    double tightSize = 0;
    double tightMargin = kCellMargin;
    // A caption shrinks to fit its column, never below the size the rows may take.
    auto shrinkCaption = [&tightSize](report::Label& caption) {
        const double least = tightSize > 0 ? tightSize : kSmallestTableText;
        while (!layout::fitsWidth(caption, caption.width()) && caption.font().size > least)
            caption.setFontSize(std::max(least, caption.font().size - kTightStep));
    };
    double R = kEdgeGap;
    if (c.ShowRowNumColumn) {
        f.QRPLabel13->setEnabled(true);
        f.QRSysData1->setEnabled(true);
        f.QRPShape1->setEnabled(true);
        f.QRPShape2->setEnabled(true);
        // Wide enough for the caption and its margins.
        const double w13 = f.QRPLabel13->width() + 2 * kCellMargin;
        f.QRPLabel13->setLeft(B - w13 - kEdgeGap);
        f.QRSysData1->setWidth(w13);
        f.QRSysData1->setLeft(f.QRPLabel13->left());
        f.QRPShape1->setLeft(B - w13 - kFirstCellGap - 0.5);
        f.QRPShape2->setLeft(f.QRPShape1->left());
        f.QRPShape1->setTop(0);
        f.QRPShape2->setTop(0);
        f.QRPLabel13->setTop(0);
        R = w13 + kEdgeGap;
        // The separators stand inside the caption's own width; its text keeps clear of them.
        report::Label& caption = *f.QRPLabel13;
        const double clearLeft = f.QRPShape1->left() + f.QRPShape1->width() + kSeparatorGap / 2;
        caption.setAutoSize(false);
        caption.setMarginPx(cellMarginPx);
        caption.setLeft(clearLeft);
        caption.setWidth(B - kEdgeGap - clearLeft);
        caption.setAlignment(Alignment::Center);
        shrinkCaption(caption);
    } else {
        f.QRPLabel13->setEnabled(false);
        f.QRSysData1->setEnabled(false);
        f.QRPShape1->setEnabled(false);
        f.QRPShape2->setEnabled(false);
    }

    // The comment entry is found by its data column wherever the caller put it (an invoice
    // without the price column has it one place earlier); the status column stands before it.
    const bool commentRows = in.IsKitchen || s.PrintCommentRowsInCustomerFactor;
    int commentIndex = -1;
    if (commentRows)
        for (int i = 1; i < count && commentIndex < 0; ++i)
            if (in.ColumnFields[i].compare(CommentColumnName(), Qt::CaseInsensitive) == 0)
                commentIndex = i;
    const int tableColumns = commentIndex >= 0 ? commentIndex : count;
    int statusIndex = -1;
    if (in.IsKitchen && in.HasStatusColumn)
        statusIndex = commentIndex >= 0 ? commentIndex - 1 : count - 1;

    // Shared out over all 12 weights, as the callers set them; where the gaps would then push
    // the last column past the band's left edge, the table columns share exactly what is left.
    double unit = (B - R - (count - 2) * kColumnGap) / weightSum;
    double tableWeights = 0;
    for (int i = 0; i < tableColumns; ++i)
        tableWeights += s.ColumnWeights[size_t(i)];
    const double available =
        B - R - kFirstCellGap - (tableColumns - 1) * 2 * kSeparatorGap - f.QRPShape2->width();
    if (tableWeights > 0 && unit * tableWeights > available)
        unit = available / tableWeights;
    std::vector<double> widths(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        widths[size_t(i)] = unit * s.ColumnWeights[size_t(i)];

    const report::FontStyle style = cellStyle(c.Profile.FontStyle);
    f.QRPDBText1->setFontName(QStringLiteral("B Titr"));
    f.QRPDBText2->setFontName(QStringLiteral("B Titr"));
    // A word is never broken inside a cell (an amount split over two lines reads as another
    // amount), so a column narrower than its widest word takes width from the wide ones,
    // whose words wrap. Each column gets its caption and words at their own sizes where the
    // others can spare it, else smaller, down to the table's smallest size.
    if (tableColumns > 1) {
        std::vector<QStringList> texts(static_cast<size_t>(tableColumns));
        if (c.Rows) {
            try {
                for (c.Rows->first(); !c.Rows->eof(); c.Rows->next())
                    for (int e = 0; e < tableColumns; ++e)
                        if (c.Rows->hasField(in.ColumnFields[e]))
                            texts[size_t(e)].append(c.Rows->fieldText(in.ColumnFields[e]));
                c.Rows->first();
            } catch (const std::exception&) {
                // The pass reports a row it cannot read; the weights stand.
                texts.assign(size_t(tableColumns), QStringList());
            }
        }
        std::vector<double> own(static_cast<size_t>(tableColumns));
        std::vector<double> smallest(own.size()), oneLine(own.size());
        std::vector<double> tableWidths(widths.begin(), widths.begin() + tableColumns);
        std::vector<report::Font> cellFonts(own.size());
        // Width column e needs for its caption (one line) and its widest word at size (at
        // most their own sizes).
        auto needAtSize = [&](int e, double size, double margin = kCellMargin) {
            const report::Label& caption = *f.MyQrtLabel[e + 1];
            const double captionWidth =
                widestWordMm(f.Quickrep1, {in.ColumnCaptions[e]}, caption.font(), size, true);
            const double word =
                widestWordMm(f.Quickrep1, texts[size_t(e)], cellFonts[size_t(e)], size);
            return std::max(captionWidth, word) + 2 * margin + kFitSlack;
        };
        for (int e = 0; e < tableColumns; ++e) {
            // A column of weight 0 is one the caller does not show.
            if (!(s.ColumnWeights[size_t(e)] > 0))
                continue;
            const report::DataField& cell = *f.MyQrtDbText[e + 1];
            report::Font font = cell.font();
            font.style = style;
            if (e == statusIndex) {
                font.name = QStringLiteral("B Titr");
                font.size = c.Profile.FontSize + 2;
            }
            cellFonts[size_t(e)] = font;
            own[size_t(e)] = needAtSize(e, 1e9);
            oneLine[size_t(e)] = widestWordMm(f.Quickrep1, texts[size_t(e)], font, 1e9, true) +
                                 2 * report::pxToMm(cell.marginPx()) + kFitSlack;
            smallest[size_t(e)] = needAtSize(e, kSmallestTableText);
        }
        // First without wrapping a text that fits on one line now, then letting the wide
        // columns wrap down to their own widest word. Each time, where the captions and words
        // are too wide at their own sizes, they all go the same share of the way down to the
        // smallest size.
        auto needAt = [&](double share) {
            std::vector<double> need(own.size());
            for (size_t e = 0; e < need.size(); ++e)
                need[e] = smallest[e] + share * std::max(0.0, own[e] - smallest[e]);
            return need;
        };
        std::vector<double> fitted = tableWidths;
        bool fits = false;
        for (const bool wholeLines : {true, false}) {
            auto fitAt = [&](double share, std::vector<double>& widths) {
                const std::vector<double> need = needAt(share);
                widths = tableWidths;
                return widenToNeeds(widths, need, wholeLines ? oneLine : need);
            };
            if ((fits = fitAt(1, fitted)))
                break;
            std::vector<double> trial;
            if (!fitAt(0, trial))
                continue;
            double low = 0;
            double high = 1;
            for (int step = 0; step < 16; ++step) {
                const double mid = (low + high) / 2;
                (fitAt(mid, trial) ? low : high) = mid;
            }
            fits = fitAt(low, fitted);
            break;
        }
        // Narrow paper with many columns: rather than break an amount, the whole table
        // prints smaller, at the largest size where every column's caption and widest word
        // fit.
        if (!fits) {
            // The callers' weights leave the comment entry's gap unused; the table takes it.
            double weighted = 0;
            for (double w : tableWidths)
                weighted += w;
            const double tableWidth = std::max(weighted, available);
            if (weighted > 0)
                for (double& w : tableWidths)
                    w *= tableWidth / weighted;
            double needed = 0;
            for (double n : smallest)
                needed += n;
            // Each size first with the cells' whole margins, then with the least that keeps
            // the letters clear of the rules: a larger size reads better than a wider margin.
            std::vector<double> need(own.size(), 0.0);
            bool room = false;
            for (double size = kSmallestTableText; size >= kTightestTableText - 1e-9 && !room;
                 size -= kTightStep)
                for (const double margin : {kCellMargin, kLeastCellMargin}) {
                    double sum = 0;
                    for (int e = 0; e < tableColumns; ++e) {
                        if (!(s.ColumnWeights[size_t(e)] > 0))
                            continue;
                        need[size_t(e)] = needAtSize(e, size, margin);
                        sum += need[size_t(e)];
                    }
                    tightSize = size;
                    tightMargin = margin;
                    if ((room = sum <= tableWidth))
                        break;
                }
            fitted = tableWidths;
            fits = widenToNeeds(fitted, need, need);
            for (int i = 1; i <= 12; ++i) {
                f.MyQrtDbText[i]->setMarginPx(report::mmToPx(tightMargin));
                f.MyQrtLabel[i]->setMarginPx(report::mmToPx(tightMargin));
            }
            c.log.write(QStringLiteral("Report \"%1\": its %2 table columns need %3 mm at %4 pt "
                                       "and the band leaves %5 mm; the rows print at %6 pt%7 "
                                       "(narrower page margins or fewer columns print them larger)")
                            .arg(Trim(c.WindowTitle))
                            .arg(tableColumns)
                            .arg(needed, 0, 'f', 1)
                            .arg(kSmallestTableText)
                            .arg(tableWidth, 0, 'f', 1)
                            .arg(tightSize)
                            .arg(fits ? QString()
                                      : QStringLiteral(", and a word still too wide is broken")));
        }
        std::copy(fitted.begin(), fitted.end(), widths.begin());
    }
    for (int i = 1; i <= count; ++i) {
        const double width = widths[size_t(i - 1)];
        f.MyQrtDbText[i]->setWidth(width);
        f.MyQrtLabel[i]->setWidth(std::lround(width));
    }

    f.Quickrep1.setDataSource(c.Rows);
    auto prepareCell = [&](report::DataField& cell, const QString& column) {
        cell.setEnabled(true);
        cell.setAutoSize(false);
        cell.setRightToLeft(true);
        cell.setDataSource(c.Rows);
        cell.setColumn(column);
        cell.setTop(0);
        cell.setFontStyle(style);
        cell.setAutoStretch(s.WordWrapInPrintData);
        cell.setTransparent(true);
        cell.setFontColor(Qt::black);
    };
    auto placeCaption = [&](int i, const QString& text) {
        report::Label& caption = *f.MyQrtLabel[i];
        report::DataField& cell = *f.MyQrtDbText[i];
        caption.setText(text);
        caption.setEnabled(true);
        caption.setAutoSize(false);
        caption.setRightToLeft(true);
        caption.setWidth(cell.width());
        caption.setLeft(cell.left());
        caption.setAlignment(Alignment::Center);
        caption.setTop(0);
        // A caption wider than its column gets smaller rather than cut.
        shrinkCaption(caption);
    };
    auto prepareCommentCell = [&](const QString& column) {
        report::DataField& cell = *f.QRPDBText13;
        prepareCell(cell, column);
        cell.setWidth(f.DetailBand1->width() - 1);
        cell.setLeft(0);
        cell.setAlignment(Alignment::Right);
        cell.setFontSize(c.Profile.FontSize + 1);
        f.ChildBand1->frame().bottom = true;
    };

    report::DataField& first = *f.QRPDBText1;
    prepareCell(first, in.ColumnFields[0]);
    first.setLeft(B - first.width() - R - kFirstCellGap);
    first.setAlignment(alignmentOf(s.ColumnAlign[0]));
    if (tightSize > 0 && first.font().size > tightSize)
        first.setFontSize(tightSize);
    placeCaption(1, in.ColumnCaptions[0]);

    bool commentBound = false;
    for (int i = 2; i <= count; ++i) {
        const int entry = i - 1;
        if (entry == commentIndex) {
            prepareCommentCell(in.ColumnFields[entry]);
            commentBound = true;
            break;
        }
        report::Shape& top = *f.MyQrtLineTop[i];
        report::Shape& low = *f.MyQrtLineLow[i];
        top.setEnabled(true);
        low.setEnabled(true);
        // The rule stands in the middle of the gap between the cells, as far from either.
        const double gapMiddle = f.MyQrtDbText[i - 1]->left() - kSeparatorGap;
        top.setLeft(gapMiddle - top.width() / 2);
        low.setLeft(top.left());
        top.setTop(0);
        low.setTop(0);

        report::DataField& cell = *f.MyQrtDbText[i];
        prepareCell(cell, in.ColumnFields[entry]);
        cell.setLeft(gapMiddle - kSeparatorGap - cell.width());
        cell.setAlignment(alignmentOf(s.ColumnAlign[size_t(entry)]));
        if (entry == statusIndex) {
            cell.setFontSize(c.Profile.FontSize + 2);
            cell.setFontName(QStringLiteral("B Titr"));
            cell.setTransparent(false);
            cell.setBackgroundColor(Qt::black);
            cell.setFontColor(Qt::white);
        }
        if (tightSize > 0 && cell.font().size > tightSize)
            cell.setFontSize(tightSize);
        placeCaption(i, in.ColumnCaptions[entry]);
    }
    // Comment rows print whenever they are on, also when the caller's columns hold no comment
    // entry (the kitchen copy in the invoice layout): the rows' own comment column is used.
    if (commentRows && !commentBound && c.Rows && c.Rows->hasField(CommentColumnName()))
        prepareCommentCell(CommentColumnName());

    const double headerHeight = f.QRPLabel13->height();
    f.TitleBand1->setHeight(headerHeight);
    for (int j = 1; j <= count; ++j) {
        f.MyQrtLineTop[j]->setHeight(headerHeight);
        f.MyQrtLabel[j]->setTop(0);
    }
    f.QRPShape1->setHeight(headerHeight);

    f.DetailBand1->setStretchGapMm(statusIndex >= 0 ? kStatusGap : 0);

    const double fontSize = c.Profile.FontSize;
    f.TitleBand1->setHeight(fontSize * 0.55);
    f.DetailBand1->setHeight(fontSize * (in.IsKitchen ? 0.95 : 0.65));
    return true;
}

} // namespace kestrel
