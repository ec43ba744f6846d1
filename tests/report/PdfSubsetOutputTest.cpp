/*
 * Prints small roll tickets through the whole report engine to PDF and PNG files and examines what
 * lands on disk. One part runs outside tools over the PDF to show that it is well formed, that its
 * fonts are embedded subsets and that its text comes back in reading order. The other part
 * compares the bytes of repeated prints, which works because the clock is fixed and the creation
 * date is cut out. The tools qpdf and pdffonts must be installed.
 */
#include "common/Clock.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::report {
namespace {

using test::normalisedText;
using test::pdfText;
using test::runTool;

const Font kText{QStringLiteral("Tahoma"), 10, FontStyleFlag::Regular, Qt::black};
const Font kTitle{QStringLiteral("B Titr"), 14, FontStyleFlag::Bold, Qt::black};

// A 78 mm ticket: a heading in Titr and a memo of the given lines in the sans face.
class Ticket {
public:
    // Sizes everything by the number of lines: with 4 lines the memo runs from 14 to 38 mm, the
    // band is 54 mm high and the paper 64 mm long. The controls are 74 mm wide, the paper less its
    // two side margins. The report is built from the clock, so clock_ must stay declared before
    // report_.
    explicit Ticket(const QStringList& lines)
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))), report_(clock_) {
        report_.setTitle(QStringLiteral("Ticket"));
        report_.page().setPaper(Paper::Custom);
        report_.page().setWidth(78);
        report_.page().setLength(40 + 6 * lines.size());
        report_.page().setMargins(2, 0, 2, 0);
        Band& band = report_.addBand(QStringLiteral("Body"), BandType::Title);
        band.setHeight(30 + 6 * lines.size());
        Label& heading = band.addLabel(QStringLiteral("Heading"));
        heading.setGeometry(0, 1, 74, 10);
        heading.setFont(kTitle);
        heading.setRightToLeft(true);
        heading.setAlignment(Alignment::Center);
        heading.setText(QStringLiteral("رستوران"));
        Memo& memo = band.addMemo(QStringLiteral("Lines"));
        memo.setGeometry(0, 14, 74, 6 * lines.size());
        memo.setFont(kText);
        memo.setRightToLeft(true);
        memo.setAlignment(Alignment::Right);
        memo.setLines(lines);
    }

    // Prints the same report again on each call and returns the file without its creation date. A
    // failed print is reported, but the test goes on with whatever could be read.
    QByteArray pdf(const QString& path) {
        PdfTarget target(path);
        EXPECT_TRUE(report_.print(target)) << report_.lastError().toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // The only thing that may differ between two prints of one ticket.
        static const QRegularExpression created(QStringLiteral("/CreationDate \\(D:\\d+Z\\)"));
        // Latin-1 maps each byte to one character and back, so binary streams survive the way
        // through QString that the regular expression needs.
        return QString::fromLatin1(file.readAll()).remove(created).toLatin1();
    }

    QByteArray png(const QString& path) {
        PngTarget target(path, 203);
        EXPECT_TRUE(report_.print(target)) << report_.lastError().toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

private:
    FixedClock clock_;
    Report report_;
};

// Every Persian letter, both kinds of digits, Latin and punctuation: most glyphs of two faces.
QStringList glyphHeavyLines() {
    // Spaced letters take their isolated shapes; the same letters run together in the next line
    // take the joined ones, which are other glyphs.
    return {QStringLiteral("ا ب پ ت ث ج چ ح خ د ذ ر ز ژ س ش ص ض ط ظ ع غ ف ق ک گ ل م ن و ه ی"),
            QStringLiteral("آبپتثجچحخدذرزژسشصضطظعغفقکگلمنوهی"),
            QStringLiteral("۰۱۲۳۴۵۶۷۸۹ 0123456789"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
            // Between letters, so that the right-to-left line keeps their order.
            QStringLiteral("a!b@c#d$e%f&g*h(i)j-k+l=m/n:o;p,q.r?s")};
}

// One ticket and the pieces to find in its extracted text. The pieces may leave out parts of a
// line or the heading, but must be listed in the order they are read.
struct ReadBackCase {
    const char* name;
    QStringList lines;
    QStringList expected; // in reading order
};

class PdfSubsetReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// The faces are subsets numbered afresh: the file is still well formed, each face embedded as
// a subset with a map back to the characters, and the text reads back.
TEST_P(PdfSubsetReadBack, FileIsValidAndTextReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ticket.pdf"));
    Ticket ticket(GetParam().lines);
    // The returned bytes lack the creation date, so the tools are given the file on disk instead.
    ticket.pdf(path);

    const test::ToolResult check =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    // If the tool did not start, its exit code says nothing about the file.
    ASSERT_TRUE(check.started) << "qpdf is not installed (scripts/setup)";
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();

    const QString fonts = runTool(QStringLiteral("pdffonts"), {path}).out;
    // pdffonts prints a heading and a rule before its rows, and mid(2) drops both. Two rows are
    // the least: one face for the heading and one for the memo.
    const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    EXPECT_GE(rows.size(), 2) << fonts.toStdString();
    for (const QString& row : rows)
        EXPECT_TRUE(row.contains(QStringLiteral("CID TrueType      Identity-H       yes yes yes")))
            << row.toStdString();

    const QString text = pdfText(path);
    // Each search starts behind the previous find, which checks the order as well as the presence:
    // after a piece of 5 characters found at 10, the next is sought from 15. A missing piece
    // leaves the position alone, so later pieces are still checked.
    qsizetype at = 0;
    for (const QString& expected : GetParam().expected) {
        const qsizetype found = text.indexOf(normalisedText(expected), at);
        EXPECT_GE(found, 0) << expected.toStdString() << " not after " << at << " in:\n"
                            << text.toStdString();
        if (found >= 0)
            at = found + expected.size();
    }
}

// The last argument names each test after its case, so the names must be unique and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tickets, PdfSubsetReadBack,
    ::testing::Values(
        ReadBackCase{"PersianDigitsLatin",
                     {QStringLiteral("چلو کباب کوبیده"), QStringLiteral("جمع کل: 125,000 ریال"),
                      QStringLiteral("تلفن 021-22334455"), QStringLiteral("Kestrel Cafe")},
                     {QStringLiteral("رستوران"), QStringLiteral("چلو کباب کوبیده"),
                      QStringLiteral("جمع کل"), QStringLiteral("125,000"),
                      QStringLiteral("021-22334455"), QStringLiteral("Kestrel Cafe")}},
        ReadBackCase{"OneGlyph", {QStringLiteral("7")}, {QStringLiteral("7")}},
        ReadBackCase{"GlyphHeavy",
                     glyphHeavyLines(),
                     {QStringLiteral("آبپتثجچحخدذرزژسشصضطظعغفقکگلمنوهی"),
                      QStringLiteral("0123456789"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                      QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
                      QStringLiteral("a!b@c#d$e%f&g*h(i)j-k+l=m/n:o;p,q.r?s")}}),
    [](const ::testing::TestParamInfo<ReadBackCase>& info) { return info.param.name; });

// Buffers one ticket leaves for the next carry nothing over: a ticket printed again after a
// larger one with other glyphs gives the same file, as a PDF and as a PNG.
TEST(PdfSubsetRepeat, SameTicketAfterALargerOneGivesTheSameBytes) {
    QTemporaryDir dir;
    Ticket small({QStringLiteral("چلو کباب ۲"), QStringLiteral("جمع کل: 125,000")});
    // The lines are doubled so that this ticket is longer than the small one and not merely richer
    // in glyphs.
    Ticket large(glyphHeavyLines() + glyphHeavyLines());

    const QByteArray firstPdf = small.pdf(dir.filePath(QStringLiteral("a1.pdf")));
    const QByteArray firstPng = small.png(dir.filePath(QStringLiteral("a1.png")));
    const QByteArray largePdf = large.pdf(dir.filePath(QStringLiteral("b.pdf")));
    const QByteArray largePng = large.png(dir.filePath(QStringLiteral("b.png")));
    // Leftovers show up when a larger result comes before a smaller one, so the sizes are checked
    // before the comparison means anything.
    ASSERT_GT(largePdf.size(), firstPdf.size());
    ASSERT_GT(largePng.size(), firstPng.size());

    // A new ticket with the same lines would show state kept outside the report; printing the
    // first ticket again would show state kept inside it.
    Ticket again({QStringLiteral("چلو کباب ۲"), QStringLiteral("جمع کل: 125,000")});
    // Comparing inside EXPECT_TRUE keeps a failure from dumping both files into the log.
    EXPECT_TRUE(again.pdf(dir.filePath(QStringLiteral("a2.pdf"))) == firstPdf);
    EXPECT_TRUE(again.png(dir.filePath(QStringLiteral("a2.png"))) == firstPng);
    EXPECT_TRUE(small.pdf(dir.filePath(QStringLiteral("a3.pdf"))) == firstPdf);
    EXPECT_TRUE(small.png(dir.filePath(QStringLiteral("a3.png"))) == firstPng);
}

} // namespace
} // namespace kestrel::report
