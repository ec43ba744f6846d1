/*
 * Lays out the line table of a ticket on the report form, from the right edge leftwards. It checks
 * the column count and weights, reserves room for the row number, shares the remaining width among
 * the columns, then places each cell from the left edge of the one before it and sets its caption
 * to match. That order matters: widths must be set before cells are placed, and cells before their
 * captions. The comment entry is no column of its own but a full-width row.
 */
#include "print/LineTable.h"

#include "common/AppState.h"
#include "print/TRep_Form.h"
#include "report/DataSource.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

using report::Alignment;
using report::FontStyleFlag;

namespace {

constexpr double kEdgeGap = 1.3;
constexpr double kColumnGap = 1.2;
// A separator stands this far from the cells on either side of it.
constexpr double kSeparatorGap = kColumnGap / 3;
constexpr double kFirstCellGap = kColumnGap / 2;
constexpr double kSmallestCaption = 4;

// Matches one exact name. A combination of styles, another spelling or an empty text gives
// Regular.
report::FontStyle cellStyle(const QString& FontStyle) {
    if (FontStyle == QLatin1String("[fsBold]"))
        return FontStyleFlag::Bold;
    if (FontStyle == QLatin1String("[fsItalic]"))
        return FontStyleFlag::Italic;
    if (FontStyle == QLatin1String("[fsUnderline]"))
        return FontStyleFlag::Underline;
    return FontStyleFlag::Regular;
}

// 0 is left and 2 is centre; 1 and every other code give right, which suits the right-to-left
// text.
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

} // namespace

// All the checks that can fail come before the first change to the form, so a false leaves the
// form as it was. The reason is stored only if the caller passed an error pointer.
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
    // Written as a negated comparison so that a NaN sum fails too; the second test catches an
    // infinite one.
    if (!(weightSum > 0) || !std::isfinite(weightSum))
        return fail(QStringLiteral("the column weights sum to %1; the columns get no width")
                        .arg(weightSum));

    const double B = f.DetailBand1->width();
    // The width already taken at the right edge: 1.3 without row numbers, the number column's
    // width plus 1.3 with them. With a band of 70 and a number column of 6, the number label
    // starts at 62.7 and the first cell ends at 62.1.
    double R = kEdgeGap;
    if (c.ShowRowNumColumn) {
        f.QRPLabel13->setEnabled(true);
        f.QRSysData1->setEnabled(true);
        f.QRPShape1->setEnabled(true);
        f.QRPShape2->setEnabled(true);
        const double w13 = f.QRPLabel13->width();
        f.QRPLabel13->setLeft(B - w13 - kEdgeGap);
        f.QRSysData1->setWidth(w13);
        f.QRSysData1->setLeft(f.QRPLabel13->left());
        f.QRPShape1->setLeft(B - w13 - kFirstCellGap - 0.5);
        f.QRPShape2->setLeft(f.QRPShape1->left());
        f.QRPShape1->setTop(0);
        f.QRPShape2->setTop(0);
        f.QRPLabel13->setTop(0);
        R = w13 + kEdgeGap;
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
    // Columns that stand side by side, without the comment entry. With 5 columns and the comment
    // at index 4 there are 4 of them, and a status column would be index 3.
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
    // What the cells may fill together. A band of 70 with 4 table columns and no row numbers
    // leaves 70 - 1.3 - 0.6 - 3 * 0.8 = 65.7, less the separator's width.
    const double available =
        B - R - kFirstCellGap - (tableColumns - 1) * 2 * kSeparatorGap - f.QRPShape2->width();
    // Shrinks, never widens. With weights of 100, a unit of 0.7 and 65 available, the columns
    // would need 70, so the unit falls to 0.65. The first test keeps zero weights out of the
    // division.
    if (tableWeights > 0 && unit * tableWeights > available)
        unit = available / tableWeights;
    // The form's controls count from 1, the weights from 0.
    for (int i = 1; i <= count; ++i) {
        const double width = unit * s.ColumnWeights[size_t(i - 1)];
        f.MyQrtDbText[i]->setWidth(width);
        f.MyQrtLabel[i]->setWidth(std::lround(width));
    }

    f.Quickrep1.setDataSource(c.Rows);
    const report::FontStyle style = cellStyle(c.Profile.FontStyle);
    // Auto-size is off so that the width worked out from the weights holds. It also resets
    // transparency and colour, so special looks must be applied after it.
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
    // Takes width and position from the cell, which must be in place already. The font shrinks by
    // 0.5 a step and stops at 4: 4.3 becomes 4 and not 3.8, so the loop ends even for a caption
    // that still does not fit.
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
        while (caption.textWidthPx() > caption.widthPx() && caption.font().size > kSmallestCaption)
            caption.setFontSize(std::max(kSmallestCaption, caption.font().size - 0.5));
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

    // The width was set through MyQrtDbText[1], and the next column reads its left edge there, so
    // that entry has to be this same control.
    report::DataField& first = *f.QRPDBText1;
    prepareCell(first, in.ColumnFields[0]);
    first.setLeft(B - first.width() - R - kFirstCellGap);
    first.setAlignment(alignmentOf(s.ColumnAlign[0]));
    placeCaption(1, in.ColumnCaptions[0]);

    bool commentBound = false;
    for (int i = 2; i <= count; ++i) {
        const int entry = i - 1;
        // Ends the loop: entries after the comment get no cell, which is why tableColumns stops
        // there as well.
        if (entry == commentIndex) {
            prepareCommentCell(in.ColumnFields[entry]);
            commentBound = true;
            break;
        }
        report::Shape& top = *f.MyQrtLineTop[i];
        report::Shape& low = *f.MyQrtLineLow[i];
        top.setEnabled(true);
        low.setEnabled(true);
        // If the previous cell starts at 50, the separator stands at 49.6 and this cell ends at
        // 49.2.
        top.setLeft(f.MyQrtDbText[i - 1]->left() - kSeparatorGap);
        low.setLeft(top.left());
        top.setTop(0);
        low.setTop(0);

        report::DataField& cell = *f.MyQrtDbText[i];
        prepareCell(cell, in.ColumnFields[entry]);
        cell.setLeft(top.left() - cell.width() - kSeparatorGap);
        cell.setAlignment(alignmentOf(s.ColumnAlign[size_t(entry)]));
        // Must follow prepareCell, which makes the cell transparent with black text; the black
        // background needs transparency off to show behind the white text.
        if (entry == statusIndex) {
            cell.setFontSize(c.Profile.FontSize + 2);
            cell.setFontName(QStringLiteral("B Titr"));
            cell.setTransparent(false);
            cell.setBackgroundColor(Qt::black);
            cell.setFontColor(Qt::white);
        }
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

    const double fontSize = c.Profile.FontSize;
    // Heights follow the font size: at size 10 the title band is 5.5 high and a detail row 6.5, or
    // 9.5 on a kitchen ticket.
    f.TitleBand1->setHeight(fontSize * 0.55);
    f.DetailBand1->setHeight(fontSize * (in.IsKitchen ? 0.95 : 0.65));
    f.QRPDBText1->setFontName(QStringLiteral("B Titr"));
    f.QRPDBText2->setFontName(QStringLiteral("B Titr"));
    return true;
}

} // namespace kestrel
