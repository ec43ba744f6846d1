/*
 * Exercises the ticket report form from its design-time layout through to a printed page. Each
 * test builds a form over a shared AppState and a fixed clock, then either calls the band handlers
 * directly or runs prepare() followed by print(). Those two passes go through the same rows, so
 * much of the checking concerns what has to start afresh between them: row number, measured height
 * and comment index. The page length is the central result: it is estimated from a row count while
 * preparing and, with word wrap on, recomputed from the measured rows while printing. Options in
 * AppState have to be set before the form is built and bound, because construction and binding
 * both read them.
 */
#include "layout/TRep_Form.h"

#include "common/AppState.h"
#include "common/Clock.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/ReportTestSupport.h"
#include "report/TableDataSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestrel {
namespace {

using report::Band;
using report::BandType;
using report::kPixelsPerMm;

// Expected row backgrounds: odd-numbered rows are white, even-numbered rows grey.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGrey(0xE6, 0xE6, 0xE6);

// Owns what the forms depend on. Forms are created as locals inside the tests, so they are
// destroyed before the state, clock and rows they were given.
class RepFormTest : public ::testing::Test {
protected:
    // The column order set here is the order in which addRows supplies its values: name, count,
    // comment.
    RepFormTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          rows_({QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"),
                 QStringLiteral("FCI_Comment")}) {}

    // Gives back a form on the narrow roll. Tests about the design page construct TRep_Form
    // directly, since this helper replaces the paper, size and margins.
    std::unique_ptr<TRep_Form> makeForm() {
        auto form = std::make_unique<TRep_Form>(state_, clock_);
        // A 78 mm roll without margins, as the builder sets it up.
        report::PageSetup& page = form->Quickrep1.page();
        page.setPaper(report::Paper::Custom);
        page.setWidth(78);
        page.setMargins(0, 0, 0, 0);
        // Kept equal to the page width set above; the length tests expect the page still to be 78
        // mm wide after the handlers have run.
        form->PrintPageWidth = 78;
        return form;
    }

    // The name in a narrow wrapping cell, the comment in the comment row, as the line table
    // layout binds them.
    void bindLines(TRep_Form& form) {
        // The report and each bound field hold their own data source, so a test that swaps the
        // table has to repoint all of them.
        form.Quickrep1.setDataSource(&rows_);
        report::DataField& name = *form.QRPDBText1;
        name.setDataSource(&rows_);
        name.setColumn(QStringLiteral("CMD_Name"));
        name.setEnabled(true);
        // Geometry is in millimetres. The 25 mm width is what makes a long dish name break over
        // several lines, while a short one stays on a single line.
        name.setGeometry(30, 0, 25, 5);
        name.setFontName(QStringLiteral("Tahoma"));
        name.setFontSize(10);
        name.setWordWrap(true);
        // Stretching follows the word wrap option as it stands now, so WordWrapInPrintData must be
        // set before bindLines is called.
        name.setAutoStretch(state_.WordWrapInPrintData);
        report::DataField& comment = *form.QRPDBText13;
        comment.setDataSource(&rows_);
        comment.setColumn(QStringLiteral("FCI_Comment"));
        comment.setGeometry(0, 0, 77, 5);
    }

    // The comment list may be shorter than the names: value(i) yields an empty string past its
    // end, which leaves that row without a comment. The count column is "1" throughout.
    void addRows(const QStringList& names, const QStringList& comments = {}) {
        for (int i = 0; i < names.size(); ++i)
            rows_.addRow({names[i], QStringLiteral("1"), comments.value(i)});
    }

    // The band's printings on the first page, in order.
    static std::vector<const report::PlacedBand*> placed(const TRep_Form& form,
                                                         const QString& band) {
        // Holds pointers into the report's own page list, so the form must outlive the result and
        // must not be laid out again while it is in use.
        std::vector<const report::PlacedBand*> result;
        const auto& pages = form.Quickrep1.pages();
        // Pages are visited in order, and bands in order within each page, so the result follows
        // the printing order.
        for (const auto& page : pages)
            for (const auto& b : page.bands)
                if (b.name == band)
                    result.push_back(&b);
        return result;
    }

    // The form works on this object itself, not on a copy: tests change CommentRowIndex after
    // construction and the handlers see it. Forms built in the same test therefore share it.
    AppState state_;
    FixedClock clock_;
    report::TableDataSource rows_;
};

TEST_F(RepFormTest, BandsHaveTheirDesignTypesAndHeights) {
    const auto form = makeForm();
    struct Expected {
        Band* band;
        const char* name;
        BandType type;
        double height;
    };
    // Go by the type column and not by the names: HeaderBand2 is the Title band, while TitleBand1
    // is the ColumnHeader. Heights are in millimetres.
    const Expected bands[] = {
        {form->HeaderBand1, "HeaderBand1", BandType::PageHeader, 36.8},
        {form->HeaderBand2, "HeaderBand2", BandType::Title, 14.3},
        {form->TitleBand1, "TitleBand1", BandType::ColumnHeader, 9.8},
        {form->DetailBand1, "DetailBand1", BandType::Detail, 9.3},
        {form->ChildBand1, "ChildBand1", BandType::Child, 6.9},
        {form->SummaryBand1, "SummaryBand1", BandType::Summary, 40.2},
        {form->ChildBand_Summary, "ChildBand_Summary", BandType::Child, 15.3},
        {form->FooterBand1, "FooterBand1", BandType::PageFooter, 6.9},
    };
    for (const Expected& e : bands) {
        // Stops the test on a null band, because the checks below dereference it.
        ASSERT_NE(e.band, nullptr) << e.name;
        EXPECT_EQ(e.band->name(), QLatin1String(e.name));
        EXPECT_EQ(e.band->type(), e.type) << e.name;
        EXPECT_DOUBLE_EQ(e.band->height(), e.height) << e.name;
        // Looking a band up by name must give the very object the member points to, not an equal
        // one.
        EXPECT_EQ(form->Quickrep1.band(QLatin1String(e.name)), e.band);
    }
    // Each child band hangs on a parent: the comment row on the detail row, the extra summary on
    // the summary band.
    EXPECT_EQ(form->ChildBand1->parentBand(), form->DetailBand1);
    EXPECT_EQ(form->ChildBand_Summary->parentBand(), form->SummaryBand1);

    // The frames: the column header boxed, the rows open at the top.
    EXPECT_TRUE(form->TitleBand1->frame().top && form->TitleBand1->frame().bottom &&
                form->TitleBand1->frame().left && form->TitleBand1->frame().right);
    EXPECT_FALSE(form->DetailBand1->frame().top);
    EXPECT_TRUE(form->DetailBand1->frame().bottom && form->DetailBand1->frame().left &&
                form->DetailBand1->frame().right);
    EXPECT_FALSE(form->HeaderBand2->frame().any());
}

TEST_F(RepFormTest, DesignPageIsA4LandscapeWithTenMillimetreMargins) {
    // Constructed without makeForm so that the page is still the one the design sets.
    TRep_Form form(state_, clock_);
    const report::PageSetup& page = form.Quickrep1.page();
    EXPECT_EQ(page.paper(), report::Paper::A4);
    EXPECT_EQ(page.orientation(), report::Orientation::Landscape);
    EXPECT_DOUBLE_EQ(page.width(), 297);
    EXPECT_DOUBLE_EQ(page.length(), 210);
    EXPECT_DOUBLE_EQ(page.leftMargin(), 10);
    EXPECT_DOUBLE_EQ(page.rightMargin(), 10);
    EXPECT_DOUBLE_EQ(page.topMargin(), 10);
    EXPECT_DOUBLE_EQ(page.bottomMargin(), 10);
    EXPECT_FALSE(page.frame().any());
    // The band fills the space between the side margins: 297 - 10 - 10 = 277 mm.
    EXPECT_DOUBLE_EQ(form.DetailBand1->width(), 277);
    EXPECT_EQ(form.Quickrep1.defaultFont().name, QStringLiteral("Arial"));
}

TEST_F(RepFormTest, ControlsTheBuilderReliesOnKeepTheirDesignValues) {
    TRep_Form form(state_, clock_);
    EXPECT_DOUBLE_EQ(form.ImageLogo->top(), 0.8);
    EXPECT_TRUE(form.ImageLogo->stretch());
    EXPECT_FALSE(form.ImageLogo->hasPicture());
    EXPECT_DOUBLE_EQ(form.QRPLabel14->left(), 16.7);
    EXPECT_DOUBLE_EQ(form.QRPLabel16->top(), 30.7);
    EXPECT_DOUBLE_EQ(form.QRPLabel36->top(), 1.1);
    for (report::Label* value : {form.QRPLabel37, form.QRPLabel39, form.QRPLabel41})
        EXPECT_DOUBLE_EQ(value->left(), 0.8) << value->name().toStdString();
    EXPECT_DOUBLE_EQ(form.QRShape_Sum->left(), 0);
    EXPECT_DOUBLE_EQ(form.QRPShape3->left(), 0);
    EXPECT_EQ(form.QRShape_Title->penWidthPx(), 0);
    EXPECT_EQ(form.QRShape_SubTitle->penWidthPx(), 0);

    EXPECT_EQ(form.QRPLabel22->text(), QStringLiteral("عنوان صفحه"));
    EXPECT_EQ(form.QRPLabel22->font().name, QStringLiteral("Titr"));
    EXPECT_TRUE(form.QRPLabel22->font().bold());
    EXPECT_TRUE(form.QRPLabel22->alignToBand());
    EXPECT_EQ(form.QRPLabel16->text(), QStringLiteral("زیر عنوان صفحه"));
    EXPECT_EQ(form.QRPLabel13->text(), QStringLiteral("رديف"));
    EXPECT_EQ(form.QRPLabel13->font().name, QStringLiteral("Tahoma"));
    EXPECT_EQ(form.QRPLabel25->text(), QStringLiteral("شماره:"));
    EXPECT_EQ(form.QRPLabel42->text(), QStringLiteral("جمع کل:"));
    EXPECT_EQ(form.QRPLabel47->text(), QStringLiteral("نقـــد - غیـرنقــد"));
    EXPECT_EQ(form.QRPLabel49->text(), QStringLiteral("حضوری - بیرون بر"));
    EXPECT_EQ(form.QRExpr1->expression(), QStringLiteral("TIME"));
    EXPECT_EQ(form.QRExpr1->font().name, QStringLiteral("Titr"));
    EXPECT_DOUBLE_EQ(form.QRExpr1->font().size, 8);
    EXPECT_EQ(form.QRExpr2->expression(), QStringLiteral("PAGENUMBER"));
    EXPECT_EQ(form.QRSysData1->data(), report::SysDataKind::DetailNo);
    EXPECT_TRUE(form.QRPMemo_Address->autoStretch());
    EXPECT_EQ(form.QRPMemo_Barcode->font().name, QStringLiteral("velor barcode 128"));

    // Disabled at design.
    for (const report::Control* c : std::initializer_list<const report::Control*>{
             form.QRExpr2, form.QRPMemo_Barcode, form.QRPMemo_Barcode_Role, form.QRSysData1,
             form.FooterBottomLine})
        EXPECT_FALSE(c->enabled()) << c->name().toStdString();
    // The control arrays count from 1. Entries 1 and 2 of the line arrays are the same line, so it
    // is checked twice here.
    for (int i = 1; i <= 12; ++i) {
        EXPECT_FALSE(form.MyQrtLabel[i]->enabled()) << i;
        EXPECT_FALSE(form.MyQrtLineTop[i]->enabled()) << i;
        EXPECT_FALSE(form.MyQrtLineLow[i]->enabled()) << i;
    }
    // In contrast to FooterBottomLine, which starts out disabled.
    EXPECT_TRUE(form.FooterLine1->enabled());

    // Every label and field reads right to left.
    for (int i = 1; i <= 54; ++i)
        EXPECT_TRUE(form.MyQrtLabel[i]->rightToLeft()) << i;
    for (int i = 1; i <= 13; ++i)
        EXPECT_TRUE(form.MyQrtDbText[i]->rightToLeft()) << i;
}

TEST_F(RepFormTest, FormCreateFillsTheArraysAndResetsTheCounters) {
    // A non-zero start value makes the constructor's reset visible; a fresh state could hold 0
    // anyway.
    state_.CommentRowIndex = 7;
    state_.WordWrapInPrintData = false;
    TRep_Form form(state_, clock_);
    EXPECT_EQ(state_.CommentRowIndex, 0);
    EXPECT_EQ(form.sumDetailBandHeight(), 0);
    EXPECT_FALSE(form.DetailBand1PreCalculateBandHeight);

    // Slot 0 is unused and null, so array index and control number agree. Loops over these arrays
    // must start at 1.
    EXPECT_EQ(form.MyQrtLabel[0], nullptr);
    EXPECT_EQ(form.MyQrtLabel[1], form.QRPLabel1);
    EXPECT_EQ(form.MyQrtLabel[22], form.QRPLabel22);
    EXPECT_EQ(form.MyQrtLabel[54], form.QRPLabel54);
    for (int i = 1; i <= 54; ++i) {
        // A gap in the array ends the test here instead of crashing on the name() call below.
        ASSERT_NE(form.MyQrtLabel[i], nullptr) << i;
        EXPECT_EQ(form.MyQrtLabel[i]->name(), QStringLiteral("QRPLabel%1").arg(i));
        EXPECT_EQ(form.Quickrep1.control(QStringLiteral("QRPLabel%1").arg(i)), form.MyQrtLabel[i]);
    }
    for (int i = 1; i <= 13; ++i)
        EXPECT_EQ(form.MyQrtDbText[i]->name(), QStringLiteral("QRPDBText%1").arg(i));
    // The last field sits in the comment band, apart from the line's own cells; bindLines ties it
    // to FCI_Comment.
    EXPECT_EQ(form.MyQrtDbText[13]->band(), form.ChildBand1);

    // Entries 1 and 2 are the same first separator; entry i >= 3 is the (i-2)th.
    EXPECT_EQ(form.MyQrtLineTop[1], form.top0);
    // Since the first two entries share one line, a loop over 1 to 12 changes that line twice.
    // Setting a height this way is harmless, but adding to one would count double.
    EXPECT_EQ(form.MyQrtLineTop[2], form.top0);
    EXPECT_EQ(form.MyQrtLineLow[1], form.low0);
    EXPECT_EQ(form.MyQrtLineLow[2], form.low0);
    // Entry 3 is top1 and low1, entry 12 is top10 and low10. The upper lines belong to the column
    // header and the lower ones to the detail row, so only the lower ones have to follow a row's
    // height.
    for (int i = 3; i <= 12; ++i) {
        EXPECT_EQ(form.MyQrtLineTop[i]->name(), QStringLiteral("top%1").arg(i - 2));
        EXPECT_EQ(form.MyQrtLineLow[i]->name(), QStringLiteral("low%1").arg(i - 2));
        EXPECT_EQ(form.MyQrtLineTop[i]->band(), form.TitleBand1);
        EXPECT_EQ(form.MyQrtLineLow[i]->band(), form.DetailBand1);
    }

    // A second form is needed because the flag is taken from the option during construction.
    state_.WordWrapInPrintData = true;
    TRep_Form wrapping(state_, clock_);
    EXPECT_TRUE(wrapping.DetailBand1PreCalculateBandHeight);
}

TEST_F(RepFormTest, PageLengthWithoutWordWrapIsTheSameInEveryPass) {
    // (6 + 0.25) x 4 + 60 + 10 (address) + 5 (tail) = 100 mm.
    state_.WordWrapInPrintData = false;
    // The length rule takes its row count from here and not from the data source, so it has to
    // match the four rows added below.
    state_.ReportRowCount = 4;
    state_.ReportTailExtra = 5;
    const auto form = makeForm();
    bindLines(*form);
    addRows({QStringLiteral("چلوکباب"), QStringLiteral("دوغ"), QStringLiteral("سالاد"),
             QStringLiteral("ماست")});
    // Replaces the design height of 9.3 mm, giving the 6 used in the sum above.
    form->DetailBand1->setHeight(6);
    form->ReportHeight = 60;
    // The 10 mm for the address are added only while this memo is enabled.
    ASSERT_TRUE(form->QRPMemo_Address->enabled());

    // First of two passes. The length is checked again after print() to show that the second pass
    // does not add its rows on top of the first.
    ASSERT_TRUE(form->Quickrep1.prepare()) << form->Quickrep1.lastError().toStdString();
    EXPECT_DOUBLE_EQ(form->Quickrep1.page().length(), 100);
    EXPECT_DOUBLE_EQ(form->Quickrep1.page().width(), 78);
    // The roll is one piece: never shorter than the rule, longer only where the content
    // (this fixture's design bands exceed its ReportHeight) would not fit.
    ASSERT_EQ(form->Quickrep1.pages().size(), 1u);
    const double laidOut = form->Quickrep1.pages().front().sizeMm.height();
    EXPECT_GE(laidOut, 100);

    // The directory is deleted with this object, so it has to stay in scope until the PDF has been
    // measured.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("ticket.pdf"));
    report::PdfTarget target(pdf);
    ASSERT_TRUE(form->Quickrep1.print(target)) << form->Quickrep1.lastError().toStdString();
    EXPECT_DOUBLE_EQ(form->Quickrep1.page().length(), 100);
    const QSizeF size = report::test::pdfPageSizeMm(pdf);
    // PDF sizes are expressed in points of 1/72 inch, about 0.35 mm. Rounding to a whole point can
    // shift a side by roughly 0.18 mm, which the 0.2 tolerance covers.
    EXPECT_NEAR(size.width(), 78, 0.2);
    ASSERT_EQ(form->Quickrep1.pages().size(), 1u);
    EXPECT_NEAR(size.height(), form->Quickrep1.pages().front().sizeMm.height(), 0.2);
    EXPECT_NEAR(size.height(), laidOut, 0.2);
}

TEST_F(RepFormTest, PageLengthTakesNoAddressAndNoTailWhenAbsent) {
    state_.WordWrapInPrintData = false;
    state_.ReportTailExtra = 5;
    struct Case {
        int rows;
        bool address;
        double length;
    };
    // With four rows and no address the length is 25 + 60 + 5 = 90 mm. With no rows the 5 mm tail
    // is dropped although ReportTailExtra is still 5, leaving 70 mm with the address and 60 mm
    // without.
    const Case cases[] = {
        {4, false, (6 + 0.25) * 4 + 60 + 5},
        {0, true, 60 + 10}, // a message report: no tail
        {0, false, 60},
    };
    for (const Case& c : cases) {
        // Set before the form is built, and a new form is made for each case so that no height
        // carries over from the one before.
        state_.ReportRowCount = c.rows;
        const auto form = makeForm();
        form->DetailBand1->setHeight(6);
        form->ReportHeight = 60;
        form->QRPMemo_Address->setEnabled(c.address);
        bool print = true;
        // Calls the handler on its own, with no data bound: the length depends on the row count in
        // the state, not on real rows.
        form->Quickrep1BeforePrint(form->Quickrep1, print);
        EXPECT_TRUE(print);
        EXPECT_DOUBLE_EQ(form->Quickrep1.page().length(), c.length) << c.rows << c.address;
        EXPECT_DOUBLE_EQ(form->Quickrep1.page().width(), 78);
    }
}

TEST_F(RepFormTest, DetailRowHeightAccumulatesByTheRowRule) {
    // A stretching control of a known height stands in for a wrapped cell: the band is 10 mm
    // (37.8 px); h is the control's bottom in pixels.
    struct Case {
        double controlMm;
        double d;
    };
    // Worked through for 25 mm: h is 94.5 px, or 2.5 band heights, so d is 5 x 2 and the row adds
    // 47.25 - 10 = 37.25 px. At 10 mm it adds 18.9 - 5 = 13.9 px.
    const Case cases[] = {
        {10, 5},   // h 37.8: no taller than the band when rounded
        {10.2, 5}, // h 38.6 rounds above the band: 5 x 1
        {25, 10},  // h 94.5: 5 x 2
        {40, 20},  // h 151.2: 5 x 4
    };
    state_.WordWrapInPrintData = true;
    for (const Case& c : cases) {
        const auto form = makeForm();
        form->DetailBand1->setHeight(10);
        report::Shape& tall = form->DetailBand1->addShape(QStringLiteral("Tall"));
        tall.setGeometry(0, 0, 1, c.controlMm);
        // Only a stretching control stands for wrapped text; a fixed one would not model a cell
        // that grows.
        tall.setAutoStretch(true);
        const double h = c.controlMm * kPixelsPerMm;

        bool print = true;
        form->DetailBand1BeforePrint(*form->DetailBand1, print);
        EXPECT_TRUE(print);
        EXPECT_NEAR(form->sumDetailBandHeight(), h / 2 - c.d, 1e-9) << c.controlMm;
        // A second call for an identical row must double the sum, which shows that the handler
        // adds to it and does not overwrite it.
        form->DetailBand1BeforePrint(*form->DetailBand1, print);
        EXPECT_NEAR(form->sumDetailBandHeight(), 2 * (h / 2 - c.d), 1e-9) << c.controlMm;

        // The separators take the full height h, not the reduced amount added to the sum;
        // otherwise they would end above the bottom of a wrapped row.
        for (int i = 1; i <= 12; ++i)
            EXPECT_NEAR(form->MyQrtLineLow[i]->heightPx(), h, 1e-9) << i;
        EXPECT_NEAR(form->QRPShape2->heightPx(), h, 1e-9);
    }
}

TEST_F(RepFormTest, DetailRowHeightWithoutWordWrapIsTheBandHeight) {
    state_.WordWrapInPrintData = false;
    const auto form = makeForm();
    form->DetailBand1->setHeight(6);
    report::Shape& tall = form->DetailBand1->addShape(QStringLiteral("Tall"));
    // Five times the band height and stretching, yet it must have no effect while word wrap is
    // off.
    tall.setGeometry(0, 0, 1, 30);
    tall.setAutoStretch(true);
    // Turns the top edge on so that the handler's removal of it can be seen; by design it is
    // already off.
    form->DetailBand1->frame().setAll(true);

    bool print = true;
    form->DetailBand1BeforePrint(*form->DetailBand1, print);
    form->DetailBand1BeforePrint(*form->DetailBand1, print);
    // Without word wrap the sum is in millimetres, band height plus 0.25 for each row: 2 x 6.25 =
    // 12.5. With word wrap the same sum is in pixels.
    EXPECT_DOUBLE_EQ(form->sumDetailBandHeight(), 2 * 6.25);
    for (int i = 1; i <= 12; ++i)
        EXPECT_DOUBLE_EQ(form->MyQrtLineLow[i]->height(), 6) << i;
    EXPECT_DOUBLE_EQ(form->QRPShape2->height(), 6);
    const report::Frame& frame = form->DetailBand1->frame();
    EXPECT_FALSE(frame.top);
    EXPECT_TRUE(frame.bottom && frame.left && frame.right);
}

// The printing pass sizes the page from the rows the preparing pass measured.
double printedLength(TRep_Form& form, double* estimate, double* measured) {
    // The estimate and the measured height have to be read between the two passes, since printing
    // sets a new page length. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_TRUE(form.Quickrep1.prepare()) << form.Quickrep1.lastError().toStdString();
    *estimate = form.Quickrep1.page().length();
    *measured = form.sumDetailBandHeight();
    // The image itself is not examined; printing is run for the length it leaves on the page.
    report::PngTarget target{QString()};
    EXPECT_TRUE(form.Quickrep1.print(target)) << form.Quickrep1.lastError().toStdString();
    return form.Quickrep1.page().length();
}

TEST_F(RepFormTest, WrappedRowsMakeTheWordWrapPageLonger) {
    state_.WordWrapInPrintData = true;
    // Applies to both forms below, so each is given exactly three rows.
    state_.ReportRowCount = 3;
    state_.ReportTailExtra = 5;

    const auto shortForm = makeForm();
    bindLines(*shortForm);
    addRows({QStringLiteral("دوغ"), QStringLiteral("نان"), QStringLiteral("ماست")});
    shortForm->ReportHeight = 40;
    double shortEstimate = 0;
    double shortMeasured = 0;
    const double shortLength = printedLength(*shortForm, &shortEstimate, &shortMeasured);

    // A separate table, because rows_ already holds the short names and adding to it would mix the
    // two sets.
    report::TableDataSource longRows(
        {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"), QStringLiteral("FCI_Comment")});
    const QString longName = QStringLiteral("چلوکباب سلطانی با برنج ایرانی و گوجه کبابی و کره");
    for (int i = 0; i < 3; ++i)
        longRows.addRow({longName, QStringLiteral("1"), QString()});
    const auto longForm = makeForm();
    bindLines(*longForm);
    // bindLines has pointed the report and both fields at rows_, so all three are moved to the
    // long table.
    longForm->Quickrep1.setDataSource(&longRows);
    longForm->QRPDBText1->setDataSource(&longRows);
    longForm->QRPDBText13->setDataSource(&longRows);
    longForm->ReportHeight = 40;
    double longEstimate = 0;
    double longMeasured = 0;
    const double longLength = printedLength(*longForm, &longEstimate, &longMeasured);

    // The preparing pass estimates from the row count alone: the same for both.
    const double estimate = (9.3 + 0.25) * 3 + 40 + 10 + 5;
    // 9.55 x 3 + 40 + 10 + 5 = 83.65 mm, using the design row height of 9.3 that neither form
    // changes.
    EXPECT_DOUBLE_EQ(shortEstimate, estimate);
    EXPECT_DOUBLE_EQ(longEstimate, estimate);
    // The printing pass follows the measured rows.
    EXPECT_NEAR(shortLength, shortMeasured / kPixelsPerMm + 40 + 10 + 5, 1e-9);
    // The measured sum is in pixels here, hence the division before the fixed millimetre parts are
    // added.
    EXPECT_NEAR(longLength, longMeasured / kPixelsPerMm + 40 + 10 + 5, 1e-9);
    EXPECT_GT(longMeasured, shortMeasured);
    EXPECT_GT(longLength, shortLength);
    ASSERT_EQ(longForm->Quickrep1.pages().size(), 1u);
    // The laid-out page may exceed the computed length, as the roll grows when its content needs
    // more room.
    EXPECT_GE(longForm->Quickrep1.pages().front().sizeMm.height(), longLength);
}

TEST_F(RepFormTest, RowsAreBandedWhiteGreyWhiteInEveryPass) {
    const auto form = makeForm();
    bindLines(*form);
    addRows({QStringLiteral("۱"), QStringLiteral("۲"), QStringLiteral("۳"), QStringLiteral("۴")});
    form->Quickrep1.page().setLength(400);
    // The design bands with four unwrapped rows come to about 160 mm, so this leaves ample room
    // for them.
    form->ReportHeight = 300;

    ASSERT_TRUE(form->Quickrep1.prepare());
    EXPECT_EQ(form->RowNo, 4);
    report::PngTarget target{QString()};
    ASSERT_TRUE(form->Quickrep1.print(target));
    // Still 4 and not 8, so numbering restarts with each pass. The colours alone would not show
    // this: after an even number of rows they would alternate the same way.
    EXPECT_EQ(form->RowNo, 4);

    const auto rows = placed(*form, QStringLiteral("DetailBand1"));
    ASSERT_EQ(rows.size(), 4u);
    const QColor expected[] = {kWhite, kGrey, kWhite, kGrey};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]->color, expected[i]) << i;
        // Record numbers count from 1.
        EXPECT_EQ(rows[i]->recordNo, i + 1);
        EXPECT_FALSE(rows[i]->frame.top);
        EXPECT_TRUE(rows[i]->frame.bottom);
    }
}

TEST_F(RepFormTest, CommentRowsPrintUnderTheLinesThatHaveOne) {
    struct Case {
        const char* what;
        bool showChildBand;
        // Separates a state with no list at all from one whose list is empty.
        bool haveList;
        QStringList comments;
        std::vector<int> rowsWithComment;
    };
    const QString onion = QStringLiteral("بدون پیاز");
    // A comment row is expected where the list has a non-empty entry for that line. Lines beyond
    // the end of the list count as having none, and a missing list gives no comment rows.
    const Case cases[] = {
        {"second only", true, true, {QString(), onion, QString()}, {2}},
        {"list shorter than the lines", true, true, {onion}, {1}},
        {"every line", true, true, {onion, onion, onion}, {1, 2, 3}},
        {"comment rows off", false, true, {onion, onion, onion}, {}},
        {"no list yet", true, false, {}, {}},
    };
    for (const Case& c : cases) {
        if (c.haveList)
            state_.LineComments = std::make_unique<QStringList>(c.comments);
        else
            state_.LineComments.reset();
        // The table belongs to the fixture and outlives each case, so the previous case's rows
        // must go first.
        rows_.clearRows();
        QStringList comments = c.comments;
        // Pads only the table's column. The list in the state keeps its own length, which is what
        // the short-list case depends on.
        while (comments.size() < 3)
            comments.append(QString());
        addRows({QStringLiteral("کباب"), QStringLiteral("جوجه"), QStringLiteral("دوغ")}, comments);

        const auto form = makeForm();
        bindLines(*form);
        form->ShowChildBand = c.showChildBand;
        form->Quickrep1.page().setLength(400);
        form->CommentBandCount = 0;

        ASSERT_TRUE(form->Quickrep1.prepare()) << c.what;
        // Read before printing, so it counts the comment rows of the preparing pass alone.
        EXPECT_EQ(form->CommentBandCount, int(c.rowsWithComment.size())) << c.what;
        // Printing has to begin at the first entry, wherever the preparing pass left the index;
        // otherwise comments would be matched to the wrong lines.
        state_.CommentRowIndex = 0;
        report::PngTarget target{QString()};
        ASSERT_TRUE(form->Quickrep1.print(target)) << c.what;
        EXPECT_EQ(state_.CommentRowIndex, 0) << c.what; // reset after printing

        const auto childRows = placed(*form, QStringLiteral("ChildBand1"));
        // Checked first because the loop indexes both lists by the same position.
        ASSERT_EQ(childRows.size(), c.rowsWithComment.size()) << c.what;
        for (size_t i = 0; i < childRows.size(); ++i) {
            EXPECT_EQ(childRows[i]->recordNo, c.rowsWithComment[i]) << c.what;
            const report::PlacedControl* cell =
                childRows[i]->control(QStringLiteral("QRPDBText13"));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text, onion) << c.what;
        }
    }
}

TEST_F(RepFormTest, CommentRowIndexAdvancesOnlyWhenCommentRowsAreShown) {
    state_.LineComments =
        std::make_unique<QStringList>(QStringList{QString(), QStringLiteral("تند"), QString()});
    const auto form = makeForm();

    // Points at the one entry that has text, so the refusal below can only come from ShowChildBand
    // being off.
    state_.CommentRowIndex = 1;
    form->ShowChildBand = false;
    bool print = true;
    form->ChildBand1BeforePrint(*form->ChildBand1, print);
    EXPECT_FALSE(print);
    EXPECT_EQ(state_.CommentRowIndex, 1);

    form->ShowChildBand = true;
    struct Step {
        bool print;
        int indexAfter;
    };
    state_.CommentRowIndex = 0;
    // Entry 0 is empty: no print, index 1. Entry 1 has text: print, index 2. Entry 2 is empty, and
    // the last two calls lie past the end of the list: no print, but the index still moves on to
    // 5. It has to advance on every call to stay in step with the detail rows.
    const Step steps[] = {{false, 1}, {true, 2}, {false, 3}, {false, 4}, {false, 5}};
    for (const Step& s : steps) {
        // Set back for each step because the handler clears it when the row is to be skipped.
        print = true;
        form->ChildBand1BeforePrint(*form->ChildBand1, print);
        EXPECT_EQ(print, s.print) << s.indexAfter;
        EXPECT_EQ(state_.CommentRowIndex, s.indexAfter);
    }
    // Of the five calls only the one that printed is counted.
    EXPECT_EQ(form->CommentBandCount, 1);

    form->Quickrep1AfterPrint();
    EXPECT_EQ(state_.CommentRowIndex, 0);
}

TEST_F(RepFormTest, PrintsThePersianDesignTextsToPdf) {
    // On the design page: A4 landscape keeps its size whatever the handlers set.
    TRep_Form form(state_, clock_);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("form.pdf"));
    report::PdfTarget target(pdf);
    // Called without prepare(), so printing has to manage the layout by itself.
    ASSERT_TRUE(form.Quickrep1.print(target)) << form.Quickrep1.lastError().toStdString();
    const QSizeF size = report::test::pdfPageSizeMm(pdf);
    EXPECT_NEAR(size.width(), 297, 0.2);
    EXPECT_NEAR(size.height(), 210, 0.2);
    const QString text = report::test::pdfText(pdf);
    // The expected text goes through normalisedText before the search, so the raw literal is not
    // what gets compared with the text taken from the PDF.
    EXPECT_TRUE(text.contains(report::test::normalisedText(QStringLiteral("شماره:"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(report::test::normalisedText(QStringLiteral("جمع کل:"))))
        << text.toStdString();
}

} // namespace
} // namespace kestrel
