/*
 * Drives the report builder with ready-made samples and checks the finished ticket from several
 * sides: the laid-out pages, the text read back from the PDF, the log rows, the log lines and the
 * operator's messages. The shared path is the fixture's print helper, which puts a sample into the
 * application state, runs PrintReport with a print step writing to a temporary folder, and copies
 * what the tests need out of the form. Tests that need several tickets from one builder, or a look
 * at the live form, build the builder themselves. Application state, log lines and recorded
 * messages live as long as one test, so a second print within a test adds to them.
 */
#include "layout/ReportBuilder.h"

#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "layout/SampleReports.h"
#include "layout/TRep_Form.h"
#include "layout/UndrawableCharacters.h"
#include "platform/PrinterSnapshot.h"
#include "print/PrintOnSnapshot.h"
#include "printer/PrinterOutput.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/ReportTestSupport.h"
#include "report/TextBlock.h"
#include "support/RecordingOperator.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace kestrel {
namespace {

// pdftotext's text with every digit in ASCII: the fonts map Persian digits to Arabic ones.
QString normalisedText(const QString& text) {
    // The shared helper normalises first; this pass then folds digits alone. Persian five, U+06F5,
    // is 5 past U+06F0 and becomes '5'; Arabic-Indic five, U+0665, is 5 past U+0660 and becomes
    // the same '5'. An expected text holding such digits has to go through here too, or it won't
    // match.
    QString out = report::test::normalisedText(text);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
    }
    return out;
}

// What this returns is already normalised, so an expected text with Persian letters or digits is
// passed through normalisedText before it is searched for.
QString pdfText(const QString& path) {
    return normalisedText(report::test::pdfText(path));
}

using report::test::pdfPageSizeMm;
using report::test::runTool;

// Tolerance in millimetres for placed rectangles. Texts are measured in pixels and converted, so
// an exact comparison would fail on rounding alone.
constexpr double kSlackMm = 0.05;

// What one PrintReport left behind.
struct Printed {
    // PrintReport's own return value.
    bool ok = false;
    // Counts how often the builder reached the print step. It tells a failure before printing (0)
    // from a failure of the printer itself (1).
    int printCalls = 0;
    QString path;
    // Copied inside the form observer, so the tests can read the pages after PrintReport has
    // returned. It stays empty if the observer was not called.
    std::vector<report::LaidOutPage> pages;
    // Controls and bands as the layout left them, by name.
    std::map<QString, bool> enabled;
    // Left, top, width and height as the control itself holds them. The rectangles in pages are
    // the placed ones, in page millimetres, so the two must not be mixed.
    std::map<QString, QRectF> geometry;
    std::map<QString, double> bandHeights;
    // -1 means nothing was read back yet, which keeps it apart from 0, a report without rows.
    int reportRowCount = -1;
    QList<SampleReportServices::LogRow> logRows;
};

// Fixture for the tests below. GoogleTest makes a new one for each test, so settings made in
// state_ reach later prints of the same test but not the next test. The order of the members
// matters: clock_ and logLines_ stand before log_, which is built from the clock and a callback
// that appends to the list.
class ReportBuilderTest : public ::testing::Test {
protected:
    // The clock stands still at 14:15 on 20 March 2024, which is 1403/01/01 in the solar calendar.
    // File names that carry the time can therefore be compared whole, as 2024-03-20_141500 in the
    // last test.
    ReportBuilderTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          log_(clock_, [this](const QString& line) { logLines_.append(line); }) {
        state_.CurrentUserID = 3;
        // Comes back as the ActionTypeID of the log row, which is where the 17 in the tests is
        // from.
        state_.ac_PrintID = 17;
        state_.AppFormatSettings = FormatSettings{QStringLiteral(":"), QStringLiteral("hh:mm"),
                                                  QStringLiteral("hh:mm:ss")};
    }

    // Lays the sample out and prints it to a file of the given suffix (or fails the printer).
    Printed print(SampleReport& sample, const QString& name, const QString& suffix = "pdf",
                  bool printerFails = false, std::optional<report::DataSource*> rows = {},
                  bool rowsOpen = true) {
        // Has to come before PrintReport, as the sample's settings are taken from state_. Tests
        // that set the logo or the row number column before calling print rely on this leaving
        // those fields as they are.
        ApplySample(state_, sample);
        // A new set of services for each call, so logRows holds the rows of this print alone and a
        // test that prints in a loop can still expect exactly one.
        SampleReportServices services(sample.Profile);
        Printed result;
        result.path = dir_.filePath(name + QLatin1Char('.') + suffix);
        // Stands in for the printer. The builder calls it with the laid-out report; the return
        // value and the error text are all it learns of the outcome. It captures result by
        // reference, which works because the builder does not outlive this function.
        ReportPrintStep step = [&](report::Report& report, int, QString* error) {
            ++result.printCalls;
            // Fails before a target is made, so no file appears at result.path and the error text
            // is what the builder has to report.
            if (printerFails) {
                *error = QStringLiteral("the printer is out of paper");
                return false;
            }
            // An image is needed where a barcode scanner or a person looks at the result; the
            // other tests read the PDF's text.
            if (suffix == QLatin1String("png")) {
                report::PngTarget target(result.path, 203);
                return report.print(target);
            }
            report::PdfTarget target(result.path);
            return report.print(target);
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        // Must be set before PrintReport, since the builder calls it while it works. The form is
        // read here and copied, so nothing in Printed depends on the form itself staying alive.
        builder.setFormObserver([&](const TRep_Form& form, bool) {
            result.pages = form.Quickrep1.pages();
            for (const auto& band : form.Quickrep1.bands()) {
                result.bandHeights[band->name()] = band->height();
                // Goes through the controls whether they are enabled or not. A test can therefore
                // ask for a switched-off control by name and get false, while a name the form
                // lacks makes at() throw.
                for (const auto& c : band->controls()) {
                    result.enabled[c->name()] = c->enabled();
                    result.geometry[c->name()] =
                        QRectF(c->left(), c->top(), c->width(), c->height());
                }
            }
        });
        // An empty optional stands for the sample's own rows. An optional that holds a null
        // pointer passes that null on, a difference a plain pointer with a null default could not
        // express.
        report::DataSource* source = rows ? *rows : &sample.Rows;
        result.ok = builder.PrintReport(sample.Inputs, source, rowsOpen);
        // The builder leaves the count in the shared state, where the next print replaces it, so
        // it is copied at once.
        result.reportRowCount = state_.ReportRowCount;
        result.logRows = services.logRows();
        return result;
    }

    // Every text that prints lies wholly inside its band and the page, and inside its own
    // control's width: nothing is cut. Texts wholly below their band print nowhere.
    static void expectNothingClipped(const Printed& p) {
        // A fatal assertion leaves this helper, not the test that called it. It keeps a report
        // without pages from passing because there was nothing to check.
        ASSERT_FALSE(p.pages.empty());
        for (const report::LaidOutPage& page : p.pages) {
            // The page starts at (0, 0), so its right and bottom edges are equal to its width and
            // height.
            const QRectF pageRect(QPointF(0, 0), page.sizeMm);
            for (const report::PlacedBand& band : page.bands) {
                EXPECT_GE(band.rectMm.left(), -kSlackMm) << band.name.toStdString();
                EXPECT_LE(band.rectMm.right(), pageRect.right() + kSlackMm);
                EXPECT_LE(band.rectMm.bottom(), pageRect.bottom() + kSlackMm)
                    << band.name.toStdString();
                for (const report::PlacedControl& c : band.controls) {
                    // Controls without a text block and texts of blanks alone show no characters
                    // that could be cut.
                    if (!c.block || c.text.trimmed().isEmpty())
                        continue;
                    const QRectF r = c.rectMm;
                    // A clipping band hides what starts at or below its bottom edge, so such a
                    // text is left out of the checks. In a band that doesn't clip, the same text
                    // would print and is checked against the page.
                    if (band.clipControls && r.top() >= band.rectMm.bottom())
                        continue;
                    // Measured from the text block, not from the control's rectangle, because a
                    // text can be taller than its control. A block 6 mm high in a control 4 mm
                    // high at 10 mm ends at 16, not 14.
                    const double textBottom = r.top() + report::pxToMm(c.block->heightPx());
                    const std::string what =
                        QString(band.name + QLatin1Char('/') + c.name + QLatin1Char(' ') + c.text)
                            .toStdString();
                    EXPECT_GE(r.left(), band.rectMm.left() - kSlackMm) << what;
                    EXPECT_LE(r.right(), band.rectMm.right() + kSlackMm) << what;
                    // Without clipping a text may run on below its band, so there the page's
                    // bottom edge is the only lower limit.
                    if (band.clipControls) {
                        EXPECT_LE(textBottom, band.rectMm.bottom() + kSlackMm) << what;
                    }
                    EXPECT_LE(textBottom, pageRect.bottom() + kSlackMm) << what;
                    EXPECT_GE(r.top(), -kSlackMm) << what;
                    // The width the text would take unwrapped and uncut has to fit between the
                    // control's two margins. In a control 20 mm wide with margins of 0.5 mm a text
                    // may be 19 mm wide, plus the slack.
                    EXPECT_LE(report::pxToMm(c.block->naturalWidthPx()),
                              r.width() - 2 * report::pxToMm(c.state->marginPx()) + kSlackMm)
                        << what;
                }
            }
        }
    }

    // The texts appear in this order.
    static void expectInOrder(const QString& text, const QStringList& expected) {
        // Where the next search begins. After a hit at 40 it becomes 41, so one occurrence cannot
        // serve two equal entries. After a miss it stays, and the remaining texts are still looked
        // for from the last hit, which makes one missing text one failure.
        qsizetype at = 0;
        for (const QString& e : expected) {
            const qsizetype found = text.indexOf(normalisedText(e), at);
            EXPECT_GE(found, 0) << "missing after position " << at << ": " << e.toStdString()
                                << "\n"
                                << text.toStdString();
            if (found >= 0)
                at = found + 1;
        }
    }

    AppState state_;
    FixedClock clock_;
    // The second character is the decimal mark: with the point a rate reads 0.5%, with the comma
    // used in the totals test 0,5%.
    FixedRegionalSettings regional_{u'/', u'.'};
    // Keeps the messages an operator would have seen. They add up over the prints of one test, so
    // a second failure is expected to give a size of 2.
    fake::RecordingOperator op_;
    // Grows over the whole test. Tests that check what a later print logged clear it first.
    QStringList logLines_;
    Log log_;
    // Removed with its contents when the fixture goes, so a file that is to be kept has to be
    // copied elsewhere.
    QTemporaryDir dir_;
};

// One report kind with what its PDF must and must not say. The name is also the test's suffix and
// the file name, so it keeps to ASCII letters.
struct KindCase {
    const char* name;
    SampleKind kind;
    QStringList texts; // in reading order
    // Searched for in the whole text of the PDF, so a text counts as present wherever it stands.
    QStringList absent;
};

class ReportKindsTest : public ReportBuilderTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ReportKindsTest, PrintsItsTextsInOrderOnOneRollPageAsLongAsItsContent) {
    const KindCase& k = GetParam();
    // Paper type 5 is the 78 mm roll, as the table of PaperTypesTest has it.
    SampleReport sample = MakeSampleReport(k.kind, 5);
    const Printed p = print(sample, QString::fromLatin1(k.name));
    // Fatal, because the lines below read the first page and the log row, which a failed print may
    // not have left.
    ASSERT_TRUE(p.ok) << logLines_.join(u'\n').toStdString();
    EXPECT_EQ(p.printCalls, 1);
    ASSERT_EQ(p.pages.size(), 1u);

    const QString text = pdfText(p.path);
    expectInOrder(text, k.texts);
    for (const QString& a : k.absent)
        EXPECT_FALSE(text.contains(normalisedText(a))) << a.toStdString();

    EXPECT_EQ(report::test::pdfInfoField(p.path, QStringLiteral("Pages")), QLatin1String("1"));
    const QSizeF size = pdfPageSizeMm(p.path);
    EXPECT_NEAR(size.width(), 78, 0.2);
    // As long as what it holds: the credit line closes the page.
    const report::PlacedBand& last = p.pages.front().bands.back();
    EXPECT_EQ(last.name, QLatin1String("FooterBand1"));
    // A roll has no length of its own: the page ends one bottom margin below the footer. With a
    // footer ending at 120 mm and a margin of 5 mm the page has to be 125 mm long.
    EXPECT_NEAR(size.height(), last.rectMm.bottom() + sample.Profile.BottomMargin, 0.2);
    // The lowest edge of all the bands but the page footer. The footer must start at or below it,
    // or it would be printed over the content.
    double contentBottom = 0;
    for (const auto& band : p.pages.front().bands)
        if (band.type != report::BandType::PageFooter)
            contentBottom = std::max(contentBottom, band.rectMm.bottom());
    EXPECT_LE(contentBottom, last.rectMm.top() + kSlackMm);
    expectNothingClipped(p);

    // One log row per printed report.
    ASSERT_EQ(p.logRows.size(), 1);
    // 17 is the ac_PrintID from the fixture. ObjectID follows the FactorID of the inputs, as the
    // window title test shows with 77, and not a number printed on the ticket: the invoice shows
    // 3021 and is logged under 1042 like the other kinds.
    EXPECT_EQ(p.logRows[0].ActionTypeID, 17);
    EXPECT_EQ(p.logRows[0].ObjectID, 1042);
    EXPECT_EQ(p.logRows[0].TableID, 1);
}

// Texts without their colons: pdftotext puts a colon on either side of a Persian word.
const KindCase kKinds[] = {
    {"kitchen",
     SampleKind::Kitchen,
     {QStringLiteral("رستوران کسترل"), QStringLiteral("آشپزخانه"), QStringLiteral("1042"),
      QStringLiteral("بیرون بر"), QStringLiteral("شرح کالا"), QStringLiteral("چلو کباب کوبیده"),
      QStringLiteral("جوجه کباب"), QStringLiteral("کم نمک"), QStringLiteral("نوشابه خانواده"),
      QStringLiteral("توضیحات فاکتور"), QStringLiteral("بدون پیاز"),
      QStringLiteral("Version: 0.1.0"), QStringLiteral("نرم افزار رستوران کسترل")},
     {QStringLiteral("جمع کل"), QStringLiteral("مالیات")}},
    {"invoice",
     SampleKind::Invoice,
     {QStringLiteral("رستوران کسترل"), QStringLiteral("صورتحساب"), QStringLiteral("3021"),
      QStringLiteral("خیابان ولیعصر"), QStringLiteral("ارسال با پیک"), QStringLiteral("شرح کالا"),
      QStringLiteral("چلو کباب کوبیده"), QStringLiteral("کرایه"), QStringLiteral("سرویس"),
      QStringLiteral("تخفیف"), QStringLiteral("مالیات"), QStringLiteral("عوارض"),
      QStringLiteral("جمع کل"), QStringLiteral("مانده حساب"),
      QStringLiteral("هر که بامش بیش برفش بیشتر"), QStringLiteral("Version: 0.1.0")},
     {QStringLiteral("توضیحات فاکتور")}},
    {"message",
     SampleKind::Message,
     {QStringLiteral("رستوران کسترل"), QStringLiteral("منتقل کنید"),
      QStringLiteral("Version: 0.1.0"), QStringLiteral("نرم افزار رستوران کسترل")},
     {QStringLiteral("توضیحات فاکتور"), QStringLiteral("شرح کالا"), QStringLiteral("ساعت"),
      QStringLiteral("1403/01/01")}},
    {"amount",
     SampleKind::Amount,
     {QStringLiteral("رستوران کسترل"), QStringLiteral("1042"), QStringLiteral("1,245,000"),
      QStringLiteral("Version: 0.1.0")},
     {QStringLiteral("شرح کالا"), QStringLiteral("توضیحات فاکتور")}},
};

// The lambda names each case after its kind, so a failure reads .../kitchen instead of .../0.
// GoogleTest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, ReportKindsTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Scans the rendered image with zbarimg, so the bars are checked as a scanner would read them and
// not only as a control that is switched on. The tool has to be installed for the test to pass.
TEST_F(ReportBuilderTest, DeliveryInvoiceBarcodeScansToTheOrderNumber) {
    // Type 5 is a roll and type 2 a sheet, one for each of the two places the barcode can stand.
    for (std::uint8_t paper : {std::uint8_t(5), std::uint8_t(2)}) {
        SampleReport sample = MakeSampleReport(SampleKind::Invoice, paper);
        const Printed p = print(sample, QStringLiteral("barcode-%1").arg(paper), "png");
        ASSERT_TRUE(p.ok);
        // The order of the options counts: the first switches off all symbologies and the second
        // turns Code 128 back on, so nothing else in the picture can be taken for a barcode.
        const auto scan = runTool(QStringLiteral("zbarimg"),
                                  {QStringLiteral("--quiet"), QStringLiteral("-Sdisable"),
                                   QStringLiteral("-Scode128.enable"), p.path});
        ASSERT_TRUE(scan.started);
        // zbarimg writes one line per symbol, with its type in front. Comparing the whole output
        // also shows that the ticket carries a single barcode.
        EXPECT_EQ(scan.out.trimmed(), QLatin1String("CODE-128:1042")) << int(paper);
        // Roll paper under the totals, sheets in the head.
        EXPECT_EQ(p.enabled.at(QStringLiteral("QRPMemo_Barcode_Role")), paper >= 4);
        // The two controls exclude each other: type 5 has the first on and this one off, type 2
        // the reverse.
        EXPECT_EQ(p.enabled.at(QStringLiteral("QRPMemo_Barcode")), paper < 4);
    }
}

TEST_F(ReportBuilderTest, OnlyDeliveryOrdersGetABarcode) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    // The sample invoice is a delivery order and would get its bars on this paper. Changing the
    // style is the one difference, so it alone has to switch both controls off.
    sample.Inputs.FactorDetails.FCT_Style = 1;
    const Printed p = print(sample, QStringLiteral("dine-in"));
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.enabled.at(QStringLiteral("QRPMemo_Barcode_Role")));
    EXPECT_FALSE(p.enabled.at(QStringLiteral("QRPMemo_Barcode")));
}

// A receipt of a split delivery invoice on a sheet has no sub-heading above its number for the
// bars to ride beside; the whole invoice carries them. No log line may read as if a barcode were
// lost, and a title without its report title is quoted without the blank before " شماره: ".
TEST_F(ReportBuilderTest, AReceiptOnASheetHasNoBarcodeAndSaysNothingOfIt) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 2);
    // Turns the whole invoice into a receipt. The delivery order itself stays as it was, so the
    // missing barcode comes from the kind of copy.
    sample.Inputs.IsCustomerCopy = false;
    sample.Inputs.HeaderTitle = QStringLiteral("نوشیدنی");
    sample.Inputs.ReportTitle.clear();
    const Printed p = print(sample, QStringLiteral("receipt"));
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.enabled.at(QStringLiteral("QRPMemo_Barcode")));
    EXPECT_FALSE(logLines_.join(u'\n').contains(QStringLiteral("barcode")))
        << logLines_.join(u'\n').toStdString();

    // Drops the lines of the successful print, so the next check sees the failed one alone.
    logLines_.clear();
    const Printed failed = print(sample, QStringLiteral("receipt-failed"), "pdf", true);
    EXPECT_FALSE(failed.ok);
    // The quotation mark directly before the caption shows that no blank was left where the report
    // title would have stood.
    EXPECT_TRUE(logLines_.join(u'\n').contains(QStringLiteral("Report \"شماره: 1042\"")))
        << logLines_.join(u'\n').toStdString();
}

// A character no installed face holds (an emoji without its font; here a private-use one that
// no font has) is left out of the ticket: the log says which, once per request, not per ticket.
TEST_F(ReportBuilderTest, CharactersNoFontCanDrawAreLoggedOncePerRequest) {
    // The code point lies beyond U+FFFF and takes two UTF-16 units in a QString, so it is made
    // from UCS-4; a single QChar could not hold it.
    const QString nowhere = QString::fromUcs4(U"\U0010FFFD");
    SampleReport sample = MakeSampleReport(SampleKind::Message, 5);
    sample.Inputs.NoteText = QStringLiteral("میز پنج ") + nowhere + QStringLiteral(" آماده است");
    // The fixture's print would make a new builder for each ticket. What was already said in a
    // request is remembered from ticket to ticket, so all of them have to go through one builder.
    SampleReportServices services(sample.Profile);
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          [](report::Report&, int, QString*) { return true; });
    ApplySample(state_, sample);
    for (int ticket = 0; ticket < 3; ++ticket)
        ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    const QString said =
        QStringLiteral("no font here can draw %1 U+10FFFD; left out of the ticket").arg(nowhere);
    // Three tickets with the same character give one line.
    EXPECT_EQ(logLines_.filter(said).size(), 1) << logLines_.join(u'\n').toStdString();
    // Starts a new request, which may say the same thing again. The log is not cleared in between,
    // so the count goes from 1 to 2.
    builder.BeginRequest();
    ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    EXPECT_EQ(logLines_.filter(said).size(), 2) << logLines_.join(u'\n').toStdString();
    // Persian, digits and Latin are drawn: nothing to say.
    EXPECT_TRUE(
        print::UndrawableCharacters({QStringLiteral("کباب کوبیده ۲ عدد - Cola 330ml")}).isEmpty());
}

// Every text the pages hold, one control a line.
QString placedText(const std::vector<report::LaidOutPage>& pages) {
    // The line break after each text keeps the end of one control and the start of the next from
    // forming a match that is on neither.
    QString all;
    for (const auto& page : pages)
        for (const auto& band : page.bands)
            for (const auto& control : band.controls)
                all += control.text + QLatin1Char('\n');
    return all;
}

// Such characters are left out of what is laid out (a raster would draw them as boxes), from
// the rows as from the inputs; what a request says is what its own tickets held, not what an
// earlier request left in the process-wide comments.
TEST_F(ReportBuilderTest, CharactersNoFontCanDrawAreLeftOutAndSaidForTheirOwnRequest) {
    // Two different characters, so the test can tell what came from where: the first stands in the
    // note and the comment, the second in the item name, which comes from the rows alone.
    const QString nowhere = QString::fromUcs4(U"\U0010FFFD");
    const QString alsoNowhere = QString::fromUcs4(U"\U0010FFFC");
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 0);
    sample.Rows.addRow({QStringLiteral("کباب ") + alsoNowhere, QStringLiteral("1"),
                        QStringLiteral("جدید"), QStringLiteral("بدون ") + nowhere});
    // The comment is given both in the row and in this list, because ApplySample hands the list to
    // the shared state and the ticket may draw on either.
    sample.LineComments = {QStringLiteral("بدون ") + nowhere};
    sample.Inputs.NoteText = QStringLiteral("میز پنج ") + nowhere;
    SampleReportServices services(sample.Profile);
    QString placed;
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          [](report::Report&, int, QString*) { return true; });
    builder.setFormObserver(
        [&](const TRep_Form& form, bool) { placed = placedText(form.Quickrep1.pages()); });
    ApplySample(state_, sample);
    // Without a request begun here and again below, the second ticket would be judged together
    // with the first.
    builder.BeginRequest();
    ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    EXPECT_TRUE(placed.contains(QStringLiteral("میز پنج"))) << placed.toStdString();
    EXPECT_TRUE(placed.contains(QStringLiteral("کباب"))) << placed.toStdString();
    // The readable words around the characters were found above, so the characters are gone while
    // the texts they stood in are still there.
    EXPECT_FALSE(placed.contains(nowhere)) << placed.toStdString();
    EXPECT_FALSE(placed.contains(alsoNowhere)) << placed.toStdString();
    const QStringList said = logLines_.filter(QStringLiteral("no font here can draw"));
    // One line for the ticket names both characters, whichever field they came from.
    ASSERT_EQ(said.size(), 1) << logLines_.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("U+10FFFD")));
    EXPECT_TRUE(said[0].contains(QStringLiteral("U+10FFFC")));

    // The next request's ticket holds neither; the comments of the last one are still there.
    logLines_.clear();
    // ApplySample is not called for this sample. It would replace the comments left in state_, and
    // those leftovers are what this ticket has to keep quiet about.
    SampleReport plain = MakeSampleReport(SampleKind::Kitchen, 5);
    builder.BeginRequest();
    ASSERT_TRUE(builder.PrintReport(plain.Inputs, &plain.Rows, true));
    EXPECT_TRUE(logLines_.filter(QStringLiteral("no font here can draw")).isEmpty())
        << logLines_.join(u'\n').toStdString();
}

// A name or comment far longer than a ticket holds is cut to what it holds, said once per
// request and text, and the ticket is laid out (a 1.3 MB comment without a blank kept the
// layout busy for 91 s).
TEST_F(ReportBuilderTest, TextsLongerThanATicketHoldsAreCutAndSaidOnce) {
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5, 0);
    // Without a blank there is no place to wrap the text between words, which makes it the hardest
    // case for the layout.
    const QString comment(1300000, QLatin1Char('x'));
    const QString name(100000, QChar(0x0628));
    sample.Rows.addRow({name, QStringLiteral("1"), QStringLiteral("جدید"), comment});
    // Repeats the comment of the first row, so it turns up twice on each ticket and must still be
    // reported once.
    sample.Rows.addRow(
        {QStringLiteral("دوغ"), QStringLiteral("2"), QStringLiteral("جدید"), comment});
    sample.LineComments = {comment, comment};
    sample.Inputs.AddressText = QString(50000, QLatin1Char('y'));
    SampleReportServices services(sample.Profile);
    // Collects the texts of both tickets, so the length check below covers the second as well as
    // the first.
    QStringList placed;
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          [](report::Report&, int, QString*) { return true; });
    builder.setFormObserver([&](const TRep_Form& form, bool) {
        for (const auto& page : form.Quickrep1.pages())
            for (const auto& band : page.bands)
                for (const auto& control : band.controls)
                    placed.append(control.text);
    });
    ApplySample(state_, sample);
    builder.BeginRequest();
    // Both tickets belong to the request begun above, so the second one adds no further lines
    // about the same texts.
    for (int ticket = 0; ticket < 2; ++ticket)
        ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    for (const QString& line :
         {QStringLiteral("FCI_Comment has 1300000 characters; the ticket prints the first 2000"),
          QStringLiteral("CMD_Name has 100000 characters; the ticket prints the first 2000"),
          QStringLiteral("the address has 50000 characters; the ticket prints the first 2000")})
        EXPECT_EQ(logLines_.filter(line).size(), 1) << logLines_.join(u'\n').toStdString();
    qsizetype longest = 0;
    for (const QString& text : placed)
        longest = std::max(longest, text.size());
    // Equality and not just an upper limit: a cut that took off more than needed would fail here
    // as well.
    EXPECT_EQ(longest, 2000);
    // The list is searched for a whole entry, so one control has to hold exactly 2000 letters with
    // nothing added to mark the cut.
    EXPECT_TRUE(placed.contains(QString(2000, QLatin1Char('x'))));
}

TEST_F(ReportBuilderTest, TotalsBoxStacksItsRowsWithPercentagesInTheShortestForm) {
    // A comma as decimal mark shows that the rates follow the regional settings. 9 must come out
    // as 9% without decimals, and 0.5 as 0,5%.
    FixedRegionalSettings comma(u'/', u',');
    regional_ = comma;
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    ApplySample(state_, sample);
    // Set after ApplySample, so the sample's own rates cannot replace these.
    state_.TaxPercent = 9;
    state_.TollPercent = 0.5;
    SampleReportServices services(sample.Profile);
    QString taxCaption;
    QString tollCaption;
    std::vector<double> tops;
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          [](report::Report&, int, QString*) { return true; });
    builder.setFormObserver([&](const TRep_Form& f, bool) {
        taxCaption = f.QRPLabel50->text();
        tollCaption = f.QRPLabel52->text();
        // Listed in the order the rows stand on the ticket, which is not the order of their
        // numbers: 50 and 52 come between 40 and 42. The check on tops below depends on this
        // order.
        for (report::Label* l : {f.QRPLabel36, f.QRPLabel38, f.QRPLabel40, f.QRPLabel50,
                                 f.QRPLabel52, f.QRPLabel42, f.QRPLabel44}) {
            EXPECT_TRUE(l->enabled()) << l->name().toStdString();
            tops.push_back(l->top());
            // Captions end at the box's right edge, 38 - 0.7.
            EXPECT_NEAR(l->right(), 37.3, 1e-6) << l->name().toStdString();
        }
        EXPECT_TRUE(f.QRPShape3->enabled());
        // The shape stands 1 mm above the row of QRPLabel42, so it has to move with that row when
        // rows above it come or go.
        EXPECT_NEAR(f.QRPShape3->top(), f.QRPLabel42->top() - 1, 1e-9);
        // The box ends level with the bottom of its last row: the top of that row plus the height
        // of a label.
        EXPECT_NEAR(f.QRShape_Sum->height(), f.QRPLabel44->top() + f.QRPLabel45->height(), 1e-9);
    });
    ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    EXPECT_EQ(taxCaption, QStringLiteral("9% مالیات:"));
    EXPECT_EQ(tollCaption, QStringLiteral("0,5% عوارض:"));
    // Seven labels, seen once. If the observer were not called, the list would be empty and the
    // loop below would pass without comparing anything.
    ASSERT_EQ(tops.size(), 7u);
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_GT(tops[i], tops[i - 1]);
}

// What kestrelctl previews: the rate in each caption is the one its amount was worked out at.
TEST_F(ReportBuilderTest, SampleInvoiceNamesTheRatesOfItsTaxAndTollAmounts) {
    for (std::uint8_t paper : {std::uint8_t(4), std::uint8_t(5), std::uint8_t(2)}) {
        SCOPED_TRACE(int(paper));
        SampleReport sample = MakeSampleReport(SampleKind::Invoice, paper);
        double subtotal = 0;
        for (sample.Rows.first(); !sample.Rows.eof(); sample.Rows.next())
            subtotal += sample.Rows.fieldText(QStringLiteral("FCI_Total")).remove(u',').toDouble();
        const Printed p = print(sample, QStringLiteral("rates-%1").arg(paper));
        ASSERT_TRUE(p.ok);
        // The summary follows the last row, so on a sheet that needs more than one page it is
        // found on the last.
        const report::PlacedBand* summary = p.pages.back().band(QStringLiteral("SummaryBand1"));
        ASSERT_NE(summary, nullptr);
        // Takes the number before the percent sign at the start of a caption: a caption beginning
        // with "9% " gives 9. The decimal mark is a point here, as the fixture's regional settings
        // have it.
        static const QRegularExpression rate(QStringLiteral("^([0-9.]+)% "));
        for (const auto& [caption, value] :
             {std::pair{"QRPLabel50", "QRPLabel51"}, std::pair{"QRPLabel52", "QRPLabel53"}}) {
            const report::PlacedControl* c = summary->control(QString::fromLatin1(caption));
            const report::PlacedControl* v = summary->control(QString::fromLatin1(value));
            ASSERT_TRUE(c && v) << caption;
            const QRegularExpressionMatch m = rate.match(c->text);
            ASSERT_TRUE(m.hasMatch()) << c->text.toStdString();
            const double amount = QString(v->text).remove(u',').toDouble();
            // Half a unit leaves room for amounts rounded to whole units. With a subtotal of
            // 1,000,000 and a rate of 9, the amount may lie between 89,999.5 and 90,000.5.
            EXPECT_NEAR(amount, subtotal * m.captured(1).toDouble() / 100, 0.5)
                << c->text.toStdString() << " beside " << v->text.toStdString();
        }
    }
}

// A paper type with the page size in millimetres that it must give.
struct PaperCase {
    std::uint8_t type;
    double width;
    double length; // 0: a roll, as long as its content
};

class PaperTypesTest : public ReportBuilderTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperTypesTest, PageSizeMarginsAndNothingCut) {
    const PaperCase& c = GetParam();
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, c.type);
    // The left and right margins differ, so a layout that mixed them up would show in the first
    // band's position.
    sample.Profile.LeftMargin = 3;
    sample.Profile.RightMargin = 4;
    // Sheets get a top margin of 6 mm and rolls none; the first band has to start exactly there.
    sample.Profile.TopMargin = c.length > 0 ? 6 : 0;
    const Printed p = print(sample, QStringLiteral("paper-%1").arg(c.type));
    ASSERT_TRUE(p.ok) << logLines_.join(u'\n').toStdString();
    const QSizeF size = pdfPageSizeMm(p.path);
    EXPECT_NEAR(size.width(), c.width, 0.3);
    // The length of a roll depends on its content and is checked in ReportKindsTest.
    if (c.length > 0) {
        EXPECT_NEAR(size.height(), c.length, 0.3);
    }
    const report::PlacedBand& first = p.pages.front().bands.front();
    EXPECT_NEAR(first.rectMm.left(), 3, 1e-3);
    // The band takes what the margins of 3 and 4 mm leave: 71 mm on a roll of 78.
    EXPECT_NEAR(first.rectMm.width(), c.width - 7, 1e-3);
    EXPECT_NEAR(first.rectMm.top(), sample.Profile.TopMargin, 1e-3);
    expectNothingClipped(p);
    // Date and time captions are left out on 56 mm paper only.
    EXPECT_EQ(p.enabled.at(QStringLiteral("QRPLabel19")), c.type != 4);
    // The date itself is printed on all of these papers, also where its caption is left out.
    EXPECT_TRUE(pdfText(p.path).contains(QStringLiteral("1403/01/01")));
}

// Types 0 and 1 are one sheet upright and turned, and so are 2 and 3. Types 4, 5 and 7 are rolls,
// the last two of the same width.
INSTANTIATE_TEST_SUITE_P(Papers, PaperTypesTest,
                         ::testing::Values(PaperCase{0, 210, 297}, PaperCase{1, 297, 210},
                                           PaperCase{2, 148, 210}, PaperCase{3, 210, 148},
                                           PaperCase{4, 56, 0}, PaperCase{5, 78, 0},
                                           PaperCase{7, 78, 0}),
                         [](const auto& info) { return std::to_string(info.param.type); });

TEST_F(ReportBuilderTest, SixColumnsFitA56MillimetreRoll) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 4);
    PrintReportInputs& in = sample.Inputs;
    // Fields, captions, weights and alignments belong together by position, so a column added or
    // removed here has to be changed in all four lists and in ColumnCount.
    in.ColumnFields = {QStringLiteral("CMD_Name"),       QStringLiteral("FCI_Count"),
                       QStringLiteral("FCI_Price"),      QStringLiteral("FCI_TaxAmount"),
                       QStringLiteral("FCI_TollAmount"), QStringLiteral("FCI_Total")};
    in.ColumnCaptions = {QStringLiteral("شرح"),    QStringLiteral("تعداد"), QStringLiteral("فی"),
                         QStringLiteral("مالیات"), QStringLiteral("عوارض"), QStringLiteral("مبلغ")};
    in.ColumnCount = 6;
    // The weights must not add up to 0; BadColumnsTest shows that PrintReport refuses such a
    // report.
    sample.ColumnWeights = {3, 1, 1.5, 1.5, 1.5, 2};
    sample.ColumnAlign = {1, 2, 2, 2, 2, 2};
    // The sample's own rows have other fields, so the table is made anew from the six column
    // fields and the values below follow their order.
    sample.Rows = report::TableDataSource(in.ColumnFields);
    for (int i = 0; i < 3; ++i)
        sample.Rows.addRow({QStringLiteral("چلو کباب کوبیده"), QStringLiteral("2"),
                            QStringLiteral("950,000"), QStringLiteral("85,500"),
                            QStringLiteral("9,500"), QStringLiteral("1,900,000")});
    // Without the row numbers the first column takes the most room there is.
    for (bool rowNumbers : {true, false}) {
        // Both settings are tried because the row numbers take room from the columns, which moves
        // and resizes the cells.
        state_.ShowRowNumColumn = rowNumbers;
        const Printed p = print(sample, QStringLiteral("narrow-%1").arg(rowNumbers));
        ASSERT_TRUE(p.ok);
        for (int i = 1; i <= 6; ++i) {
            const QRectF cell = p.geometry.at(QStringLiteral("QRPDBText%1").arg(i));
            EXPECT_GE(cell.left(), -1e-9) << i;
            // The cells are measured within their band, so 0 and 52 are the edges they must keep
            // to on this paper.
            EXPECT_LE(cell.right(), 52 + 1e-9) << i;
        }
        expectNothingClipped(p);
    }
}

// The description in the log is the title, followed by the number with its caption if there is
// one. A number of blanks counts as none, so neither the caption nor a trailing blank may be left
// behind.
TEST_F(ReportBuilderTest, WindowTitleIsTheLogDescription) {
    struct Case {
        QString title;
        QString number;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("صورتحساب"), QStringLiteral("  "), QStringLiteral("صورتحساب")},
        {QStringLiteral("صورتحساب"), QString(), QStringLiteral("صورتحساب")},
        {QStringLiteral("آشپزخانه"), QStringLiteral("1042"),
         QStringLiteral("آشپزخانه شماره: 1042")},
    };
    for (const Case& c : cases) {
        SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5);
        sample.Inputs.ReportTitle = c.title;
        sample.Inputs.NumberText = c.number;
        sample.Inputs.FactorID = 77;
        const Printed p = print(sample, QStringLiteral("title"));
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.logRows.size(), 1);
        EXPECT_EQ(p.logRows[0].Description, c.expected);
        EXPECT_EQ(p.logRows[0].ActionTypeID, 17);
        EXPECT_EQ(p.logRows[0].FormID, 1);
        // Taken from the FactorID set above and not from the printed number, which is blank in two
        // of the cases.
        EXPECT_EQ(p.logRows[0].ObjectID, 77);
        EXPECT_EQ(p.logRows[0].TableID, 1);
    }
}

// The dialog and the log share the work: the operator is told that the printer failed, while the
// reason the print step gave goes to the log. A report that did not print must not be recorded as
// printed.
TEST_F(ReportBuilderTest, PrinterErrorShowsThePrinterDialogAndWritesNoLogRow) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    const Printed p = print(sample, QStringLiteral("fails"), "pdf", true);
    EXPECT_FALSE(p.ok);
    // The step was reached once and not tried again after its failure.
    EXPECT_EQ(p.printCalls, 1);
    ASSERT_EQ(op_.Msgs.size(), 1u);
    EXPECT_EQ(op_.Msgs[0].Text, QStringLiteral("چاپگر "));
    EXPECT_EQ(op_.Msgs[0].Kind, MsgKind::Error);
    EXPECT_EQ(op_.Msgs[0].Buttons, MsgButtons::Ok);
    EXPECT_EQ(op_.Msgs[0].Layout, MsgLayout::CentredRightToLeft);
    EXPECT_TRUE(p.logRows.isEmpty());
    EXPECT_TRUE(logLines_.join(u'\n').contains(QStringLiteral("out of paper")));
}

// One way to break the columns of a good sample, with a part of the log line that has to name the
// reason.
struct BadColumns {
    const char* name;
    std::function<void(SampleReport&)> spoil;
    const char* logged;
};

class BadColumnsTest : public ReportBuilderTest,
                       public ::testing::WithParamInterface<BadColumns> {};

// Unlike a printer error, a fault in the columns is found before the print step is reached. So the
// step is not called, no dialog appears and the log is the one place that says why.
TEST_P(BadColumnsTest, FailsWithAReasonAndPrintsNothing) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    GetParam().spoil(sample);
    const Printed p = print(sample, QStringLiteral("bad"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printCalls, 0);
    EXPECT_TRUE(op_.Msgs.empty());
    EXPECT_TRUE(p.logRows.isEmpty());
    EXPECT_TRUE(logLines_.join(u'\n').contains(QLatin1String(GetParam().logged)))
        << logLines_.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Columns, BadColumnsTest,
    ::testing::Values(BadColumns{"WeightsSumToZero", [](SampleReport& s) { s.ColumnWeights = {}; },
                                 "weights sum to 0"},
                      BadColumns{"ThirteenColumns",
                                 [](SampleReport& s) {
                                     // The count goes up together with the lists. With 13 columns
                                     // but 4 fields the report would also break the rule of the
                                     // last case, and it would not be clear which check refused
                                     // it.
                                     s.Inputs.ColumnCount = 13;
                                     // The sample invoice has 4 fields, so this adds 9 to reach
                                     // 13, each with a caption beside it.
                                     while (s.Inputs.ColumnFields.size() < 13) {
                                         s.Inputs.ColumnFields.append(QStringLiteral("FCI_Count"));
                                         s.Inputs.ColumnCaptions.append(QStringLiteral("x"));
                                     }
                                 },
                                 "above the 12 columns"},
                      BadColumns{"MoreColumnsThanFields",
                                 [](SampleReport& s) { s.Inputs.ColumnCount = 5; },
                                 "above the 4 column fields"}),
    [](const auto& info) { return std::string(info.param.name); });

// A number that cannot become a barcode costs the ticket its bars and nothing else: the totals
// still print and the log names the number.
TEST_F(ReportBuilderTest, OrderNumberWithALetterPrintsWithoutTheBarcode) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    sample.Inputs.FactorDetails.FCT_No = QStringLiteral("10A2");
    const Printed p = print(sample, QStringLiteral("letter"));
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.enabled.at(QStringLiteral("QRPMemo_Barcode_Role")));
    EXPECT_TRUE(pdfText(p.path).contains(normalisedText(QStringLiteral("جمع کل:"))));
    EXPECT_TRUE(logLines_.join(u'\n').contains(QStringLiteral("10A2")));
}

TEST_F(ReportBuilderTest, MissingLogoPrintsTheHeadingAtTheTop) {
    state_.ShowCompanyImg = true;
    // The folder belongs to this fixture and nothing writes this file to it, so the path is sure
    // to lead nowhere.
    state_.CompanyImgPath = dir_.filePath(QStringLiteral("no-such-logo.png"));
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    const Printed p = print(sample, QStringLiteral("logo"));
    ASSERT_TRUE(p.ok);
    // The control is switched off as if no logo were wanted, and its room is given back: the
    // heading starts at 1 mm, where it would stand at 27.1 mm below a logo as high as the one in
    // the next test.
    EXPECT_FALSE(p.enabled.at(QStringLiteral("ImageLogo")));
    const QRectF heading = p.geometry.at(QStringLiteral("QRPLabel22"));
    EXPECT_DOUBLE_EQ(heading.top(), 1);
    EXPECT_NEAR(p.geometry.at(QStringLiteral("QRPLabel16")).top(), heading.bottom() + 1.3, 1e-9);
    EXPECT_TRUE(logLines_.join(u'\n').contains(QStringLiteral("no-such-logo.png")));
}

TEST_F(ReportBuilderTest, LogoStandsWhereTheSettingSays) {
    // Twice as wide as high. The positions checked below fit a picture of 50 by 25 mm that keeps
    // this shape.
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(Qt::black);
    const QString path = dir_.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(path));
    state_.ShowCompanyImg = true;
    state_.CompanyImgPath = path;
    // A 78 mm roll with 3 mm margins: 72 mm wide.
    const std::pair<std::uint8_t, double> positions[] = {{0, 11}, {1, 21}, {2, 1}};
    // In a band of 72 mm a picture 50 mm wide is centred at (72 - 50) / 2 = 11, stands 1 mm from
    // the right edge at 72 - 50 - 1 = 21, and 1 mm from the left edge at 1.
    for (const auto& [position, left] : positions) {
        state_.ImgPositionInFactor = position;
        SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
        sample.Profile.LeftMargin = 3;
        sample.Profile.RightMargin = 3;
        const Printed p = print(sample, QStringLiteral("logo-%1").arg(position));
        ASSERT_TRUE(p.ok);
        ASSERT_TRUE(p.enabled.at(QStringLiteral("ImageLogo")));
        const QRectF image = p.geometry.at(QStringLiteral("ImageLogo"));
        EXPECT_NEAR(image.left(), left, 1e-9) << int(position);
        // The heading follows below the picture: 0.8 mm above it, 25 mm for its height and a gap
        // of 1.3 mm make 27.1, whichever side the logo is on.
        EXPECT_NEAR(p.geometry.at(QStringLiteral("QRPLabel22")).top(), 0.8 + 25 + 1.3, 1e-9);
        expectNothingClipped(p);
    }
}

TEST_F(ReportBuilderTest, ClosedDataSetPrintsNoRows) {
    db::Connection connection;
    // The command is not executed and its connection is not opened, so it has no result to read
    // rows from.
    db::Command closed(connection, db::Command::Kind::StoredProc);
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    sample.Inputs.DataSet = &closed;
    ApplySample(state_, sample);
    SampleReportServices services(sample.Profile);
    // Stays at -1 if the observer is not called, so a report that was not laid out cannot pass for
    // one without rows.
    int rows = -1;
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          [](report::Report&, int, QString*) { return true; });
    builder.setFormObserver([&](const TRep_Form& f, bool) {
        rows = 0;
        for (const auto& band : f.Quickrep1.pages().front().bands)
            rows += band.name == QLatin1String("DetailBand1");
    });
    // Called without a row source, so the rows have to come from the DataSet of the inputs. A
    // closed one is no error: the report prints with its head and totals but without rows.
    EXPECT_TRUE(builder.PrintReport(sample.Inputs));
    EXPECT_EQ(state_.ReportRowCount, 0);
    EXPECT_EQ(rows, 0);
}

TEST_F(ReportBuilderTest, ProfileWithoutFontPrintsInTheDefaultFace) {
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5);
    // Both the text and the title font lose their name and size, so nothing usable is left in the
    // profile to fall back on.
    sample.Profile.FontName.clear();
    sample.Profile.Title_FontName.clear();
    sample.Profile.FontSize = 0;
    sample.Profile.TitleFontSize = 0;
    const Printed p = print(sample, QStringLiteral("no-font"));
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(logLines_.join(u'\n').contains(QStringLiteral("no usable font")));
    // Rows as high as the default size makes them, and the texts readable.
    EXPECT_NEAR(p.bandHeights.at(QStringLiteral("DetailBand1")),
                ReportBuilder::DefaultFontSize * 0.95, 1e-9);
    expectInOrder(pdfText(p.path), {QStringLiteral("آشپزخانه"), QStringLiteral("چلو کباب کوبیده")});
    expectNothingClipped(p);
}

TEST_F(ReportBuilderTest, CommentRowsFollowTheCommentColumnWhereverItIs) {
    // Invoices print comment rows only with this set; the kitchen copy is run under the same
    // setting.
    state_.PrintCommentRowsInCustomerFactor = true;
    struct Case {
        const char* name;
        QStringList fields;
        bool kitchen;
    };
    // An invoice without the price column, and a kitchen copy in the invoice layout with no
    // comment entry at all.
    const Case cases[] = {
        {"no-price",
         {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"), QStringLiteral("FCI_Total"),
          QStringLiteral("FCI_Comment")},
         false},
        {"kitchen-copy",
         {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"), QStringLiteral("FCI_Price"),
          QStringLiteral("FCI_Total")},
         true},
    };
    for (const Case& c : cases) {
        SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5, 3);
        sample.Inputs.IsKitchen = c.kitchen;
        sample.Inputs.ColumnFields = c.fields;
        sample.Inputs.ColumnCaptions = {QStringLiteral("شرح"), QStringLiteral("تعداد"),
                                        QStringLiteral("مبلغ"), QString()};
        // The rows hold all five fields in both cases, while ColumnFields picks the ones that
        // become columns. That is how the kitchen copy has comments in its data without a column
        // for them.
        sample.Rows = report::TableDataSource(
            {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"), QStringLiteral("FCI_Price"),
             QStringLiteral("FCI_Total"), QStringLiteral("FCI_Comment")});
        // Filled again below, one entry for each row, with an empty one where a row has no
        // comment, so that positions in the list and in the rows agree.
        sample.LineComments.clear();
        for (int i = 0; i < 3; ++i) {
            const QString comment = i == 1 ? QStringLiteral("بدون گوجه") : QString();
            sample.Rows.addRow({QStringLiteral("کباب برگ"), QStringLiteral("1"),
                                QStringLiteral("900,000"), QStringLiteral("900,000"), comment});
            sample.LineComments.append(comment);
        }
        const Printed p = print(sample, QString::fromLatin1(c.name));
        ASSERT_TRUE(p.ok) << c.name;
        int commentRows = 0;
        for (const auto& band : p.pages.front().bands)
            if (band.name == QLatin1String("ChildBand1")) {
                ++commentRows;
                // Records are counted from 1, so the row added at i == 1 is record 2. A comment
                // row under another record would be a comment on the wrong item.
                EXPECT_EQ(band.recordNo, 2);
            }
        EXPECT_EQ(commentRows, 1) << c.name;
        expectInOrder(pdfText(p.path), {QStringLiteral("کباب برگ"), QStringLiteral("بدون گوجه")});
    }
}

struct MessageCase {
    std::uint8_t paper;
    int fontSize;
    int titleFontSize;
};

class MessageTicketTest : public ReportBuilderTest,
                          public ::testing::WithParamInterface<MessageCase> {};

// A waiter's message as the kitchen print operations hand it over: the PDF reads as the
// heading, the message's words whole and in order, the version line and the credit line;
// none of the head texts standing below the heading's band comes out as hidden text.
TEST_P(MessageTicketTest, ReadsAsTheHeadingAndTheMessageAlone) {
    // The sample is turned into a bare message: no columns, no number, no date or time. What is
    // left to print is the heading, the note and the closing lines.
    const MessageCase& m = GetParam();
    SampleReport sample = MakeSampleReport(SampleKind::Message, m.paper);
    sample.Profile.FontSize = m.fontSize;
    sample.Profile.TitleFontSize = m.titleFontSize;
    PrintReportInputs& in = sample.Inputs;
    in.ReportKind = ReportKind::Message;
    in.IsKitchen = false;
    in.IsCustomerCopy = false;
    in.ShowLines = false;
    in.ColumnCount = 0;
    in.HeaderTitle = QStringLiteral("ارسال پیام");
    // Set to a text that must not be printed; it is among the hidden texts looked for below.
    in.ReportTitle = QStringLiteral("آشپزخانه گرم");
    in.NoteText = QStringLiteral("مشتری عجله دارد لطفا کباب میز دوازده را زودتر بفرستید");
    in.FactorID = 0;
    in.NumberText.clear();
    in.DateText.clear();
    in.TimeText.clear();
    in.PDA_Title.clear();
    const Printed p =
        print(sample,
              QStringLiteral("message-%1-%2-%3").arg(m.paper).arg(m.fontSize).arg(m.titleFontSize));
    ASSERT_TRUE(p.ok) << logLines_.join(u'\n').toStdString();
    const QString text = pdfText(p.path);

    // Everything above the version line is the heading and the message, word for word.
    const qsizetype version = text.indexOf(QStringLiteral("Version: 0.1.0"));
    ASSERT_GE(version, 0) << text.toStdString();
    EXPECT_EQ(text.indexOf(QStringLiteral("Version:"), version + 1), -1) << text.toStdString();
    // Cuts at the line break before the version line, so other text on that line is not counted
    // with the message.
    const QString above = text.left(text.lastIndexOf(u'\n', version));
    // Splitting at any white space makes a message wrapped over several lines equal to the same
    // message on one line, while a word broken in two would still show as a difference.
    const QStringList words =
        above.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    EXPECT_EQ(words.join(u' '), in.HeaderTitle + u' ' + in.NoteText) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("نرم افزار رستوران کسترل"))) << text.toStdString();
    // The solar date and the captions of the head, the print line's name.
    for (const QString& hidden :
         {QStringLiteral("1403/01/01"), QStringLiteral("شماره"), QStringLiteral("تاریخ"),
          QStringLiteral("ساعت"), QStringLiteral("کاربر صندوق"), QStringLiteral("سفارش"),
          in.ReportTitle})
        EXPECT_FALSE(text.contains(normalisedText(hidden))) << hidden.toStdString() << "\n"
                                                            << text.toStdString();
    // Nothing of the head but the heading, its bar and its rule is laid out.
    for (const report::PlacedBand& band : p.pages.front().bands) {
        // The other bands carry the note and the closing lines, which were checked through the
        // PDF's text.
        if (band.name != QLatin1String("HeaderBand1"))
            continue;
        QStringList names;
        for (const report::PlacedControl& c : band.controls)
            names.append(c.name);
        // Sorted because the expected list is in alphabetical order, so the order in which the
        // controls were placed does not matter.
        names.sort();
        EXPECT_EQ(names.join(u' ').toStdString(), "LineBottomTitle QRPLabel22 QRShape_Title");
    }
}

INSTANTIATE_TEST_SUITE_P(PapersAndSizes, MessageTicketTest,
                         ::testing::Values(MessageCase{5, 9, 12}, MessageCase{5, 7, 16},
                                           MessageCase{4, 10, 12}, MessageCase{2, 9, 14},
                                           MessageCase{0, 8, 11}),
                         [](const auto& info) {
                             // Paper type and both font sizes go into the name, since type 5 comes
                             // twice and the names have to differ: paper5_size9_title12 and
                             // paper5_size7_title16.
                             return "paper" + std::to_string(info.param.paper) + "_size" +
                                    std::to_string(info.param.fontSize) + "_title" +
                                    std::to_string(info.param.titleFontSize);
                         });

// Renders of every kind for a person to look at; nothing is compared with them.
TEST_F(ReportBuilderTest, WritesCanonicalRendersToLookAt) {
    // Placed in the build folder, because the fixture's temporary folder is gone as soon as the
    // test ends.
    const QString folder = QStringLiteral(KESTREL_BINARY_DIR) + QStringLiteral("/test-output");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : SampleKindNames()) {
        SampleReport sample = MakeSampleReport(*SampleKindByName(name), 5);
        const Printed p = print(sample, QStringLiteral("report-") + name, "png");
        ASSERT_TRUE(p.ok);
        const QString target = folder + QStringLiteral("/report-") + name + QStringLiteral(".png");
        // QFile::copy does not overwrite, so the picture of an earlier run has to go first. On the
        // first run there is nothing to remove, which is why the result is not checked.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(p.path, target));
    }
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

// Goes through the real print step with a printer that writes files, first to success and then
// through two different faults, all with the same builder.
TEST_F(ReportBuilderTest, PrintsOnAFilePrinterOfTheSnapshot) {
    platform::PrinterSnapshot snapshot;
    platform::InstalledPrinter file;
    file.name = QStringLiteral("Kitchen");
    file.kind = platform::InstalledPrinter::Kind::File;
    file.format = platform::InstalledPrinter::Format::Pdf;
    file.directory = dir_.filePath(QStringLiteral("kitchen"));
    snapshot.entries = {file};
    print::PrinterOutput output(clock_);
    SampleReport sample = MakeSampleReport(SampleKind::Kitchen, 5);
    ApplySample(state_, sample);
    SampleReportServices services(sample.Profile);
    // The step has to see the folder that is changed in the snapshot further down, so the snapshot
    // and the output must both stay alive as long as the builder is used.
    ReportBuilder builder(state_, services, op_, clock_, regional_, log_,
                          print::PrintOnSnapshot(output, snapshot));
    sample.Inputs.TicketName = QStringLiteral("kitchen_order-42");
    ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    ASSERT_EQ(output.lastFiles().size(), 1);
    // The name is made of the fixed clock's date and time, the ticket's name and a number. The
    // folder was not created by the test, so the output has to make it.
    EXPECT_EQ(output.lastFiles()[0],
              file.directory + QStringLiteral("/2024-03-20_141500_kitchen_order-42_1.pdf"));
    EXPECT_TRUE(
        pdfText(output.lastFiles()[0]).contains(normalisedText(QStringLiteral("آشپزخانه"))));

    // An index the snapshot lacks is a printer fault.
    sample.Inputs.PrinterIndex = 1;
    EXPECT_FALSE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    ASSERT_EQ(op_.Msgs.size(), 1u);
    EXPECT_EQ(op_.Msgs[0].Text, QStringLiteral("چاپگر "));

    // The dialog says only "printer"; the log line beside it names the printer and the reason.
    QFile blocker(dir_.filePath(QStringLiteral("not-a-folder")));
    // Opening for writing creates an empty file. A folder cannot be made below a file, which gives
    // a fault that does not depend on the rights of the user running the test.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    snapshot.entries[0].directory = blocker.fileName() + QStringLiteral("/kitchen");
    sample.Inputs.PrinterIndex = 0;
    logLines_.clear();
    EXPECT_FALSE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
    // The first message is still from the missing index, so this failure has added exactly one.
    EXPECT_EQ(op_.Msgs.size(), 2u);
    const QStringList failed = logLines_.filter(QStringLiteral("was not printed"));
    ASSERT_EQ(failed.size(), 1) << logLines_.join(u'\n').toStdString();
    // The last part is the system's own text for the error, which shows that the real cause gets
    // through to the log.
    EXPECT_TRUE(failed[0].contains(QStringLiteral("Printer \"Kitchen\": cannot create the folder "
                                                  "%1/kitchen: Not a directory")
                                       .arg(blocker.fileName())))
        << failed[0].toStdString();
}

} // namespace
} // namespace kestrel
