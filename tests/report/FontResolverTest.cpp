/*
 * Checks how a requested report font becomes an installed one, how tall its lines are, and which
 * face names count as the barcode face. A request and a fallback font go into resolve, and the
 * resulting QFont is either inspected directly or passed to lineMetrics. The face and metric
 * expectations hold only where Titr and DejaVu Sans are installed.
 */
#include "report/FontResolver.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace kestrel::report {
namespace {

struct FaceCase {
    const char* requested;
    const char* family; // what this machine draws it with
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaceCase; without it a failing case prints as raw bytes.
void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << '"' << c.requested << '"';
}

class FontResolverFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FontResolverFaces, ReportFacesMapToInstalledPersianFaces) {
    FontResolver fonts;
    const Font fallback{QStringLiteral("Arial"), 9.75, FontStyleFlag::Regular, Qt::black};
    // Size and style differ from the fallback's 9.75 and Regular, so the checks below show that
    // the request wins.
    const QFont font = fonts.resolve(
        {QString::fromUtf8(GetParam().requested), 10, FontStyleFlag::Bold, Qt::black}, fallback);
    // QFontInfo reports the face actually matched, whereas QFont::family() would only echo the
    // name asked for.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(GetParam().family));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 10);
    EXPECT_TRUE(font.bold());
}

INSTANTIATE_TEST_SUITE_P(Faces, FontResolverFaces,
                         ::testing::Values(FaceCase{"B Titr", "Titr"}, FaceCase{"Titr", "Titr"},
                                           FaceCase{"Tahoma", "DejaVu Sans"},
                                           FaceCase{"Arial", "DejaVu Sans"},
                                           FaceCase{"", "DejaVu Sans"},
                                           FaceCase{"No Such Face", "DejaVu Sans"}),
                         [](const auto& info) {
                             // Test names allow no spaces and must be unique and non-empty: "B
                             // Titr" becomes "B_Titr".
                             std::string name = info.param.requested;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name.empty() ? std::string("empty") : name;
                         });

TEST(FontResolver, LineMetricsAreTheFacesWindowsMetrics) {
    FontResolver fonts;
    const Font fallback{QStringLiteral("Arial"), 9.75, FontStyleFlag::Regular, Qt::black};
    // Titr: usWinAscent 2407, usWinDescent 1243 of 2048 units; 10 pt at 96 dpi is a 13 px em
    // (whole pixels, as Windows sizes fonts too).
    const auto titr = fonts.lineMetrics(
        fonts.resolve({QStringLiteral("B Titr"), 10, FontStyleFlag::Bold, Qt::black}, fallback));
    const double em = 13;
    // 13 * 2407 / 2048 is about 15.28; an unrounded em of 13.33 px would give 15.67 and fail.
    EXPECT_NEAR(titr.ascent, em * 2407 / 2048, 0.05);
    EXPECT_NEAR(titr.descent, em * 1243 / 2048, 0.05);
    // Size 0 takes the fallback's size.
    const auto small = fonts.lineMetrics(
        fonts.resolve({QStringLiteral("Tahoma"), 0, FontStyleFlag::Regular, Qt::black}, fallback));
    const auto big = fonts.lineMetrics(
        fonts.resolve({QStringLiteral("Tahoma"), 20, FontStyleFlag::Regular, Qt::black}, fallback));
    EXPECT_GT(small.ascent, 0);
    // 9.75 pt is 13 px and 20 pt is 26.67, rounded to 27, so twice the small line falls slightly
    // short of the big one.
    EXPECT_LT(2 * (small.ascent + small.descent), big.ascent + big.descent + 1);
    EXPECT_GT(2 * (small.ascent + small.descent), big.ascent + big.descent - 3);
}

TEST(FontResolver, BarcodeFaceIsRecognisedWhateverTheCase) {
    EXPECT_TRUE(FontResolver::isBarcode(QStringLiteral("velor barcode 128")));
    EXPECT_TRUE(FontResolver::isBarcode(QStringLiteral(" Velor Barcode 128 ")));
    EXPECT_FALSE(FontResolver::isBarcode(QStringLiteral("Titr")));
}

} // namespace
} // namespace kestrel::report
