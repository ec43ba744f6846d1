/*
 * Builds small reports in code, runs the layout and checks the pages that come out: which bands
 * were placed, in what order, where, and with what text. A shared fixture supplies a narrow roll
 * and three rows of data, which the tests alter as they need. prepare() lays the report out, while
 * print() lays it out once more and then paints it, so handlers run again and the pages may
 * change. Tests about ink sample pixels of the PNG target's page; the others compare millimetres
 * worked out from margins and heights.
 */
#include "common/Clock.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "report/TableDataSource.h"
#include "report/TextBlock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrel::report {
namespace {

// The margins leave 78 - 2 - 2 = 74 mm of width and, on the 200 mm length, the range from y = 3 to
// y = 196. The rows reach the report when a test calls setDataSource(). The report is built from
// the clock, so clock must stay declared before it.
class ReportLayout : public ::testing::Test {
protected:
    ReportLayout() : clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))), report(clock) {
        report.page().setPaper(Paper::Custom);
        report.page().setWidth(78);
        report.page().setLength(200);
        report.page().setMargins(2, 3, 2, 4);
        rows.setColumns({QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count")});
        rows.addRow({QStringLiteral("چلو کباب"), QStringLiteral("2")});
        rows.addRow({QStringLiteral("دوغ"), QStringLiteral("1")});
        rows.addRow({QStringLiteral("سالاد"), QStringLiteral("3")});
    }

    FixedClock clock;
    Report report;
    TableDataSource rows;
};

TEST_F(ReportLayout, BandsFollowTheirTypeOrderAndChildrenTheirParent) {
    // Added out of order on purpose: the engine orders by type.
    Band& footer = report.addBand(QStringLiteral("Footer"), BandType::PageFooter);
    Band& summary = report.addBand(QStringLiteral("Summary"), BandType::Summary);
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    // A child hangs on its parent instead of having a place in the type order, so it comes again
    // after each detail row.
    report.addChildBand(QStringLiteral("Comment"), detail).setHeight(3);
    report.addBand(QStringLiteral("Columns"), BandType::ColumnHeader).setHeight(5);
    report.addBand(QStringLiteral("Title"), BandType::Title).setHeight(20);
    report.addBand(QStringLiteral("Head"), BandType::PageHeader).setHeight(7);
    detail.setHeight(6);
    summary.setHeight(12);
    footer.setHeight(8);
    report.setDataSource(&rows);

    ASSERT_TRUE(report.prepare()) << report.lastError().toStdString();
    ASSERT_EQ(report.pages().size(), 1u);
    const LaidOutPage& page = report.pages().front();
    QStringList order;
    for (const PlacedBand& b : page.bands)
        order << b.name;
    EXPECT_EQ(order.join(QLatin1Char(',')),
              QStringLiteral("Head,Title,Columns,Detail,Comment,Detail,Comment,Detail,Comment,"
                             "Summary,Footer"));

    // Stacked from the top margin, at the left margin, as wide as the printable width.
    double y = 3;
    // The heights add up from the top margin: 3 + 7 + 20 + 5 puts the first detail at 35, and
    // three rows of 6 + 3 put the summary at 62. The footer ends the loop because it is not
    // stacked under the summary.
    for (const PlacedBand& b : page.bands) {
        if (b.type == BandType::PageFooter)
            break;
        EXPECT_NEAR(b.rectMm.top(), y, 1e-9) << b.name.toStdString();
        EXPECT_NEAR(b.rectMm.left(), 2, 1e-9);
        EXPECT_NEAR(b.rectMm.width(), 74, 1e-9);
        y += b.rectMm.height();
    }
    // The page footer stands on the bottom margin.
    EXPECT_NEAR(page.bands.back().rectMm.bottom(), 200 - 4, 1e-9);
    // The lookup index counts from 0 among the bands of that name on the page, while recordNo
    // counts from 1. A child carries the record number of its parent's row.
    EXPECT_EQ(page.band(QStringLiteral("Detail"), 2)->recordNo, 3);
    EXPECT_EQ(page.band(QStringLiteral("Comment"), 1)->recordNo, 2);
}

TEST_F(ReportLayout, EventsFireInBothPassesAndCanSuppressABand) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    Band& child = report.addChildBand(QStringLiteral("Comment"), detail);
    report.setDataSource(&rows);
    int before = 0, after = 0, rowNo = 0;
    report.setBeforePrint([&](Report&, bool&) {
        ++before;
        // Without this reset the second pass would start at row 4: the stripes would swap colours
        // and the comment would not appear at all.
        rowNo = 0;
    });
    report.setAfterPrint([&](Report&) { ++after; });
    detail.setBeforePrint([&](Band& band, bool&) {
        ++rowNo;
        // One Band object serves all rows, but each placed band keeps the colour that was set for
        // its row.
        band.setColor(rowNo % 2 ? QColor(0xFFFFFF) : QColor(0xE6E6E6));
    });
    // A comment only under the second row.
    child.setBeforePrint([&](Band&, bool& print) { print = rowNo == 2; });

    ASSERT_TRUE(report.prepare());
    PngTarget png(QString(), 96);
    ASSERT_TRUE(report.print(png)) << report.lastError().toStdString();
    // One pass comes from prepare() and one from print().
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);

    const LaidOutPage& page = report.pages().front();
    // Three rows and one comment. A suppressed band leaves no entry behind, so the comment sits at
    // index 2, between the second and third rows.
    ASSERT_EQ(page.bands.size(), 4u);
    EXPECT_EQ(page.bands[0].color, QColor(0xFFFFFF));
    EXPECT_EQ(page.bands[1].color, QColor(0xE6E6E6));
    EXPECT_EQ(page.bands[2].name, QStringLiteral("Comment"));
    EXPECT_EQ(page.bands[2].recordNo, 2);
    EXPECT_EQ(page.bands[3].color, QColor(0xFFFFFF));
}

TEST_F(ReportLayout, ControlsArePlacedInMillimetresInsideTheirBand) {
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    head.setHeight(30);
    Label& label = head.addLabel(QStringLiteral("Caption"));
    label.setGeometry(10, 4, 20, 5);
    label.setText(QStringLiteral("شماره:"));
    Label& centred = head.addLabel(QStringLiteral("Heading"));
    centred.setGeometry(0, 12, 40, 6);
    centred.setAlignment(Alignment::Center);
    // Aligning to the band overrides the left position given above but keeps the width. Centred,
    // 40 mm in a band of 74 starts at 2 + 17 = 19 mm; aligned right, the 30 mm label further down
    // ends at 2 + 74 = 76 mm.
    centred.setAlignToBand(true);
    centred.setText(QStringLiteral("صورتحساب"));
    Label& right = head.addLabel(QStringLiteral("Version"));
    right.setGeometry(0, 20, 30, 3);
    right.setAlignment(Alignment::Right);
    right.setAlignToBand(true);
    Label& hidden = head.addLabel(QStringLiteral("Hidden"));
    // A disabled control is not placed, so looking it up on the page gives null.
    hidden.setEnabled(false);

    ASSERT_TRUE(report.prepare());
    const PlacedBand& band = *report.pages().front().band(QStringLiteral("Head"));
    // Page positions add up margin, band and control: 2 + 10 across and 3 + 4 down.
    EXPECT_EQ(band.control(QStringLiteral("Caption"))->rectMm, QRectF(12, 7, 20, 5));
    EXPECT_EQ(band.control(QStringLiteral("Caption"))->text, QStringLiteral("شماره:"));
    EXPECT_NEAR(band.control(QStringLiteral("Heading"))->rectMm.left(), 2 + (74 - 40) / 2.0, 1e-9);
    EXPECT_NEAR(band.control(QStringLiteral("Version"))->rectMm.right(), 76, 1e-9);
    EXPECT_EQ(band.control(QStringLiteral("Hidden")), nullptr);
}

TEST_F(ReportLayout, AutoSizeFitsTheWidthToTheTextKeepingTheAlignedEdge) {
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    Label& left = head.addLabel(QStringLiteral("L"));
    left.setGeometry(10, 0, 50, 5);
    left.setAutoSize(true);
    left.setText(QStringLiteral("کد"));
    // No pass has run yet: the getters give the fitted geometry as soon as the text is set.
    EXPECT_NEAR(left.left(), 10, 1e-9);
    EXPECT_LT(left.width(), 50);
    EXPECT_NEAR(left.width(), pxToMm(left.textWidthPx()), 1e-9);

    Label& right = head.addLabel(QStringLiteral("R"));
    right.setGeometry(10, 0, 50, 5);
    right.setAlignment(Alignment::Right);
    right.setAutoSize(true);
    right.setText(QStringLiteral("کد"));
    // The right edge stood at 10 + 50 = 60 before fitting, and the left edge is the one that
    // moves. Each later change of text or font fits the width again around the same edge.
    EXPECT_NEAR(right.right(), 60, 1e-9);

    // A longer text, a bigger font: wider.
    const double narrow = right.width();
    right.setText(QStringLiteral("کد اشتراک مشتری"));
    EXPECT_GT(right.width(), narrow);
    const double normal = right.width();
    right.setFontSize(20);
    EXPECT_GT(right.width(), normal);
    EXPECT_NEAR(right.right(), 60, 1e-9);
}

TEST_F(ReportLayout, MemoExpandedHeightIsLinesTimesLineHeight) {
    Band& summary = report.addBand(QStringLiteral("Summary"), BandType::Summary);
    Memo& memo = summary.addMemo(QStringLiteral("Memo"));
    memo.setGeometry(0, 0, 70, 5);
    memo.setFont({QStringLiteral("Tahoma"), 10, FontStyleFlag::Bold, Qt::black});
    memo.setLines({QStringLiteral("یک")});
    // This one line is the unit for the checks below. Its bounds are loose because the exact
    // height depends on the installed face.
    const double one = memo.expandedHeightPx();
    EXPECT_GT(one, 10);
    EXPECT_LT(one, 30);
    memo.setLines({QStringLiteral("یک"), QStringLiteral("دو"), QStringLiteral("سه")});
    EXPECT_NEAR(memo.expandedHeightPx(), 3 * one, 0.01);
    EXPECT_EQ(memo.textLineCount(), 3);

    // A long line wraps at the memo's width.
    const QString words = QStringLiteral("این یک متن بلند برای آزمایش شکستن خطوط در عرض کم است");
    memo.setLines({words});
    memo.setWidth(20);
    // How many lines the text takes depends on the face, so the test asks for more than one and
    // ties the height to whatever count came out.
    EXPECT_GT(memo.textLineCount(), 1);
    EXPECT_NEAR(memo.expandedHeightPx(), memo.textLineCount() * one, 0.01);
    // With wrapping off the same text is a single line, although it needed several at this width.
    memo.setWordWrap(false);
    EXPECT_EQ(memo.textLineCount(), 1);

    // A bigger font, taller lines; no lines at all, no height.
    memo.setWordWrap(true);
    memo.setLines({QStringLiteral("یک")});
    memo.setFontSize(14);
    EXPECT_GT(memo.expandedHeightPx(), one);
    memo.clear();
    EXPECT_EQ(memo.expandedHeightPx(), 0);
}

TEST_F(ReportLayout, DetailBandStretchesToItsWrappedFieldAndReportsItInPixels) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    detail.setHeight(6.5);
    DataField& name = detail.addDataField(QStringLiteral("Name"));
    name.setGeometry(30, 0, 18, 6);
    name.setDataSource(&rows);
    name.setColumn(QStringLiteral("CMD_Name"));
    name.setAutoStretch(true);
    name.setWordWrap(true);
    name.setRightToLeft(true);
    name.setFont({QStringLiteral("Tahoma"), 10, FontStyleFlag::Regular, Qt::black});
    report.setDataSource(&rows);
    rows.clearRows();
    rows.addRow({QStringLiteral("دوغ"), QStringLiteral("1")});
    rows.addRow({QStringLiteral("چلو کباب کوبیده مخصوص با گوجه و ریحان"), QStringLiteral("1")});

    std::vector<double> measured;
    // When the handler runs, the field already holds the current row's text, so the measured
    // height belongs to that row and not to the one before.
    detail.setBeforePrint([&](Band& band, bool&) { measured.push_back(band.expandedHeightPx()); });
    ASSERT_TRUE(report.prepare()) << report.lastError().toStdString();
    ASSERT_EQ(measured.size(), 2u);
    // A short name fits the band's own height; a long one wraps and grows it.
    EXPECT_NEAR(measured[0], 6.5 * kPixelsPerMm, 1e-9);
    EXPECT_GT(measured[1], 6.5 * kPixelsPerMm + 10);

    const LaidOutPage& page = report.pages().front();
    EXPECT_NEAR(page.band(QStringLiteral("Detail"), 0)->rectMm.height(), 6.5, 1e-9);
    const PlacedBand& tall = *page.band(QStringLiteral("Detail"), 1);
    // The layout gives the row exactly the height its handler measured, and the stretched field is
    // as tall as its band.
    EXPECT_NEAR(tall.rectMm.height(), pxToMm(measured[1]), 1e-9);
    // The row above kept its 6.5 mm, so this one starts at 9.5 mm.
    EXPECT_NEAR(tall.rectMm.top(), 3 + 6.5, 1e-9);
    EXPECT_NEAR(tall.control(QStringLiteral("Name"))->rectMm.height(), pxToMm(measured[1]), 1e-9);

    // Without stretch the row keeps its height.
    name.setAutoStretch(false);
    // The pages are fetched anew after this pass, since references into the earlier ones may no
    // longer hold.
    ASSERT_TRUE(report.prepare());
    EXPECT_NEAR(report.pages().front().band(QStringLiteral("Detail"), 1)->rectMm.height(), 6.5,
                1e-9);
}

TEST_F(ReportLayout, SystemDataAndExpressionsShowDetailNumberTimeAndPage) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    detail.addSysData(QStringLiteral("RowNo")).setData(SysDataKind::DetailNo);
    Band& head = report.addBand(QStringLiteral("Head"), BandType::PageHeader);
    // The time comes from the fixed clock the report was built with, so the text can be compared
    // exactly.
    head.addExpression(QStringLiteral("Time")).setExpression(QStringLiteral("TIME"));
    head.addExpression(QStringLiteral("Page")).setExpression(QStringLiteral("PageNumber"));
    report.setDataSource(&rows);

    ASSERT_TRUE(report.prepare());
    const LaidOutPage& page = report.pages().front();
    EXPECT_EQ(page.band(QStringLiteral("Head"))->control(QStringLiteral("Time"))->text,
              QStringLiteral("14:15:00"));
    EXPECT_EQ(page.band(QStringLiteral("Head"))->control(QStringLiteral("Page"))->text,
              QStringLiteral("1"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.band(QStringLiteral("Detail"), i)->control(QStringLiteral("RowNo"))->text,
                  QString::number(i + 1));
}

TEST_F(ReportLayout, RollPaperIsOnePageAsLongAsTheLengthSetBeforePrinting) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    // Three rows take 27.9 mm and the margins 7, together 34.9 mm. That fits both lengths set
    // below, so the page size shows the set length and not growth.
    detail.setHeight(9.3);
    report.setDataSource(&rows);
    int pass = 0;
    // The handler runs before the page size is taken, so its length counts for the pass that is
    // just starting: 50 mm in prepare(), 64.5 mm in print().
    report.setBeforePrint([&](Report& r, bool&) { r.page().setLength(++pass == 1 ? 50 : 64.5); });

    ASSERT_TRUE(report.prepare());
    ASSERT_EQ(report.pages().size(), 1u);
    EXPECT_EQ(report.pages().front().sizeMm, QSizeF(78, 50));
    PngTarget png(QString(), 203);
    ASSERT_TRUE(report.print(png));
    EXPECT_EQ(report.pages().front().sizeMm, QSizeF(78, 64.5));
    ASSERT_EQ(png.pages().size(), 1);
    // 78 mm is about 623.4 dots and 64.5 mm about 515.49, which falls just short of rounding up to
    // 516.
    EXPECT_EQ(png.pages().front().size(), QSize(623, 515)); // 203 dpi, rounded
}

TEST_F(ReportLayout, SheetsKeepTheirSizeAndOverflowGoesOnTheNextPage) {
    report.page().setPaper(Paper::A5);
    report.page().setOrientation(Orientation::Portrait);
    report.page().setLength(40); // sheets ignore it
    EXPECT_EQ(report.page().sizeMm(), QSizeF(148, 210));
    EXPECT_NEAR(report.page().printableWidth(), 148 - 4, 1e-9);
    report.page().setPaper(Paper::A4);
    report.page().setOrientation(Orientation::Landscape);
    EXPECT_EQ(report.page().sizeMm(), QSizeF(297, 210));
    report.page().setOrientation(Orientation::Portrait);

    report.addBand(QStringLiteral("Head"), BandType::PageHeader).setHeight(20);
    report.addBand(QStringLiteral("Foot"), BandType::PageFooter).setHeight(10);
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    detail.setHeight(100);
    // No kind is set here: by default the field shows the detail number, and the last check relies
    // on that.
    detail.addSysData(QStringLiteral("No"));
    report.setDataSource(&rows);

    ASSERT_TRUE(report.prepare());
    // 297 - 3 - 4 - 20 - 10 = 260 mm of body per page: two rows, then one.
    ASSERT_EQ(report.pages().size(), 2u);
    // The page header and footer come again on each sheet, around whatever rows it holds.
    for (const LaidOutPage& page : report.pages()) {
        EXPECT_EQ(page.sizeMm, QSizeF(210, 297));
        EXPECT_EQ(page.bands.front().name, QStringLiteral("Head"));
        EXPECT_EQ(page.bands.back().name, QStringLiteral("Foot"));
    }
    // The index starts afresh on each page, but the detail number runs on: the one row of the
    // second page is number 3.
    EXPECT_EQ(report.pages()[1].band(QStringLiteral("Detail"))->control(QStringLiteral("No"))->text,
              QStringLiteral("3"));
}

TEST_F(ReportLayout, RollPaperTooShortForItsRowsGrowsInsteadOfSplittingTheTicket) {
    report.addBand(QStringLiteral("Head"), BandType::Title).setHeight(20);
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    detail.setHeight(15);
    report.addBand(QStringLiteral("Sum"), BandType::Summary).setHeight(10);
    report.addBand(QStringLiteral("Foot"), BandType::PageFooter).setHeight(5);
    report.setDataSource(&rows);
    report.page().setLength(40); // far less than 20 + 3 x 15 + 10

    ASSERT_TRUE(report.prepare()) << report.lastError().toStdString();
    ASSERT_EQ(report.pages().size(), 1u);
    const LaidOutPage& page = report.pages().front();
    // top 3 + 20 + 45 + 10, then the footer 5 and the bottom margin 4.
    EXPECT_NEAR(page.sizeMm.height(), 87, 1e-6);
    // With no room to spare, the footer follows straight after the summary, which runs from 3 + 20
    // + 45 = 68 to 78 mm.
    EXPECT_NEAR(page.band(QStringLiteral("Foot"))->rectMm.top(), 78, 1e-6);
    EXPECT_NEAR(page.band(QStringLiteral("Sum"))->rectMm.top(), 68, 1e-6);
}

TEST_F(ReportLayout, ControlOrderCanBeChanged) {
    Band& band = report.addBand(QStringLiteral("Head"), BandType::Title);
    Shape& bar = band.addShape(QStringLiteral("Bar"));
    Label& text = band.addLabel(QStringLiteral("Text"));
    band.sendToBack(text);
    // The list runs from back to front, so the control sent to the back becomes its first element.
    EXPECT_EQ(band.controls().front().get(), &text);
    band.bringToFront(text);
    EXPECT_EQ(band.controls().back().get(), &text);
    EXPECT_EQ(band.controls().front().get(), &bar);
    EXPECT_EQ(report.control(QStringLiteral("Bar")), &bar);
    // An unknown name gives null, not an error.
    EXPECT_EQ(report.control(QStringLiteral("None")), nullptr);
}

TEST_F(ReportLayout, BadInputGivesAClearFalseResult) {
    // A data field naming a column the data does not have.
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    DataField& field = detail.addDataField(QStringLiteral("QRPDBText1"));
    field.setDataSource(&rows);
    field.setColumn(QStringLiteral("FCI_Price"));
    report.setDataSource(&rows);
    // A wrong column name is accepted when it is set and found when the pass reads the data; the
    // message names the column.
    EXPECT_FALSE(report.prepare());
    EXPECT_TRUE(report.lastError().contains(QStringLiteral("FCI_Price")));
    EXPECT_TRUE(report.pages().empty());
    PngTarget png{QString()};
    // print() runs its own pass, fails in the same way and leaves the target without a page.
    EXPECT_FALSE(report.print(png));
    EXPECT_TRUE(png.pages().isEmpty());

    // Unbound, it is simply empty; bound right, it shows the row.
    field.setColumn(QString());
    EXPECT_TRUE(report.prepare());
    // Column names match whatever their case: the source calls this one FCI_Count. Index 2 is the
    // third row, whose count is 3.
    field.setColumn(QStringLiteral("fci_count"));
    ASSERT_TRUE(report.prepare());
    EXPECT_EQ(report.pages().front().band(QStringLiteral("Detail"), 2)->controls.front().text,
              QStringLiteral("3"));

    // An expression the engine does not know.
    Expression& expr = detail.addExpression(QStringLiteral("Expr"));
    expr.setExpression(QStringLiteral("SUM(X)"));
    EXPECT_FALSE(report.prepare());
    EXPECT_TRUE(report.lastError().contains(QStringLiteral("SUM(X)")));
    // A disabled control is not evaluated, so its unknown expression no longer stops the pass.
    expr.setEnabled(false);
    EXPECT_TRUE(report.prepare());

    // An error in a band handler ends the pass the same way.
    detail.setBeforePrint([](Band&, bool&) { throw std::runtime_error("handler failed"); });
    // The exception does not leave prepare(); its text becomes the last error.
    EXPECT_FALSE(report.prepare());
    EXPECT_EQ(report.lastError(), QStringLiteral("handler failed"));
}

TEST_F(ReportLayout, ImagesLoadOnlyRealPictures) {
    QTemporaryDir dir;
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    Image& logo = head.addImage(QStringLiteral("ImageLogo"));
    EXPECT_FALSE(logo.load(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(logo.load(QString()));

    QFile text(dir.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    // Closed before loading, so that the bytes are on disk and not in the file's write buffer.
    text.close();
    // The name ends in .png but the contents are plain text: what counts is whether the file can
    // be decoded.
    EXPECT_FALSE(logo.load(text.fileName()));
    EXPECT_FALSE(logo.hasPicture());

    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("real.png"))));
    EXPECT_TRUE(logo.load(dir.filePath(QStringLiteral("real.png"))));
    EXPECT_EQ(logo.picture().size(), QSize(40, 20));
    // A directory is not a picture either, and a failed load drops the old one.
    EXPECT_FALSE(logo.load(dir.path()));
    EXPECT_FALSE(logo.hasPicture());
    // The report still prints without it.
    logo.setStretch(true);
    EXPECT_TRUE(report.prepare());
}

TEST_F(ReportLayout, EmptyFontNameAndSizeZeroTakeTheDefaultFont) {
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    Label& plain = head.addLabel(QStringLiteral("Plain"));
    plain.setText(QStringLiteral("متن"));
    plain.setFont({QString(), 0, FontStyleFlag::Regular, Qt::black});
    Label& arial = head.addLabel(QStringLiteral("Arial"));
    arial.setText(QStringLiteral("متن"));
    // Naming the default font outright gives the measure to compare with, so the test needs no
    // fixed numbers that would depend on the installed face.
    arial.setFont(report.defaultFont());
    EXPECT_GT(plain.textWidthPx(), 0);
    EXPECT_DOUBLE_EQ(plain.textWidthPx(), arial.textWidthPx());
    EXPECT_DOUBLE_EQ(plain.textHeightPx(), arial.textHeightPx());
    // Negative sizes too.
    plain.setFontSize(-3);
    EXPECT_DOUBLE_EQ(plain.textHeightPx(), arial.textHeightPx());
    PngTarget png{QString()};
    EXPECT_TRUE(report.print(png));
}

TEST_F(ReportLayout, ReportsOfOneThreadShareShapedTextsButEachKeepsItsDefaultFont) {
    // The same text in the default face, in a report whose default is twice the size: the
    // shaped texts the reports share must not hand the first report's measure to the second.
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    Label& small = head.addLabel(QStringLiteral("Small"));
    small.setText(QStringLiteral("جمع کل"));
    small.setFont({QString(), 0, FontStyleFlag::Regular, Qt::black});
    // Measured before the second report exists, so the shared texts already hold this one when the
    // other report asks for it.
    const double smallWidth = small.textWidthPx();

    Report big(clock);
    big.setDefaultFont({QStringLiteral("Arial"), 19.5, FontStyleFlag::Regular, Qt::black});
    Label& large =
        big.addBand(QStringLiteral("Head"), BandType::Title).addLabel(QStringLiteral("Large"));
    large.setText(small.text());
    large.setFont(small.font());
    // Twice the size should give about twice the measure. The factor 1.8 leaves room for rounding,
    // while a measure taken over from the first report would give a factor of 1.
    EXPECT_GT(large.textWidthPx(), 1.8 * smallWidth);
    EXPECT_GT(large.textHeightPx(), 1.8 * small.textHeightPx());
    // And the first report, asked again, still measures in its own default.
    EXPECT_DOUBLE_EQ(small.textWidthPx(), smallWidth);
}
TEST_F(ReportLayout, ControlsOfAZeroHeightBandPrintOnlyWithoutClipping) {
    Band& summary = report.addBand(QStringLiteral("Summary"), BandType::Summary);
    summary.setHeight(0);
    Shape& box = summary.addShape(QStringLiteral("Box"));
    // The box begins 1 mm below the top of a band that has no height, so it lies wholly outside
    // the band.
    box.setGeometry(10, 1, 20, 6);
    box.setBrushColor(Qt::black);
    // Prints again on each call and samples the page at the centre of the box. The box covers 12
    // to 32 mm across and 4 to 10 mm down, so the centre (22, 7) is pixel (83, 26) at 96 dpi. Grey
    // below 50 counts as ink.
    auto inked = [&] {
        PngTarget png{QString(), 96};
        EXPECT_TRUE(report.print(png));
        const QRectF r = report.pages()
                             .front()
                             .band(QStringLiteral("Summary"))
                             ->control(QStringLiteral("Box"))
                             ->rectMm;
        const QImage& page = png.pages().front();
        const double dpm = 96 / 25.4;
        return qGray(page.pixel(int(r.center().x() * dpm), int(r.center().y() * dpm))) < 50;
    };
    // The box has a place on the page in both cases, or the lookup above would have nothing to
    // read; clipping affects the painting alone.
    EXPECT_FALSE(inked());
    summary.setClipControls(false);
    EXPECT_TRUE(inked());
}

TEST_F(ReportLayout, ChildFollowsItsParentEvenWhenTheParentIsSuppressed) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    report.addChildBand(QStringLiteral("Comment"), detail);
    report.setDataSource(&rows);
    // Refusing in the handler drops the band itself, but its child is still placed for each row,
    // which is why a third comment exists below.
    detail.setBeforePrint([](Band&, bool& print) { print = false; });
    ASSERT_TRUE(report.prepare());
    const LaidOutPage& page = report.pages().front();
    EXPECT_EQ(page.band(QStringLiteral("Detail")), nullptr);
    EXPECT_NE(page.band(QStringLiteral("Comment"), 2), nullptr);
    // A disabled parent takes its children with it.
    detail.setEnabled(false);
    ASSERT_TRUE(report.prepare());
    EXPECT_TRUE(report.pages().front().bands.empty());
}

TEST_F(ReportLayout, ReportBeforePrintCanCancelThePass) {
    report.addBand(QStringLiteral("Head"), BandType::Title);
    report.setBeforePrint([](Report&, bool& go) { go = false; });
    // Cancelling is not a failure: prepare() succeeds and there are simply no pages, whereas bad
    // input makes it return false.
    EXPECT_TRUE(report.prepare());
    EXPECT_TRUE(report.pages().empty());
}

} // namespace
} // namespace kestrel::report

namespace kestrel::report {
namespace {

TEST_F(ReportLayout, AutoSizedLabelTakesItsTextsHeightAsWellAsItsWidth) {
    Band& head = report.addBand(QStringLiteral("Head"), BandType::Title);
    Label& small = head.addLabel(QStringLiteral("Small"));
    Label& big = head.addLabel(QStringLiteral("Big"));
    for (Label* l : {&small, &big}) {
        l->setGeometry(0, 0, 20, 4.5);
        l->setAutoSize(true);
        l->setText(QStringLiteral("شماره"));
    }
    // The fonts are set after the size and the text, and the labels must still fit: both were
    // given 4.5 mm, yet each takes the height of its own font.
    small.setFont(Font{QStringLiteral("Tahoma"), 8, FontStyleFlag::Bold, Qt::black});
    big.setFont(Font{QStringLiteral("B Titr"), 16, FontStyleFlag::Bold, Qt::black});
    EXPECT_NEAR(small.heightPx(), small.textHeightPx(), 1e-9);
    EXPECT_NEAR(big.heightPx(), big.textHeightPx(), 1e-9);
    EXPECT_GT(big.height(), 1.5 * small.height());
    // An empty label keeps one line's height, so the rows under it do not close up.
    small.setText(QString());
    EXPECT_GT(small.height(), 2);
    // Without autosize the height is the caller's.
    big.setAutoSize(false);
    big.setHeight(4.5);
    // The text is set after the height, to show that a new text no longer changes it.
    big.setText(QStringLiteral("بلند"));
    EXPECT_DOUBLE_EQ(big.height(), 4.5);
}

TEST_F(ReportLayout, StretchingFieldWrapsAtWordsWithoutWordWrapSet) {
    Band& detail = report.addBand(QStringLiteral("Detail"), BandType::Detail);
    detail.setHeight(5);
    DataField& name = detail.addDataField(QStringLiteral("Name"));
    name.setGeometry(40, 0, 14, 5);
    name.setDataSource(&rows);
    name.setColumn(QStringLiteral("CMD_Name"));
    name.setRightToLeft(true);
    name.setAutoStretch(true);
    // The premise of the test: wrapping is off, so the line breaks below come from the stretching
    // alone.
    ASSERT_FALSE(name.wordWrap());
    rows.clearRows();
    rows.addRow({QStringLiteral("سالاد فصل با سس مخصوص سرآشپز"), QStringLiteral("1")});
    report.setDataSource(&rows);
    ASSERT_TRUE(report.prepare());
    const PlacedBand& row = *report.pages().front().band(QStringLiteral("Detail"));
    const PlacedControl& cell = *row.control(QStringLiteral("Name"));
    EXPECT_GE(cell.block->lineCount(), 2);
    // The text was broken to fit the field's 14 mm and does not run past its edge.
    EXPECT_LE(pxToMm(cell.block->naturalWidthPx()), 14 + 1e-6);
    // The wrapped text needs more than the band's own 5 mm and the field starts at the band's top,
    // so the row is as tall as the text.
    EXPECT_NEAR(row.rectMm.height(), pxToMm(cell.block->heightPx()), 1e-6);
}

TEST_F(ReportLayout, ControlAboveItsBandsTopKeepsItsGlyphs) {
    // The top margin leaves paper above the band for the raised shape. With no left margin,
    // positions across the band are also positions on the page.
    report.page().setMargins(0, 10, 0, 0);
    Band& band = report.addBand(QStringLiteral("Types"), BandType::Title);
    band.setHeight(8);
    Shape& raised = band.addShape(QStringLiteral("Raised"));
    // On the page this shape covers 7 to 10 mm, ending where the band begins.
    raised.setGeometry(10, -3, 20, 3);
    raised.setBrushColor(Qt::black);
    raised.setPenWidthPx(0);
    Shape& low = band.addShape(QStringLiteral("PastTheBottom"));
    // This one covers 19 to 22 mm, although the band ends at 10 + 8 = 18.
    low.setGeometry(40, 9, 20, 3);
    low.setBrushColor(Qt::black);
    PngTarget png{QString(), 96};
    ASSERT_TRUE(report.print(png));
    const QImage& page = png.pages().front();
    const double dpm = 96 / 25.4;
    // The samples below aim inside the shapes, at 20 mm between 10 and 30 and at 50 mm between 40
    // and 60, so rounding to a pixel cannot miss them.
    auto ink = [&](double xMm, double yMm) {
        return qGray(page.pixel(int(xMm * dpm), int(yMm * dpm))) < 50;
    };
    // 1.5 mm above the band's top (10 mm): drawn.
    EXPECT_TRUE(ink(20, 8.5));
    // Below the band's bottom (18 mm): still cut.
    EXPECT_FALSE(ink(50, 20));
}

} // namespace
} // namespace kestrel::report
