// A ticket's PDF shows what Qt's own PDF writer shows for the same report: both files read
// back by poppler (pdftoppm, pdftotext) and compared dot by dot; the faces and pictures in it
// as pdffonts and pdfimages list them. Its PNG shows what Qt's raster engine paints.
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "layout/ReportBuilder.h"
#include "layout/SampleReports.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/QtPdfTarget.h"
#include "report/QtRasterTarget.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"
#include "support/RecordingOperator.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using report::test::pdfText;
using report::test::runTool;

struct Drawn {
    bool ok = false;
    QString pdf;
    QString reference;
};

struct Difference {
    double mean = 0;        // grey levels, over the page
    double strongShare = 0; // dots a third of the scale or more from any dot near them
    int heightPx = 0;
};

QImage rasterised(const QString& pdf) {
    const QString prefix = pdf.chopped(4) + QStringLiteral("-203");
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("203"), QStringLiteral("-gray"),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The page's text line by line, as poppler reads it; spacing aside (the page widths differ by
// Qt's rounding, which moves the layout's columns).
QStringList words(const QString& pdf) {
    QStringList lines;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString& line : pdfText(pdf).split(u'\n')) {
        const QString simple = line.simplified().replace(spaces, QStringLiteral(" "));
        if (!simple.isEmpty())
            lines.append(simple);
    }
    return lines;
}

// The grey levels a 4-bit PNG keeps.
QImage sixteenLevels(QImage grey) {
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = static_cast<uchar>((line[x] & 0xf0) | (line[x] >> 4));
    }
    return grey;
}

// How far each dot of a is from the closest of the dots within reach of the same place in b:
// two PDF writers may round a position to the next dot.
Difference oneWay(const QImage& a, const QImage& b, int reach = 1) {
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    double sum = 0;
    long strong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int value = a.constScanLine(y)[x];
            int best = 255;
            for (int dy = std::max(0, y - reach); dy <= std::min(h - 1, y + reach); ++dy)
                for (int dx = std::max(0, x - reach); dx <= std::min(w - 1, x + reach); ++dx)
                    best = std::min(best, std::abs(value - int(b.constScanLine(dy)[dx])));
            sum += best;
            strong += best >= 85;
        }
    }
    const double dots = double(w) * h;
    return {sum / dots, strong / dots, h};
}

class TicketOutputTest : public ::testing::Test {
protected:
    TicketOutputTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          log_(clock_, [](const QString&) {}) {
        state_.CurrentUserID = 3;
    }

    // The sample printed to a PDF by the engine and by Qt's PDF writer, from one laid-out report.
    Drawn draw(SampleReport& sample, const QString& name) {
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        Drawn drawn;
        drawn.pdf = dir_.filePath(name + QStringLiteral(".pdf"));
        drawn.reference = dir_.filePath(name + QStringLiteral("-qt.pdf"));
        ReportPrintStep step = [&](report::Report& report, int, QString*) {
            report::PdfTarget pdf(drawn.pdf);
            report::test::QtPdfTarget reference(drawn.reference);
            return report.print(pdf) && report.print(reference);
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        drawn.ok = builder.PrintReport(sample.Inputs, &sample.Rows, true);
        return drawn;
    }

    static Difference compare(const Drawn& drawn) {
        const QImage pdf = rasterised(drawn.pdf);
        const QImage reference = rasterised(drawn.reference);
        if (pdf.isNull() || reference.isNull())
            return {255, 1, 0};
        // Qt rounds the page to whole points.
        EXPECT_LE(std::abs(pdf.width() - reference.width()), 3);
        EXPECT_LE(std::abs(pdf.height() - reference.height()), 3);
        const Difference there = oneWay(pdf, reference);
        const Difference back = oneWay(reference, pdf);
        return there.strongShare > back.strongShare ? there : back;
    }

    // pdffonts' rows: name, then whether embedded, subset and mapped to Unicode.
    static QStringList fontRows(const QString& pdf) {
        QStringList rows = runTool(QStringLiteral("pdffonts"), {pdf}).out.split(u'\n');
        rows = rows.mid(2);
        rows.removeAll(QString());
        return rows;
    }

    FixedClock clock_;
    FixedRegionalSettings regional_;
    fake::RecordingOperator op_;
    AppState state_;
    Log log_;
    QTemporaryDir dir_;
};

struct PageCase {
    const char* name;
    SampleKind kind;
    std::uint8_t paper;
    const char* face;  // the profile's face; empty keeps the sample's
    const char* style; // the rows' style; empty keeps the sample's
};

const PageCase kCases[] = {
    {"kitchen-78", SampleKind::Kitchen, 5, "", ""},
    {"invoice-78", SampleKind::Invoice, 5, "", ""},
    {"invoice-56", SampleKind::Invoice, 4, "", ""},
    {"invoice-a5", SampleKind::Invoice, 2, "", ""},
    {"message-78", SampleKind::Message, 5, "", ""},
    {"amount-78", SampleKind::Amount, 5, "", ""},
    // Another face, with no bold of its own.
    {"invoice-homa", SampleKind::Invoice, 5, "Homa", ""},
    {"underlined-rows", SampleKind::Invoice, 5, "", "[fsUnderline]"},
    {"italic-rows", SampleKind::Kitchen, 5, "", "[fsItalic]"},
};

SampleReport sampleFor(const PageCase& c) {
    SampleReport sample = MakeSampleReport(c.kind, c.paper);
    if (*c.face)
        sample.Profile.FontName = QString::fromLatin1(c.face);
    if (*c.style)
        sample.Profile.FontStyle = QString::fromLatin1(c.style);
    return sample;
}

// A misplaced or missing word, a wrong size or a lost picture differs on hundreds of dots; the
// two writers' rounding of a glyph's position on a few edge dots of the page.
TEST_F(TicketOutputTest, EveryKindOfTicketPrintsTheSameAsItsPicture) {
    for (const PageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SampleReport sample = sampleFor(c);
        const Drawn drawn = draw(sample, QString::fromLatin1(c.name));
        ASSERT_TRUE(drawn.ok);
        const Difference d = compare(drawn);
        EXPECT_GT(d.heightPx, 100);
        EXPECT_LT(d.mean, 1);
        EXPECT_LT(d.strongShare, 0.002);
        EXPECT_EQ(words(drawn.pdf).join(u'\n').toStdString(),
                  words(drawn.reference).join(u'\n').toStdString());
    }
}

// The PNG blends its glyphs itself; Qt's raster engine is the reference, in the PNG's 16
// levels. Underlined rows go through the painter itself.
TEST_F(TicketOutputTest, EveryKindOfTicketPngShowsWhatQtPaints) {
    for (const PageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SampleReport sample = sampleFor(c);
        const QString path = dir_.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        QList<QImage> reference;
        ApplySample(state_, sample);
        SampleReportServices services(sample.Profile);
        ReportPrintStep step = [&](report::Report& report, int, QString*) {
            report::PngTarget png(path, 203);
            report::test::QtRasterTarget qt(203);
            const bool printed = report.print(png) && report.print(qt);
            reference = qt.greyPages();
            return printed;
        };
        ReportBuilder builder(state_, services, op_, clock_, regional_, log_, step);
        ASSERT_TRUE(builder.PrintReport(sample.Inputs, &sample.Rows, true));
        ASSERT_FALSE(reference.isEmpty());
        const QImage png = QImage(path).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(png.size(), reference.front().size());
        // Dot for dot: both place glyphs by the same rule.
        const Difference d = oneWay(png, sixteenLevels(reference.front()), 0);
        EXPECT_GT(d.heightPx, 100);
        EXPECT_LT(d.mean, 1);
        EXPECT_LT(d.strongShare, 0.002);
    }
}

// A face without TrueType outlines (a CFF OpenType face) cannot be embedded as the others
// are: its glyphs print as filled outlines, in the same places.
TEST_F(TicketOutputTest, AFaceThatCannotBeEmbeddedStillPrints) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Nimbus Sans")))
        GTEST_SKIP() << "no CFF face installed";
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    sample.Profile.FontName = QStringLiteral("Nimbus Sans");
    const Drawn drawn = draw(sample, QStringLiteral("cff"));
    ASSERT_TRUE(drawn.ok);
    const Difference d = compare(drawn);
    EXPECT_GT(d.heightPx, 100);
    EXPECT_LT(d.mean, 1);
    EXPECT_LT(d.strongShare, 0.002);
}

TEST_F(TicketOutputTest, FacesAreEmbeddedOnceAsSubsetsThatReadBackAsText) {
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    const Drawn drawn = draw(sample, QStringLiteral("faces"));
    ASSERT_TRUE(drawn.ok);
    const QStringList rows = fontRows(drawn.pdf);
    ASSERT_GE(rows.size(), 2) << rows.join(u'\n').toStdString();
    QStringList faces;
    static const QRegularExpression row(
        QStringLiteral("^[A-Z]{6}\\+(\\S+)\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes"));
    for (const QString& r : rows) {
        const auto match = row.match(r);
        ASSERT_TRUE(match.hasMatch()) << r.toStdString();
        faces.append(match.captured(1));
    }
    faces.sort();
    EXPECT_EQ(faces.size(), QSet<QString>(faces.begin(), faces.end()).size())
        << faces.join(u' ').toStdString();

    // Persian, Latin and digits all come back as the characters printed.
    const QString text = pdfText(drawn.pdf);
    for (const QString& expected : {QStringLiteral("صورتحساب"), QStringLiteral("جمع کل"),
                                    QStringLiteral("1,744,000"), QStringLiteral("Version")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
}

TEST_F(TicketOutputTest, ALogoWithTransparencyKeepsItsMaskAndItsPlace) {
    // A black disc on a transparent square: the page must stay white around it.
    QImage logo(240, 120, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(60, 0, 120, 120));
    }
    const QString path = dir_.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(path));
    state_.ShowCompanyImg = true;
    state_.CompanyImgPath = path;
    state_.ImgPositionInFactor = 0;
    SampleReport sample = MakeSampleReport(SampleKind::Invoice, 5);
    const Drawn drawn = draw(sample, QStringLiteral("logo"));
    ASSERT_TRUE(drawn.ok);

    const QStringList images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), drawn.pdf})
            .out.split(u'\n')
            .filter(QRegularExpression(QStringLiteral("^\\s+1\\s")));
    ASSERT_EQ(images.size(), 2) << images.join(u'\n').toStdString();
    EXPECT_TRUE(images[0].contains(QRegularExpression(QStringLiteral("image\\s+240\\s+120"))))
        << images[0].toStdString();
    EXPECT_TRUE(images[1].contains(QRegularExpression(QStringLiteral("smask\\s+240\\s+120"))))
        << images[1].toStdString();

    const Difference d = compare(drawn);
    EXPECT_LT(d.mean, 1);
    EXPECT_LT(d.strongShare, 0.002);
}

} // namespace
} // namespace kestrel
