#include "report/BitImage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>

namespace kestrel::report {
namespace {

// The threshold packs sixteen dots a step; any width, threshold and grey level must give what
// a dot-by-dot comparison gives, the padding bits of a row white.
TEST(BitImage, ThresholdMatchesDotByDotForAnyWidthAndLevel) {
    std::mt19937 random(20261216);
    const int widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 383, 384, 576, 577};
    const int thresholds[] = {0, 1, 127, 128, 129, 200, 255, 256};
    for (int width : widths) {
        for (int threshold : thresholds) {
            QImage grey(width, 5, QImage::Format_Grayscale8);
            for (int y = 0; y < grey.height(); ++y)
                for (int x = 0; x < width; ++x)
                    grey.scanLine(y)[x] = static_cast<uchar>(random() % 256);
            grey.scanLine(0)[0] = static_cast<uchar>(std::clamp(threshold, 0, 255));
            const BitImage bits = BitImage::fromImage(grey, threshold);
            ASSERT_EQ(bits.width(), width);
            ASSERT_EQ(bits.bytesPerRow(), (width + 7) / 8);
            for (int y = 0; y < grey.height(); ++y) {
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(bits.black(x, y), grey.scanLine(y)[x] < threshold)
                        << "width " << width << " threshold " << threshold << " at " << x;
                for (int x = width; x < bits.bytesPerRow() * 8; ++x)
                    ASSERT_FALSE(bits.black(x, y)) << "padding bit " << x;
            }
            // Back to a picture and again: the same dots.
            EXPECT_EQ(BitImage::fromImage(bits.toImage()), bits);
        }
    }
}

TEST(BitImage, RowsAppendOnlyAtTheSameWidth) {
    BitImage top(16, 2);
    top.setBlack(3, 1, true);
    BitImage below(16, 3);
    below.setBlack(15, 2, true);
    top.appendRows(below);
    EXPECT_EQ(top.height(), 5);
    EXPECT_TRUE(top.black(3, 1));
    EXPECT_TRUE(top.black(15, 4));
    top.appendRows(BitImage(8, 1));
    EXPECT_EQ(top.height(), 5);
}

} // namespace
} // namespace kestrel::report
