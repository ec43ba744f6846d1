#include "report/Code128.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kestrel::report {
namespace {

TEST(Code128, EverySymbolIsElevenModulesAndStopIsThirteen) {
    for (int v = 0; v <= 105; ++v) {
        const auto& p = Code128::pattern(v);
        ASSERT_EQ(p.size(), 6u) << v;
        EXPECT_EQ(std::accumulate(p.begin(), p.end(), 0), 11) << v;
    }
    const auto& stop = Code128::pattern(106);
    ASSERT_EQ(stop.size(), 7u);
    EXPECT_EQ(std::accumulate(stop.begin(), stop.end(), 0), 13);
    EXPECT_TRUE(Code128::pattern(107).empty());
}

TEST(Code128, FontTextAddressesSymbolValues) {
    // Frame, start C, 01 23 45, check 81, stop, frame.
    const QString text =
        QString(QChar(0xE6)) + QChar(0xCD) + QStringLiteral("!7Mq") + QChar(0xCE) + QChar(0xE6);
    EXPECT_EQ(Code128::symbols(text), (std::vector<int>{105, 1, 23, 45, 81, 106}));
    EXPECT_EQ(Code128::quietZones(text), 2);
    // Values 95..102 are written from U+00C3 on.
    EXPECT_EQ(Code128::symbols(QString(QChar(0xC3)) + QChar(0xCA)), (std::vector<int>{95, 102}));
    // Characters outside the font's map draw nothing.
    EXPECT_TRUE(Code128::symbols(QStringLiteral("سلام")).empty());
}

TEST(Code128, WidthGrowsWithSizeAndSymbols) {
    const QString text = QString(QChar(0xCD)) + QStringLiteral("!7Mq") + QChar(0xCE);
    // 5 symbols of 11 modules and the stop of 13.
    EXPECT_DOUBLE_EQ(Code128::widthPx(text, 40), 68 * Code128::moduleWidthPx(40));
    EXPECT_GT(Code128::widthPx(text, 40), Code128::widthPx(text, 25));
    EXPECT_GT(Code128::barHeightPx(40), Code128::barHeightPx(25));
}

} // namespace
} // namespace kestrel::report
