/*
 * Prints small Persian reports through the PDF, PNG and QPrinter targets and judges them by what
 * comes out. PDF text, page size, title and fonts are read back from the file, PNG pages are
 * compared pixel by pixel, and barcodes are scanned by zbarimg. Most cases take the fixture's
 * ready-made ticket, change one thing, print it and then inspect the output or lastError(). The
 * number-run and barcode cases build their own reports, because they need a layout with nothing
 * else on the page. The command-line tools that read the output must be installed, or the cases
 * that call them fail.
 */
#include "common/Clock.h"
#include "printer/PrinterTarget.h"
#include "report/Code128.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"
#include "report/TableDataSource.h"

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

#include <gtest/gtest.h>

namespace kestrel::report {
namespace {

using test::normalisedText;
using test::pdfInfoField;
using test::pdfPageSizeMm;
using test::pdfText;
using test::runTool;

const Font kText{QStringLiteral("Tahoma"), 10, FontStyleFlag::Bold, Qt::black};
const Font kTitle{QStringLiteral("B Titr"), 14, FontStyleFlag::Bold, Qt::black};

// A 78 mm ticket: heading, a memo, three rows with a row number and a count, a total.
class ReportOutput : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may change the page, bands or hooks
    // without affecting the others. The fixed clock keeps the run independent of the real date and
    // time.
    ReportOutput() : clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))), report(clock) {
        report.setTitle(QStringLiteral("Kestrel System"));
        report.page().setPaper(Paper::Custom);
        report.page().setWidth(78);
        report.page().setLength(120);
        // The two 2 mm side margins leave 78 - 2 - 2 = 74 mm of the paper, which is the width of
        // the title bar and the right edge of the row number field (66 + 8).
        report.page().setMargins(2, 0, 2, 0);
        report.page().frame().setAll(true);

        rows.setColumns({QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count")});
        // The values follow the order given to setColumns(): name first, then count. The row
        // number is not stored here; a SysData control in the detail band supplies it.
        rows.addRow({QStringLiteral("کباب"), QStringLiteral("2")});
        rows.addRow({QStringLiteral("نوشابه"), QStringLiteral("12")});
        rows.addRow({QStringLiteral("ماست"), QStringLiteral("1")});
        report.setDataSource(&rows);

        Band& head = report.addBand(QStringLiteral("HeaderBand1"), BandType::Title);
        head.setHeight(30);
        Shape& bar = head.addShape(QStringLiteral("QRShape_Title"));
        bar.setGeometry(0, 0, 74, 11);
        bar.setBrushColor(QColor(0xA4A0A0));
        bar.setPenWidthPx(0);
        Label& heading = head.addLabel(QStringLiteral("QRPLabel22"));
        heading.setGeometry(0, 1, 60, 10);
        heading.setFont(kTitle);
        heading.setRightToLeft(true);
        heading.setAlignment(Alignment::Center);
        heading.setAlignToBand(true);
        heading.setText(QStringLiteral("رستوران"));
        Memo& address = head.addMemo(QStringLiteral("QRPMemo_Address"));
        address.setGeometry(2, 14, 70, 6);
        address.setFont(kText);
        address.setRightToLeft(true);
        address.setAlignment(Alignment::Right);
        address.setAutoStretch(true);
        address.setLines({QStringLiteral("آدرس: خیابان آزادی پلاک 12")});

        Band& columns = report.addBand(QStringLiteral("TitleBand1"), BandType::ColumnHeader);
        columns.setHeight(6);
        columns.setColor(QColor(0xC0C0C0));
        columns.frame().setAll(true);
        Label& caption = columns.addLabel(QStringLiteral("QRPLabel1"));
        caption.setGeometry(30, 0, 40, 6);
        caption.setFont(kText);
        caption.setRightToLeft(true);
        caption.setAlignment(Alignment::Center);
        caption.setText(QStringLiteral("عنوان"));

        Band& detail = report.addBand(QStringLiteral("DetailBand1"), BandType::Detail);
        detail.setHeight(7);
        // The rows have no top rule: the bottom rule of the row above, or the full frame of the
        // column header for the first row, already closes that side.
        detail.frame().bottom = detail.frame().left = detail.frame().right = true;
        SysData& no = detail.addSysData(QStringLiteral("QRSysData1"));
        no.setGeometry(66, 0, 8, 7);
        no.setFont(kText);
        no.setAlignment(Alignment::Center);
        DataField& name = detail.addDataField(QStringLiteral("QRPDBText1"));
        // The name takes 30 to 65 mm and the count below takes 5 to 25 mm. The free strip between
        // 25 and 30 mm is where RowsPaintTheirBandColourAndTextInk samples the bare band colour,
        // so moving either field can break that test.
        name.setGeometry(30, 0, 35, 7);
        name.setDataSource(&rows);
        name.setColumn(QStringLiteral("CMD_Name"));
        name.setFont(kText);
        name.setRightToLeft(true);
        name.setAlignment(Alignment::Right);
        name.setAutoStretch(true);
        name.setWordWrap(true);
        DataField& count = detail.addDataField(QStringLiteral("QRPDBText2"));
        count.setGeometry(5, 0, 20, 7);
        count.setDataSource(&rows);
        count.setColumn(QStringLiteral("FCI_Count"));
        count.setFont(kText);
        count.setAlignment(Alignment::Center);
        Shape& separator = detail.addShape(QStringLiteral("QRPShape2"));
        separator.setShape(ShapeKind::VerticalLine);
        // The line stands in the 1 mm gap between the name, which ends at 65, and the row number,
        // which starts at 66. Its 40 mm is well over the band's 7 mm, so it does not fall short
        // when a stretched name makes the row taller.
        separator.setGeometry(65, 0, 1, 40);

        Band& summary = report.addBand(QStringLiteral("SummaryBand1"), BandType::Summary);
        summary.setHeight(10);
        Label& total = summary.addLabel(QStringLiteral("QRPLabel42"));
        total.setGeometry(40, 1, 34, 6);
        total.setFont(kTitle);
        total.setRightToLeft(true);
        total.setAlignment(Alignment::Right);
        total.setText(QStringLiteral("جمع کل: 125,000"));
    }

    // The order of these members matters: they are constructed from top to bottom, and report is
    // initialised from clock. The constructor body can pass &rows to the report because all the
    // members exist by then.
    FixedClock clock;
    Report report;
    TableDataSource rows;
    QTemporaryDir dir;
};

TEST_F(ReportOutput, PersianTicketToPdfReadsBackWholeAndInOrder) {
    const QString path = dir.filePath(QStringLiteral("ticket.pdf"));
    ASSERT_TRUE(report.prepare()) << report.lastError().toStdString();
    PdfTarget pdf(path);
    ASSERT_TRUE(report.print(pdf)) << report.lastError().toStdString();

    const QString text = pdfText(path);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
    const QStringList words = {QStringLiteral("رستوران"), QStringLiteral("خیابان آزادی"),
                               QStringLiteral("عنوان"),   QStringLiteral("کباب"),
                               QStringLiteral("نوشابه"),  QStringLiteral("ماست"),
                               QStringLiteral("جمع کل")};
    // Each search starts where the last match ended, so a word that is present but too early
    // counts as missing. A word that is not found leaves the position alone, and the words after
    // it are still checked from the last good place.
    qsizetype at = 0;
    for (const QString& word : words) {
        const qsizetype found = text.indexOf(normalisedText(word), at);
        EXPECT_GE(found, 0) << word.toStdString() << " not after position " << at << " in:\n"
                            << text.toStdString();
        if (found >= 0)
            at = found + word.size();
    }
    // Digits and Latin runs keep their order inside right-to-left lines.
    EXPECT_TRUE(text.contains(QStringLiteral("125,000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("12"))) << text.toStdString();

    const QSizeF size = pdfPageSizeMm(path);
    // PDF measures pages in points of about 0.35 mm, so a size rounded to whole points can be off
    // by a fraction of a millimetre. The half millimetre of tolerance covers that.
    EXPECT_NEAR(size.width(), 78, 0.5);
    EXPECT_NEAR(size.height(), 120, 0.5);
    EXPECT_EQ(pdfInfoField(path, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(pdfInfoField(path, QStringLiteral("Title")), QStringLiteral("Kestrel System"));

    // "B Titr" is drawn in Titr, "Tahoma" in a Persian-capable sans face; both embedded.
    const QString fonts = runTool(QStringLiteral("pdffonts"), {path}).out;
    EXPECT_TRUE(fonts.contains(QStringLiteral("Titr"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans"))) << fonts.toStdString();
}

// Texts the page does not show leave nothing for pdftotext: one starting a rounding error
// above its band's bottom (a band height that went through pixels and back), and one of no
// width.
TEST_F(ReportOutput, TextsCutAwayOrOfNoWidthLeaveNoHiddenText) {
    Band& head = *report.band(QStringLiteral("HeaderBand1"));
    Label& below = head.addLabel(QStringLiteral("Below"));
    // The band is 30 mm high, so this label starts at 30 - 1e-9: strictly inside by comparison,
    // yet with nothing of it visible. A plain "top < height" test would let its text through.
    below.setGeometry(2, head.height() - 1e-9, 60, 5);
    below.setFont(kText);
    below.setText(QStringLiteral("HiddenBelow"));
    Label& narrow = head.addLabel(QStringLiteral("Narrow"));
    // At 22 mm this label is well inside the band, so its zero width is the only reason for it to
    // vanish.
    narrow.setGeometry(2, 22, 0, 5);
    narrow.setFont(kText);
    narrow.setText(QStringLiteral("HiddenNarrow"));
    Label& shown = head.addLabel(QStringLiteral("Shown"));
    // This label lies at 24 to 29 mm, fully inside the band, and is the control for the test.
    // Without it, the two checks for absent text would also pass if no text could be read at all.
    shown.setGeometry(2, head.height() - 6, 60, 5);
    shown.setFont(kText);
    shown.setText(QStringLiteral("ShownAbove"));

    const QString path = dir.filePath(QStringLiteral("hidden.pdf"));
    PdfTarget pdf(path);
    ASSERT_TRUE(report.print(pdf)) << report.lastError().toStdString();
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains(QStringLiteral("ShownAbove"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("HiddenBelow"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("HiddenNarrow"))) << text.toStdString();
}

// Digits joined by "-", "/", ":" or "+" keep their order beside Persian words, as a courier
// reads a phone number: on paper (the same dots as the run drawn left to right on purpose)
// and in the PDF's text.
TEST(NumberRuns, KeepTheirOrderInsideRightToLeftText) {
    // The number must occur in the text exactly as written, because the isolated variant finds it
    // by replacing that substring.
    struct Case {
        QString text;
        QString number;
    };
    const Case cases[] = {
        {QStringLiteral("پلاک ۳ - 021-22334455 - 0918"), QStringLiteral("021-22334455")},
        {QStringLiteral("سفارش تلفنی: 021-88001122"), QStringLiteral("021-88001122")},
        {QStringLiteral("کد پستی: 19134-56789 - کد ملی"), QStringLiteral("19134-56789")},
        {QStringLiteral("تاریخ 1403/01/01 شنبه"), QStringLiteral("1403/01/01")},
        {QStringLiteral("ساعت 14:15:00 تحویل"), QStringLiteral("14:15:00")},
        {QStringLiteral("همراه: +98 912 345 6789 مشتری"), QStringLiteral("+98 912 345 6789")},
        {QStringLiteral("تلفن ۰۲۱-۲۲۳۳۴۴۵۵ منزل"), QStringLiteral("۰۲۱-۲۲۳۳۴۴۵۵")},
    };
    // U+2066 opens a left-to-right isolate and U+2069 closes it. A number between them is laid out
    // left to right whatever surrounds it, which gives the reference picture for the plain text.
    const QChar isolate(0x2066);
    const QChar endIsolate(0x2069);
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    // Builds the same page twice, differing only in the invisible isolate characters, so any
    // difference in the pixels comes from the order of the number's characters.
    auto ticket = [&](bool isolated) {
        auto r = std::make_unique<Report>(clock);
        r->page().setPaper(Paper::Custom);
        r->page().setWidth(100);
        // Each case gets a 10 mm strip, plus 2 mm of margin at the top and bottom: seven cases
        // give 74 mm.
        r->page().setLength(10.0 * std::size(cases) + 4);
        r->page().setMargins(2, 2, 2, 2);
        Band& band = r->addBand(QStringLiteral("Numbers"), BandType::Title);
        band.setHeight(10.0 * std::size(cases));
        int i = 0;
        for (const Case& c : cases) {
            Label& label = band.addLabel(QStringLiteral("Line%1").arg(i));
            // The index moves on here, after the label's name has used it. Labels start at 0, 10,
            // 20 mm and so on and are 8 mm high, which leaves 2 mm between neighbours.
            label.setGeometry(0, 10.0 * i++, 96, 8);
            label.setFont(kText);
            label.setRightToLeft(true);
            label.setAlignment(Alignment::Right);
            QString text = c.text;
            if (isolated)
                text.replace(c.number, isolate + c.number + endIsolate);
            label.setText(text);
        }
        return r;
    };
    QTemporaryDir dir;
    const std::unique_ptr<Report> plain = ticket(false);
    const QString path = dir.filePath(QStringLiteral("numbers.pdf"));
    PdfTarget pdf(path);
    ASSERT_TRUE(plain->print(pdf)) << plain->lastError().toStdString();
    const QString text = pdfText(path);
    for (const Case& c : cases)
        EXPECT_TRUE(text.contains(normalisedText(c.number))) << c.number.toStdString() << " in:\n"
                                                             << text.toStdString();

    // 254 dpi: whole dots per millimetre, so both pages lay their lines on the same dots.
    PngTarget plainPng(QString(), 254);
    ASSERT_TRUE(plain->print(plainPng));
    const std::unique_ptr<Report> isolated = ticket(true);
    PngTarget isolatedPng(QString(), 254);
    ASSERT_TRUE(isolated->print(isolatedPng));
    const QImage& a = plainPng.pages().front();
    const QImage& b = isolatedPng.pages().front();
    // The loops below use a's width and the same coordinates for both images, so a difference in
    // size has to stop the test first.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        int differ = 0;
        // At 254 dpi a millimetre is 10 dots. Label i starts at the 2 mm margin plus 10 * i mm and
        // is 8 mm high, so it covers rows 100 * i + 20 up to 100 * i + 100; label 1 covers 120 to
        // 199. Counting by strip ties a failure to one case's text.
        for (int y = 100 * i + 20; y < 100 * i + 100; ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y);
        EXPECT_EQ(differ, 0) << cases[i].text.toStdString();
    }
}

TEST_F(ReportOutput, PageLengthSetByTheFormIsThePdfLength) {
    // The hook runs as part of print() and replaces the fixture's length of 120 mm, so the target
    // must take its page size after the hook has run, not before.
    report.setBeforePrint([](Report& r, bool&) { r.page().setLength(87.25); });
    const QString path = dir.filePath(QStringLiteral("roll.pdf"));
    PdfTarget pdf(path);
    ASSERT_TRUE(report.print(pdf));
    const QSizeF size = pdfPageSizeMm(path);
    EXPECT_NEAR(size.width(), 78, 0.5);
    EXPECT_NEAR(size.height(), 87.25, 0.5);

    // Prints the same report again with a new width, which must reach the second file instead of
    // the 78 mm used by the first.
    report.page().setWidth(56);
    PdfTarget narrow(dir.filePath(QStringLiteral("narrow.pdf")));
    ASSERT_TRUE(report.print(narrow));
    EXPECT_NEAR(pdfPageSizeMm(dir.filePath(QStringLiteral("narrow.pdf"))).width(), 56, 0.5);
}

TEST_F(ReportOutput, SheetsPrintAtTheirPaperSize) {
    // The fixture has already set 78 by 120 mm. Choosing a named paper must win over those numbers
    // and give A5's 148 by 210 mm.
    report.page().setPaper(Paper::A5);
    const QString path = dir.filePath(QStringLiteral("a5.pdf"));
    PdfTarget pdf(path);
    ASSERT_TRUE(report.print(pdf));
    const QSizeF size = pdfPageSizeMm(path);
    EXPECT_NEAR(size.width(), 148, 0.5);
    EXPECT_NEAR(size.height(), 210, 0.5);
    EXPECT_TRUE(pdfText(path).contains(normalisedText(QStringLiteral("نوشابه"))));
}

TEST_F(ReportOutput, PrinterJobCarriesTitleAndQuality) {
    // A QPrinter writing PDF stands in for a CUPS queue here; the same target drives both.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.filePath(QStringLiteral("printer.pdf"));
    printer.setOutputFileName(path);
    report.setPrintQuality(300);
    // The target works on this printer itself, not on a copy, which is why the title and
    // resolution that the report sets can be read back from it after printing.
    print::PrinterTarget target(printer);
    ASSERT_TRUE(report.print(target)) << report.lastError().toStdString();
    EXPECT_EQ(printer.docName(), QStringLiteral("Kestrel System"));
    EXPECT_EQ(printer.resolution(), 300);
    EXPECT_EQ(pdfInfoField(path, QStringLiteral("Title")), QStringLiteral("Kestrel System"));
    EXPECT_NEAR(pdfPageSizeMm(path).width(), 78, 0.5);
    EXPECT_TRUE(pdfText(path).contains(normalisedText(QStringLiteral("کباب"))));
}

TEST_F(ReportOutput, UnwritableTargetFailsClearly) {
    // The folder does not exist, so the file cannot be opened. print() must return false rather
    // than lose the output silently, and for the PDF the message must also name the path.
    PdfTarget pdf(QStringLiteral("/nonexistent-folder/ticket.pdf"));
    EXPECT_FALSE(report.print(pdf));
    EXPECT_TRUE(report.lastError().contains(QStringLiteral("nonexistent-folder")));
    PngTarget png(QStringLiteral("/nonexistent-folder/ticket.png"));
    EXPECT_FALSE(report.print(png));
    EXPECT_FALSE(report.lastError().isEmpty());
}

TEST_F(ReportOutput, TicketPngReadsBackAsThePaintedPage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ticket.png"));
    PngTarget png(path, 203);
    ASSERT_TRUE(report.print(png)) << report.lastError().toStdString();
    // This is the page as painted in memory. Both decodings of the written file below are compared
    // with it.
    const QImage& page = png.pages().front();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QImage read;
    ASSERT_TRUE(read.loadFromData(bytes, "PNG"));
    EXPECT_EQ(test::pixelsOffLevel(page, read), 0);
    // PNG stores its resolution per metre: 203 / 0.0254 is 7992.1, kept as 7992.
    EXPECT_EQ(read.dotsPerMeterX(), 7992); // 203 dpi
    EXPECT_EQ(read.dotsPerMeterY(), 7992);
    QString error;
    // A second, separate decoder reads the same bytes, so the file is not judged only by Qt
    // reading back its own kind of output.
    const QImage strict = test::strictGrey4Png(bytes, &error);
    ASSERT_FALSE(strict.isNull()) << error.toStdString();
    EXPECT_EQ(test::pixelsOffLevel(page, strict), 0);
    // Text and rules: many pixels are neither white nor black.
    int greys = 0;
    // Indexing the scan line by x relies on one byte per pixel. Dividing by 16 gives a level from
    // 0 to 15, and % 15 turns both 0 and 15 into 0, so only levels 1 to 14 count: 255 gives 15 and
    // then 0, while 128 gives 8 and is counted.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            greys += page.constScanLine(y)[x] / 16 % 15 != 0;
    EXPECT_GT(greys, 100);
}

TEST_F(ReportOutput, RowsPaintTheirBandColourAndTextInk) {
    // The colour is set from the band's own hook, during printing, so the test also shows that a
    // change made there still reaches the painted row.
    report.band(QStringLiteral("DetailBand1"))->setBeforePrint([](Band& band, bool&) {
        band.setColor(QColor(0xE6E6E6));
    });
    PngTarget png(QString(), 203);
    ASSERT_TRUE(report.print(png));
    const QImage& page = png.pages().front();
    // Placed bands exist only once the report has been laid out, so this must come after print().
    // Their rectangles are in page millimetres and need only the dots-per-millimetre factor to
    // become pixels.
    const PlacedBand& row = *report.pages().front().band(QStringLiteral("DetailBand1"));
    // A point of the row away from any text is the band's grey.
    const double dpm = 203 / 25.4;
    // 27 mm falls between the count field, which ends at 25, and the name field, which starts at
    // 30. Going 1 mm down keeps clear of the row's upper edge.
    const QPoint blank(int((row.rectMm.left() + 27) * dpm), int((row.rectMm.top() + 1) * dpm));
    EXPECT_EQ(QColor(page.pixel(blank)), QColor(0xE6E6E6));
    // The name field has dark pixels.
    const QRectF name = row.control(QStringLiteral("QRPDBText1"))->rectMm;
    int dark = 0;
    // The band's grey is 0xE6, or 230, far above the limit of 100, so the background itself is
    // never counted as ink.
    for (int y = int(name.top() * dpm); y < int(name.bottom() * dpm); ++y)
        for (int x = int(name.left() * dpm); x < int(name.right() * dpm); ++x)
            dark += qGray(page.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

// Set C packs two digits into each symbol, so the number is padded to an even length and to at
// least four digits. "7" becomes "0007", giving the values 0 and 7. The checksum runs 105 + 0 * 1,
// which leaves 2, then 2 + 7 * 2 = 16. Those three values are written as characters 32, 39 and 48.
QString code128Text(const QString& digits) {
    // The text the summary layout builds for "velor barcode 128" (code set C).
    QString d = digits;
    if (d.size() % 2)
        d.prepend(QLatin1Char('0'));
    while (d.size() < 4)
        d.prepend(QLatin1Char('0'));
    // 0xCD is 205, which is the start symbol's value 105 moved up by 100 like the other high
    // values. The stop symbol 106 becomes 0xCE in the same way.
    QString out = QString(QChar(0xE6)) + QChar(0xCD);
    // The start symbol's value of 105 is part of the sum, and the weights count the pairs from 1.
    // Reducing by 103 at each step gives the same result as reducing once at the end.
    int checksum = 105, weight = 1;
    for (qsizetype i = 0; i < d.size(); i += 2) {
        const int v = d.mid(i, 2).toInt();
        // Values up to 94 land on characters 32 to 126. From 95 up they jump to 195 and beyond, so
        // 98 becomes 198. The checksum can reach 102 and needs the same split.
        out += QChar(v < 95 ? v + 32 : v + 100);
        checksum = (checksum + v * weight++) % 103;
    }
    out += QChar(checksum < 95 ? checksum + 32 : checksum + 100);
    out += QChar(0xCE);
    out += QChar(0xE6);
    return out;
}

struct BarcodeCase {
    // The number as entered, before any padding. The size is in points, as the test names show.
    const char* digits;
    double size;
    int dpi;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// BarcodeCase. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const BarcodeCase& c, std::ostream* os) {
    *os << c.digits;
}

class BarcodeOutput : public ::testing::TestWithParam<BarcodeCase> {};

TEST_P(BarcodeOutput, MemoInTheBarcodeFontScansAsItsDigits) {
    const BarcodeCase c = GetParam();
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    Report report(clock);
    report.page().setPaper(Paper::Custom);
    report.page().setWidth(78);
    report.page().setLength(40);
    report.page().setMargins(2, 2, 2, 2);
    Band& summary = report.addBand(QStringLiteral("SummaryBand1"), BandType::Summary);
    summary.setHeight(30);
    Memo& barcode = summary.addMemo(QStringLiteral("QRPMemo_Barcode_Role"));
    // The 10 by 5 mm box is deliberately too small: a 40 point line alone is about 14 mm high.
    // Auto-size has to widen it and the setHeightPx() call below has to raise it, or the bars
    // would not fit.
    barcode.setGeometry(0, 2, 10, 5);
    barcode.setFont(
        {QStringLiteral("velor barcode 128"), c.size, FontStyleFlag::Regular, Qt::black});
    barcode.setAutoSize(true);
    barcode.setAlignment(Alignment::Center);
    barcode.setAlignToBand(true);
    barcode.setLines({code128Text(QString::fromLatin1(c.digits))});
    // The height is worked out from the memo's content, so this has to follow the font and the
    // lines.
    barcode.setHeightPx(barcode.expandedHeightPx());
    EXPECT_GT(barcode.width(), 10);
    // 74 mm is what the 2 mm margins leave of the 78 mm paper. A wider code would run past the
    // printable area and lose bars.
    EXPECT_LT(barcode.width(), 74);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("barcode.png"));
    PngTarget png(path, c.dpi);
    ASSERT_TRUE(report.print(png)) << report.lastError().toStdString();
    ASSERT_TRUE(QFile::exists(path));

    // With --raw, zbarimg prints the bare data without the symbol type in front. The line break it
    // adds is trimmed before the comparison.
    const auto scan = runTool(QStringLiteral("zbarimg"),
                              {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(scan.started) << "zbarimg is not installed";
    // The scanner returns the digits as encoded, so the padding of code128Text() is repeated here:
    // "12345" must scan as "012345" and "7" as "0007".
    QString expected = QString::fromLatin1(c.digits);
    if (expected.size() % 2)
        expected.prepend(QLatin1Char('0'));
    while (expected.size() < 4)
        expected.prepend(QLatin1Char('0'));
    EXPECT_EQ(scan.out.trimmed(), expected);
}

// The cases cover an odd number of digits, a single digit padded to four, a pair above 94 (98)
// that uses the high characters, and a finer resolution with a smaller font.
INSTANTIATE_TEST_SUITE_P(Code128, BarcodeOutput,
                         ::testing::Values(BarcodeCase{"12345", 40, 203}, BarcodeCase{"7", 40, 203},
                                           BarcodeCase{"98765432", 25, 203},
                                           BarcodeCase{"1100", 25, 300}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // size is cut to an integer to avoid a decimal point, as in
                             // "digits7_40pt_203dpi". Names must also be unique: two cases
                             // differing only in the fraction of their size would clash.
                             return std::string("digits") + info.param.digits + "_" +
                                    std::to_string(int(info.param.size)) + "pt_" +
                                    std::to_string(info.param.dpi) + "dpi";
                         });

} // namespace
} // namespace kestrel::report
