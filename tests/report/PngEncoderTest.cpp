#include "report/PngEncoder.h"
#include "report/ReportTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace kestrel::report {
namespace {

using test::strictGrey4Png;

struct PageCase {
    const char* name;
    int width;
    int height;
    std::function<int(int x, int y)> grey;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

int noise(int x, int y) {
    return int(std::minstd_rand(unsigned(y * 100003 + x + 1))() & 0xff);
}

// Text-like: white with scattered anti-aliased marks, and rows that repeat their row above.
int textLike(int x, int y) {
    if ((y / 20) % 3 == 2)
        return 255; // blank lines
    const int n = noise(x / 3, y / 2);
    return n < 40 ? n * 6 : 255;
}

QImage pageOf(const PageCase& c) {
    QImage image(c.width, c.height, QImage::Format_Grayscale8);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            image.scanLine(y)[x] = uchar(c.grey(x, y));
    image.setDotsPerMeterX(7992);
    image.setDotsPerMeterY(11811);
    return image;
}

void expectSameLevels(const QImage& page, const QImage& read) {
    EXPECT_EQ(test::pixelsOffLevel(page, read), 0);
    EXPECT_EQ(read.dotsPerMeterX(), page.dotsPerMeterX());
    EXPECT_EQ(read.dotsPerMeterY(), page.dotsPerMeterY());
}

class PngEncoder : public ::testing::TestWithParam<PageCase> {};

TEST_P(PngEncoder, QtAndAStrictDecoderReadBackTheSixteenLevels) {
    const QImage page = pageOf(GetParam());
    QByteArray png;
    ASSERT_TRUE(encodeGreyPng(page, png));

    QImage read;
    ASSERT_TRUE(read.loadFromData(png, "PNG"));
    expectSameLevels(page, read);

    QString error;
    const QImage strict = strictGrey4Png(png, &error);
    ASSERT_FALSE(strict.isNull()) << error.toStdString();
    expectSameLevels(page, strict);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PngEncoder,
    ::testing::Values(
        PageCase{"white", 623, 300, [](int, int) { return 255; }},
        PageCase{"black", 100, 50, [](int, int) { return 0; }}, PageCase{"noise", 257, 31, noise},
        PageCase{"width1", 1, 40, [](int, int y) { return y * 6; }},
        PageCase{"width2", 2, 5, noise}, PageCase{"width3", 3, 9, noise},
        PageCase{"width33", 33, 20, textLike},
        PageCase{"height1", 500, 1, [](int x, int) { return x; }},
        // Runs of one non-zero filtered byte longer than a copy (258) at the top of a black bar,
        // and a striped block repeating its row above for hundreds of rows.
        PageCase{"longRunsAndRepeatedRows", 1201, 700,
                 [](int x, int y) {
                     if (y >= 10 && y < 14)
                         return x < 1100 ? 0 : 255;
                     if (y >= 100 && y < 500)
                         return (x % 7) * 40;
                     return y == 600 ? 0x87 : 255;
                 }},
        // Runs of 260 and 261 bytes and single rows of 259 bytes copied from above: lengths
        // that do not split into copies of 258 and a rest.
        PageCase{"runsJustOverACopy", 1044, 8,
                 [](int x, int y) { return (y == 1 && x < 520) || (y == 4 && x < 522) ? 0 : 255; }},
        PageCase{"rowsJustOverACopy", 516, 12, [](int, int y) { return (y / 3) % 2 ? 0 : 255; }},
        // Rows of 15 KB, a page as wide as PngTarget allows: copies of the row above use the
        // farthest distance codes.
        PageCase{"wideRepeatedRows", 29999, 6,
                 [](int x, int y) { return y < 2 ? 255 : (x % 5) * 50; }},
        // Rows longer than deflate's window: repeated rows cannot be copied from above.
        PageCase{"rowsBeyondTheWindow", 66000, 4, [](int x, int) { return (x % 3) * 100; }},
        PageCase{"textLike", 623, 400, textLike}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngEncoderInput, OnlyGreyPagesAreEncoded) {
    QByteArray png;
    EXPECT_FALSE(encodeGreyPng(QImage(), png));
    QImage colour(10, 10, QImage::Format_RGB32);
    colour.fill(Qt::white);
    EXPECT_FALSE(encodeGreyPng(colour, png));
}

} // namespace
} // namespace kestrel::report
