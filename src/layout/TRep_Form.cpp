/*
 * Builds the report form in code and adjusts it while it prints. The constructor creates bands and
 * controls at their design positions in millimetres, then FormCreate lists the controls in arrays
 * that start at 1, so that they can be reached by number. During printing, Quickrep1BeforePrint
 * sets the page size, DetailBand1BeforePrint runs for the table rows to fit separators and
 * shading, and ChildBand1BeforePrint decides whether a row's comment follows it. The handlers
 * share RowNo and SumDetailBandHeight in the form, and the comment list with its running index in
 * AppState.
 */
#include "layout/TRep_Form.h"

#include "common/AppState.h"

#include <cmath>

namespace kestrel {

using report::Alignment;
using report::Band;
using report::BandType;
using report::Font;
using report::FontStyleFlag;
using report::Label;
using report::Memo;
using report::Shape;
using report::ShapeKind;

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kHeadingGrey(0xA4, 0xA0, 0xA0);
const QColor kEvenRow(0xE6, 0xE6, 0xE6);

// Full-width rules stop 0.7 short of the 277 mm design band.
constexpr double kRuleWidth = 276.3;

Font bold(const char* face, double size) {
    return Font{QString::fromLatin1(face), size, FontStyleFlag::Bold, Qt::black};
}

// Labels size themselves to their text; the edge their alignment names stays where it is.
Label& label(Band& band, const char* name, const QString& text, Alignment alignment, double edge,
             double top, double height, const Font& font = {}) {
    // Only a right-aligned label takes edge as its right side: edge 62 gives left 42 and a
    // provisional width of 20. For the other alignments edge is the left side.
    Label& l = band.addLabel(QString::fromLatin1(name));
    constexpr double provisionalWidth = 20;
    const double left = alignment == Alignment::Right ? edge - provisionalWidth : edge;
    l.setGeometry(left, top, provisionalWidth, height);
    l.setFont(font);
    l.setRightToLeft(true);
    l.setAlignment(alignment);
    l.setAutoSize(true);
    l.setText(text);
    return l;
}

// The start position 128.5 plus half the provisional 20 mm is 138.5, the middle of the 277 mm
// band. Aligning to the band keeps the label centred at other widths.
Label& centredLabel(Band& band, const char* name, const QString& text, double top, double height,
                    const Font& font) {
    Label& l = label(band, name, text, Alignment::Center, 128.5, top, height, font);
    l.setAlignToBand(true);
    return l;
}

Shape& shape(Band& band, const char* name, ShapeKind kind, double left, double top, double width,
             double height) {
    Shape& s = band.addShape(QString::fromLatin1(name));
    s.setShape(kind);
    s.setGeometry(left, top, width, height);
    return s;
}

Shape& rule(Band& band, const char* name, double top) {
    return shape(band, name, ShapeKind::HorizontalLine, 0, top, kRuleWidth, 0.5);
}

Shape& box(Band& band, const char* name, double left, double top, double width, double height,
           const QColor& fill, double penPx) {
    Shape& s = shape(band, name, ShapeKind::Rectangle, left, top, width, height);
    s.setBrushColor(fill);
    s.setPenWidthPx(penPx);
    return s;
}

// The reading direction picks the starting alignment; callers that want another one, such as
// centred, set it afterwards.
Memo& memo(Band& band, const char* name, double left, double top, double width, double height,
           bool rightToLeft = true) {
    Memo& m = band.addMemo(QString::fromLatin1(name));
    m.setGeometry(left, top, width, height);
    m.setRightToLeft(rightToLeft);
    m.setAlignment(rightToLeft ? Alignment::Right : Alignment::Left);
    return m;
}

// Left to right, unlike the other memos, and switched off, so it stays out of the print until it
// is given a code and enabled.
Memo& barcodeMemo(Band& band, const char* name, double left, double top, double width,
                  double height, double size) {
    Memo& m = memo(band, name, left, top, width, height, false);
    m.setFont(Font{QStringLiteral("velor barcode 128"), size, FontStyleFlag::Regular, Qt::black});
    m.setEnabled(false);
    return m;
}

// Design columns of the line table, right to left: 12 cells of 20.8 mm, 22 mm apart, right of
// them the row-number block.
double columnLeft(int column) {
    // Columns count from 1 at the right: column 1 starts at 244.6, column 2 at 222.6 and column 12
    // at 2.6.
    return 244.6 - (column - 1) * 22.0;
}

} // namespace

// The order matters: the design methods create the bands and controls, the handlers are attached
// to those bands, and FormCreate copies the finished control pointers into its arrays.
TRep_Form::TRep_Form(AppState& state, const Clock& clock) : Quickrep1(clock), state_(state) {
    designReport();
    designHeader();
    designTable();
    designSummary();

    // The handlers capture this, so the form must stay at the same address for as long as its
    // report can print.
    Quickrep1.setBeforePrint(
        [this](report::Report& sender, bool& print) { Quickrep1BeforePrint(sender, print); });
    Quickrep1.setAfterPrint([this](report::Report&) { Quickrep1AfterPrint(); });
    DetailBand1->setBeforePrint(
        [this](Band& sender, bool& print) { DetailBand1BeforePrint(sender, print); });
    ChildBand1->setBeforePrint(
        [this](Band& sender, bool& print) { ChildBand1BeforePrint(sender, print); });

    FormCreate();
}

// A4 landscape is 297 mm wide, and the two 10 mm margins leave the 277 mm that the design
// positions are based on. Quickrep1BeforePrint replaces the page width and length before printing.
void TRep_Form::designReport() {
    report::PageSetup& page = Quickrep1.page();
    page.setPaper(report::Paper::A4);
    page.setOrientation(report::Orientation::Landscape);
    page.setMargins(10, 10, 10, 10);
    page.frame().setAll(false);
    Quickrep1.setDefaultFont(
        Font{QStringLiteral("Arial"), 9.75, FontStyleFlag::Regular, Qt::black});

    HeaderBand1 = &Quickrep1.addBand(QStringLiteral("HeaderBand1"), BandType::PageHeader);
    HeaderBand1->setHeight(36.8);
    HeaderBand2 = &Quickrep1.addBand(QStringLiteral("HeaderBand2"), BandType::Title);
    HeaderBand2->setHeight(14.3);
    TitleBand1 = &Quickrep1.addBand(QStringLiteral("TitleBand1"), BandType::ColumnHeader);
    TitleBand1->setHeight(9.8);
    TitleBand1->frame().setAll(true);
    DetailBand1 = &Quickrep1.addBand(QStringLiteral("DetailBand1"), BandType::Detail);
    DetailBand1->setHeight(9.3);
    DetailBand1->frame().setAll(true);
    // Each row leaves its top edge open because the frame above already draws that line: the
    // column header's for the first row, the previous row's for the others.
    DetailBand1->frame().top = false;
    // Tied to the detail band, so it can follow each table row; ChildBand1BeforePrint turns it
    // down for rows without a comment.
    ChildBand1 = &Quickrep1.addChildBand(QStringLiteral("ChildBand1"), *DetailBand1);
    ChildBand1->setHeight(6.9);
    SummaryBand1 = &Quickrep1.addBand(QStringLiteral("SummaryBand1"), BandType::Summary);
    SummaryBand1->setHeight(40.2);
    ChildBand_Summary = &Quickrep1.addChildBand(QStringLiteral("ChildBand_Summary"), *SummaryBand1);
    ChildBand_Summary->setHeight(15.3);
    FooterBand1 = &Quickrep1.addBand(QStringLiteral("FooterBand1"), BandType::PageFooter);
    FooterBand1->setHeight(6.9);
}

void TRep_Form::designHeader() {
    Band& head = *HeaderBand1;
    const Font caption = bold("Tahoma", 9);

    // Bars first: later controls draw on top of them.
    QRShape_Title = &box(head, "QRShape_Title", 0, 0.7, 277, 8, kHeadingGrey, 0);
    QRShape_SubTitle = &box(head, "QRShape_SubTitle", 0, 29.9, 277, 6.4, Qt::white, 0);

    ImageLogo = &head.addImage(QStringLiteral("ImageLogo"));
    ImageLogo->setGeometry(113.5, 0.8, 50, 25);
    ImageLogo->setStretch(true);
    ImageLogo->setCenter(true);

    QRPLabel22 =
        &centredLabel(head, "QRPLabel22", QStringLiteral("عنوان صفحه"), 1, 7.4, bold("Titr", 14));
    LineBottomTitle = &rule(head, "LineBottomTitle", 8.4);
    QRPLabel16 = &centredLabel(head, "QRPLabel16", QStringLiteral("زیر عنوان صفحه"), 30.7, 5.5,
                               bold("Titr", 12));
    LineBottomSubTitle = &rule(head, "LineBottomSubTitle", 36.2);

    // Date, time and page counter on the left.
    QRPLabel19 = &label(head, "QRPLabel19", QStringLiteral("تاریخ تهیه گزارش:"), Alignment::Right,
                        62, 10.5, 4.5, caption);
    QRPLabel14 = &label(head, "QRPLabel14", QString(), Alignment::Left, 16.7, 10.5, 4.5, caption);
    QRPLabel18 = &label(head, "QRPLabel18", QStringLiteral("ساعت تهیه گزارش:"), Alignment::Right,
                        62, 15, 4.5, caption);
    // Shares its place with QRPLabel46, which starts without text: one prints the running time,
    // the other a time given as text. Filling both would print them on top of each other.
    QRExpr1 = &head.addExpression(QStringLiteral("QRExpr1"));
    QRExpr1->setExpression(QStringLiteral("TIME"));
    QRExpr1->setGeometry(16.7, 15, 18, 4.5);
    QRExpr1->setFont(bold("Titr", 8));
    QRExpr1->setRightToLeft(true);
    QRPLabel46 = &label(head, "QRPLabel46", QString(), Alignment::Left, 16.7, 15, 4.5, caption);
    QRPLabel15 = &label(head, "QRPLabel15", QStringLiteral("صفحه"), Alignment::Right, 62, 19.5, 4.5,
                        caption);
    // The page counter reads from right to left: the caption ends at 62, this number fills 45 to
    // 51, the word between ends at 44 and the total in QRPLabel17 ends at 38. The number starts
    // switched off.
    QRExpr2 = &head.addExpression(QStringLiteral("QRExpr2"));
    QRExpr2->setExpression(QStringLiteral("PAGENUMBER"));
    QRExpr2->setGeometry(45, 19.5, 6, 4.5);
    QRExpr2->setRightToLeft(true);
    QRExpr2->setEnabled(false);
    QRPLabel20 =
        &label(head, "QRPLabel20", QStringLiteral("از"), Alignment::Right, 44, 19.5, 4.5, caption);
    QRPLabel17 = &label(head, "QRPLabel17", QString(), Alignment::Right, 38, 19.5, 4.5, caption);

    // Order information on the right: captions at the edge, values to their left.
    constexpr double captionEdge = 275.7;
    // Values end at 250, which leaves 25.7 mm to their right for the captions. A longer caption
    // would run into its value.
    constexpr double valueEdge = 250;
    QRPLabel25 = &label(head, "QRPLabel25", QStringLiteral("شماره:"), Alignment::Right, captionEdge,
                        10.5, 4.5, caption);
    QRPLabel26 =
        &label(head, "QRPLabel26", QString(), Alignment::Right, valueEdge, 9.4, 4.5, caption);
    QRPLabel23 = &label(head, "QRPLabel23", QStringLiteral("کاربر صندوق:"), Alignment::Right,
                        captionEdge, 15, 4.5, caption);
    QRPLabel24 =
        &label(head, "QRPLabel24", QString(), Alignment::Right, valueEdge, 15, 4.5, caption);
    QRPLabel27 = &label(head, "QRPLabel27", QStringLiteral("کد اشتراک:"), Alignment::Right,
                        captionEdge, 19.5, 4.5, caption);
    QRPLabel28 =
        &label(head, "QRPLabel28", QString(), Alignment::Right, valueEdge, 19.5, 4.5, caption);
    QRPLabel29 = &label(head, "QRPLabel29", QStringLiteral("سفارش:"), Alignment::Right, captionEdge,
                        24, 4.5, caption);
    QRPLabel30 =
        &label(head, "QRPLabel30", QString(), Alignment::Right, valueEdge, 24, 4.5, caption);
    QRPLabel31 = &label(head, "QRPLabel31", QStringLiteral("آدرس:"), Alignment::Right, captionEdge,
                        28.5, 4.5, caption);
    QRPLabel32 = &label(head, "QRPLabel32", QStringLiteral("آدرس"), Alignment::Right, valueEdge,
                        28.5, 4.5, caption);
    // Ends at 150 + 100 = 250, the same right edge as QRPLabel32 on this row. It stretches for
    // long addresses, and Quickrep1BeforePrint adds 10 mm of page length while it is enabled.
    QRPMemo_Address = &memo(head, "QRPMemo_Address", 150, 28.5, 100, 4.5);
    QRPMemo_Address->setFont(caption);
    QRPMemo_Address->setAutoStretch(true);
    QRPMemo_Barcode = &barcodeMemo(head, "QRPMemo_Barcode", 1.3, 30.7, 60, 10, 25);

    Band& types = *HeaderBand2;
    types.setColor(Qt::white);
    types.frame().setAll(false);
    QRPLabel47 = &centredLabel(types, "QRPLabel47", QStringLiteral("نقـــد - غیـرنقــد"), 0, 6.5,
                               bold("Titr", 14));
    QRLineInTitle = &rule(types, "QRLineInTitle", 6.8);
    QRPLabel49 = &centredLabel(types, "QRPLabel49", QStringLiteral("حضوری - بیرون بر"), 7.5, 6.5,
                               bold("Titr", 14));
}

void TRep_Form::designTable() {
    Band& header = *TitleBand1;
    Band& detail = *DetailBand1;
    const Font caption = bold("Tahoma", 9);

    // Stands between column 1, which ends at 244.6 + 20.8 = 265.4, and the row number, which
    // starts at 266.5. Its height equals the band's.
    QRPShape1 = &shape(header, "QRPShape1", ShapeKind::VerticalLine, 266, 0, 0.3, 9.8);
    QRPShape2 = &shape(detail, "QRPShape2", ShapeKind::VerticalLine, 266, 0, 0.3, 9.3);
    QRPLabel13 = &label(header, "QRPLabel13", QStringLiteral("رديف"), Alignment::Right, 275.7, 0,
                        5.8, caption);
    QRSysData1 = &detail.addSysData(QStringLiteral("QRSysData1"));
    QRSysData1->setData(report::SysDataKind::DetailNo);
    QRSysData1->setGeometry(266.5, 0, 9.2, 5.3);
    QRSysData1->setFont(bold("Arial", 9));
    QRSysData1->setAlignment(Alignment::Center);
    QRSysData1->setRightToLeft(true);
    QRSysData1->setEnabled(false);

    // Holds the addresses of the member pointers, so the loop below can set each member by number.
    // The order must follow the names, since entry i - 1 receives the control named with i.
    Label** captions[] = {&QRPLabel1, &QRPLabel2,  &QRPLabel3,  &QRPLabel4,
                          &QRPLabel5, &QRPLabel6,  &QRPLabel7,  &QRPLabel8,
                          &QRPLabel9, &QRPLabel10, &QRPLabel11, &QRPLabel12};
    report::DataField** cells[] = {&QRPDBText1, &QRPDBText2,  &QRPDBText3,  &QRPDBText4,
                                   &QRPDBText5, &QRPDBText6,  &QRPDBText7,  &QRPDBText8,
                                   &QRPDBText9, &QRPDBText10, &QRPDBText11, &QRPDBText12};
    for (int i = 1; i <= 12; ++i) {
        const QByteArray name = "QRPLabel" + QByteArray::number(i);
        Label& l = label(header, name.constData(), QString(), Alignment::Center, columnLeft(i), 0,
                         5.8, caption);
        // The label helper leaves auto-sizing on and a width of 20. A heading needs the fixed
        // width of its cell, so auto-sizing goes off before the width is set.
        l.setAutoSize(false);
        l.setWidth(20.8);
        l.setEnabled(false);
        *captions[i - 1] = &l;

        report::DataField& cell = detail.addDataField(QStringLiteral("QRPDBText%1").arg(i));
        cell.setGeometry(columnLeft(i), 0, 20.8, 5.3);
        cell.setRightToLeft(true);
        cell.setAlignment(Alignment::Right);
        *cells[i - 1] = &cell;
    }

    // Separator k stands right of column k + 2, in the 1.2 mm gap left of column k + 1.
    Shape** topLines[] = {&top0, &top1, &top2, &top3, &top4, &top5,
                          &top6, &top7, &top8, &top9, &top10};
    Shape** lowLines[] = {&low0, &low1, &low2, &low3, &low4, &low5,
                          &low6, &low7, &low8, &low9, &low10};
    // Eleven lines separate twelve columns. For k = 0 the line starts at 244.2, between the end of
    // column 2 at 243.4 and the start of column 1 at 244.6. They start switched off, in heading
    // and rows alike.
    for (int k = 0; k <= 10; ++k) {
        const double left = columnLeft(k + 1) - 0.4;
        const QByteArray top = "top" + QByteArray::number(k);
        const QByteArray low = "low" + QByteArray::number(k);
        *topLines[k] = &shape(header, top.constData(), ShapeKind::VerticalLine, left, 0, 0.3, 9.8);
        *lowLines[k] = &shape(detail, low.constData(), ShapeKind::VerticalLine, left, 0, 0.3, 9.3);
        (*topLines[k])->setEnabled(false);
        (*lowLines[k])->setEnabled(false);
    }

    // One field across nearly the whole width for the row's comment. It ends at 6 mm, inside the
    // 6.9 mm band.
    QRPDBText13 = &ChildBand1->addDataField(QStringLiteral("QRPDBText13"));
    QRPDBText13->setGeometry(0, 0.5, 276, 5.5);
    QRPDBText13->setRightToLeft(true);
    QRPDBText13->setAlignment(Alignment::Right);
}

void TRep_Form::designSummary() {
    Band& summary = *SummaryBand1;
    const Font caption = bold("Tahoma", 9);

    // The totals box in the left corner: captions end at its right edge, values start 0.8 in.
    QRShape_Sum = &box(summary, "QRShape_Sum", 0, 0, 38, 33.4, kSilver, 1);
    // Both edges belong to a box 38 mm wide, the same width ReportSummary starts from. Captions
    // grow leftwards from the right edge and values rightwards from the left, so long texts can
    // meet in the middle.
    constexpr double boxEdge = 37.3;
    constexpr double valueLeft = 0.8;
    struct Row {
        Label** caption;
        const char* captionName;
        QString text;
        Label** value;
        const char* valueName;
        double top;
    };
    // The rows are 4.5 mm apart, except for 5 mm before the grand total, where the dividing rule
    // at 23.3 needs room. The last row ends at 33.1, just inside the 33.4 mm box.
    const Row rows[] = {
        {&QRPLabel36, "QRPLabel36", QStringLiteral("کرایه:"), &QRPLabel37, "QRPLabel37", 1.1},
        {&QRPLabel38, "QRPLabel38", QStringLiteral("سرویس:"), &QRPLabel39, "QRPLabel39", 5.6},
        {&QRPLabel40, "QRPLabel40", QStringLiteral("تخفیف:"), &QRPLabel41, "QRPLabel41", 10.1},
        {&QRPLabel50, "QRPLabel50", QStringLiteral("مالیات:"), &QRPLabel51, "QRPLabel51", 14.6},
        {&QRPLabel52, "QRPLabel52", QStringLiteral("عوارض:"), &QRPLabel53, "QRPLabel53", 19.1},
        {&QRPLabel42, "QRPLabel42", QStringLiteral("جمع کل:"), &QRPLabel43, "QRPLabel43", 24.1},
        {&QRPLabel44, "QRPLabel44", QStringLiteral("مانده حساب:"), &QRPLabel45, "QRPLabel45", 28.6},
    };
    for (const Row& row : rows) {
        *row.caption = &label(summary, row.captionName, row.text, Alignment::Right, boxEdge,
                              row.top, 4.5, caption);
        *row.value = &label(summary, row.valueName, QString(), Alignment::Left, valueLeft, row.top,
                            4.5, caption);
    }
    QRPShape3 = &shape(summary, "QRPShape3", ShapeKind::HorizontalLine, 0, 23.3, 38, 0.5);

    QRPLabel48 = &label(summary, "QRPLabel48", QStringLiteral("توضیحات:"), Alignment::Right, 275.7,
                        1.1, 4.5, caption);
    // Starts at 40 to stay clear of the totals box and ends at 260, leaving the rest of the line
    // to its caption. The texts below have no caption and run on to 276.5.
    QRPMemo_Desc = &memo(summary, "QRPMemo_Desc", 40, 1, 220, 5);
    QRPMemo_Barcode_Role = &barcodeMemo(summary, "QRPMemo_Barcode_Role", 100, 24, 77, 12, 40);
    // The barcode helper aligns to the left; this one is centred, and its frame of 100 to 177 has
    // its middle at 138.5 like the centred labels.
    QRPMemo_Barcode_Role->setAlignment(Alignment::Center);
    QRPMemo_SpecialText = &memo(summary, "QRPMemo_SpecialText", 40, 7, 236.5, 5);
    QRPMemo_FirstAds = &memo(summary, "QRPMemo_FirstAds", 40, 12.5, 236.5, 5);
    QRPMemo_SecondAds = &memo(summary, "QRPMemo_SecondAds", 40, 18, 236.5, 5);
    QRPMemo_ThirdAds = &memo(summary, "QRPMemo_ThirdAds", 40, 23.5, 236.5, 5);
    QRPMemo_FourthAds = &memo(summary, "QRPMemo_FourthAds", 40, 29, 236.5, 5);
    for (Memo* m : {QRPMemo_Desc, QRPMemo_SpecialText, QRPMemo_FirstAds, QRPMemo_SecondAds,
                    QRPMemo_ThirdAds, QRPMemo_FourthAds})
        m->setFont(caption);
    // Ends at exactly 40.0 in a band 40.2 mm high, so moving it down or enlarging it needs a
    // higher band.
    QRPLabel54 = &label(summary, "QRPLabel54", QString(), Alignment::Left, 0, 37.4, 2.6,
                        Font{QStringLiteral("Tahoma"), 5, FontStyleFlag::Regular, Qt::black});

    Band& message = *ChildBand_Summary;
    // The message ends at 8 mm and the three rules follow at 9, 11 and 13, so a message that needs
    // more height has to push them down.
    QRPMemo_OtherMsg = &memo(message, "QRPMemo_OtherMsg", 0, 0, 276.5, 8);
    QRPMemo_OtherMsg->setFont(bold("Titr", 14));
    QRPMemo_OtherMsg->setAlignment(Alignment::Center);
    FooterLine2 = &rule(message, "FooterLine2", 9);
    FooterLine3 = &rule(message, "FooterLine3", 11);
    FooterLine4 = &rule(message, "FooterLine4", 13);
    // Placeholders that never carry a text.
    QRPLabel33 = &label(message, "QRPLabel33", QString(), Alignment::Right, 60, 10, 4.5, caption);
    QRPLabel34 = &label(message, "QRPLabel34", QString(), Alignment::Right, 150, 10, 4.5, caption);
    QRPLabel35 = &label(message, "QRPLabel35", QString(), Alignment::Right, 240, 10, 4.5, caption);

    Band& footer = *FooterBand1;
    QRShape_Kestrel = &box(footer, "QRShape_Kestrel", 0, 0.5, 277, 6, kSilver, 0);
    QRPLabel21 = &centredLabel(footer, "QRPLabel21", QString(), 0.5, 5.5, caption);
    FooterLine1 = &rule(footer, "FooterLine1", 0);
    FooterBottomLine = &rule(footer, "FooterBottomLine", 6.4);
    // The lower footer rule exists but doesn't print until it is enabled.
    FooterBottomLine->setEnabled(false);
}

// Resets the counters, including the comment index that lives in the shared state, and fills the
// numbered arrays. Entry 0 of each array is left alone, so that the index equals the number in the
// control's name.
void TRep_Form::FormCreate() {
    SumDetailBandHeight = 0;
    state_.CommentRowIndex = 0;
    DetailBand1PreCalculateBandHeight = state_.WordWrapInPrintData;

    // Position decides the number: QRPLabel36 must stay the 36th entry, or code that goes by
    // number would change another label. A new label also needs a higher loop limit and a larger
    // array.
    Label* const labels[] = {
        QRPLabel1,  QRPLabel2,  QRPLabel3,  QRPLabel4,  QRPLabel5,  QRPLabel6,  QRPLabel7,
        QRPLabel8,  QRPLabel9,  QRPLabel10, QRPLabel11, QRPLabel12, QRPLabel13, QRPLabel14,
        QRPLabel15, QRPLabel16, QRPLabel17, QRPLabel18, QRPLabel19, QRPLabel20, QRPLabel21,
        QRPLabel22, QRPLabel23, QRPLabel24, QRPLabel25, QRPLabel26, QRPLabel27, QRPLabel28,
        QRPLabel29, QRPLabel30, QRPLabel31, QRPLabel32, QRPLabel33, QRPLabel34, QRPLabel35,
        QRPLabel36, QRPLabel37, QRPLabel38, QRPLabel39, QRPLabel40, QRPLabel41, QRPLabel42,
        QRPLabel43, QRPLabel44, QRPLabel45, QRPLabel46, QRPLabel47, QRPLabel48, QRPLabel49,
        QRPLabel50, QRPLabel51, QRPLabel52, QRPLabel53, QRPLabel54};
    for (int i = 1; i <= 54; ++i)
        MyQrtLabel[i] = labels[i - 1];

    report::DataField* const cells[] = {
        QRPDBText1, QRPDBText2, QRPDBText3,  QRPDBText4,  QRPDBText5,  QRPDBText6, QRPDBText7,
        QRPDBText8, QRPDBText9, QRPDBText10, QRPDBText11, QRPDBText12, QRPDBText13};
    for (int i = 1; i <= 13; ++i)
        MyQrtDbText[i] = cells[i - 1];

    Shape* const tops[] = {top0, top0, top1, top2, top3, top4, top5, top6, top7, top8, top9, top10};
    Shape* const lows[] = {low0, low0, low1, low2, low3, low4, low5, low6, low7, low8, low9, low10};
    for (int i = 1; i <= 12; ++i) {
        MyQrtLineTop[i] = tops[i - 1];
        MyQrtLineLow[i] = lows[i - 1];
    }
}

// Works out the page length from the content. Row heights summed up by DetailBand1BeforePrint are
// used when word wrap is on and a sum exists; otherwise the row count gives an estimate.
void TRep_Form::Quickrep1BeforePrint(report::Report& Sender, bool& PrintReport) {
    Q_UNUSED(PrintReport);
    // Starting again at 0 makes the first row of each print white.
    RowNo = 0;
    const double extra = QRPMemo_Address->enabled() ? 10 : 0;
    report::PageSetup& page = Sender.page();
    page.setWidth(PrintPageWidth);
    double length = 0;
    // With word wrap on, the sum is in pixels and has to be converted to millimetres. In the other
    // case six rows of 9.3 mm take (9.3 + 0.25) * 6 = 57.3 mm, on top of ReportHeight and the
    // address allowance.
    if (SumDetailBandHeight > 0 && state_.WordWrapInPrintData)
        length = SumDetailBandHeight / report::kPixelsPerMm + ReportHeight + extra;
    else
        length = (DetailBand1->height() + 0.25) * state_.ReportRowCount + ReportHeight + extra;
    // A report without rows gets no tail, so its length is just ReportHeight plus the address
    // allowance.
    if (state_.ReportRowCount != 0)
        length += state_.ReportTailExtra;
    page.setLength(length);
}

void TRep_Form::DetailBand1BeforePrint(report::Band& Sender, bool& PrintBand) {
    Q_UNUSED(PrintBand);
    if (state_.WordWrapInPrintData) {
        DetailBand_Height = 0;
        DetailBand_Height = Sender.expandedHeightPx();
        const double h = DetailBand_Height;
        const double bandHeight = Sender.heightPx();
        // Rounded to the nearest, halves to even.
        const double d =
            std::nearbyint(bandHeight) < std::nearbyint(h) ? 5 * std::floor(h / bandHeight) : 5;
        // A band of 35 px that expands to 70 px has d = 5 * 2 = 10 and adds 70 / 2 - 10 = 25 to
        // the sum. One that stays at 35 px has d = 5 and adds 12.5.
        SumDetailBandHeight = h / 2 + SumDetailBandHeight - d;
        for (int i = 1; i <= 12; ++i)
            MyQrtLineLow[i]->setHeightPx(h);
        QRPShape2->setHeightPx(h);
    } else {
        // This branch sums in millimetres, with the same 0.25 per row that the page length allows.
        SumDetailBandHeight = Sender.height() + 0.25 + SumDetailBandHeight;
        for (int i = 1; i <= 12; ++i)
            MyQrtLineLow[i]->setHeight(Sender.height());
        QRPShape2->setHeight(Sender.height());
    }

    report::Frame& frame = Sender.frame();
    frame.top = false;
    frame.bottom = true;
    frame.left = true;
    frame.right = true;

    // Counted before the colour is chosen, so the first row is number 1 and white, the second
    // grey.
    ++RowNo;
    Sender.setColor(RowNo % 2 == 1 ? QColor(Qt::white) : kEvenRow);
}

// Takes one entry of the comment list for each call. With comments switched off it returns early
// and leaves the index where it is.
void TRep_Form::ChildBand1BeforePrint(report::Band& Sender, bool& PrintBand) {
    Q_UNUSED(Sender);
    if (!ShowChildBand) {
        PrintBand = false;
        return;
    }
    const QStringList* comments = state_.LineComments.get();
    const int index = state_.CommentRowIndex;
    // Without a list, or with more rows than entries, the band is left out instead of reading past
    // the end.
    if (comments && index >= 0 && index < comments->size()) {
        PrintBand = !comments->at(index).isEmpty();
        if (PrintBand)
            ++CommentBandCount;
    } else {
        PrintBand = false;
    }
    // Moves on even when nothing was printed. With the entries "", "x", "" the second row gets its
    // comment only because the first one used up its empty entry.
    ++state_.CommentRowIndex;
}

// The index lives in the shared state and would otherwise stay at the end of the list, leaving the
// next print without comments.
void TRep_Form::Quickrep1AfterPrint() {
    state_.CommentRowIndex = 0;
}

} // namespace kestrel
