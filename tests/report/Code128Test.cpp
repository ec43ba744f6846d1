#include "report/Code128.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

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

// Bars are drawn in whole device dots per module. Where rounding up would widen them past
// their rectangle (3.6 or 4.7 dots a module), they are drawn a dot narrower instead: the bars
// and both quiet zones stay inside it.
TEST(Code128, BarsAndQuietZonesStayInsideTheirRectangle) {
    const QString text =
        QString(QChar(0xE6)) + QChar(0xCD) + QStringLiteral("!7Mq") + QChar(0xCE) + QChar(0xE6);
    const double size = 30;
    for (double dotsPerModule : {3.17, 3.6, 4.69}) {
        const double scale = dotsPerModule / Code128::moduleWidthPx(size);
        const double widthPx = Code128::widthPx(text, size);
        const int rectDots = int(std::round(widthPx * scale));
        QImage image(rectDots + 60, 20, QImage::Format_Grayscale8);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        Code128::draw(painter, QRectF(0, 0, widthPx, 20 / scale), text, size, Qt::black);
        painter.end();
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, 10)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << dotsPerModule;
        // first is the leading quiet zone: 10 modules of the drawn width.
        EXPECT_LE(last + 1 + first, rectDots) << dotsPerModule;
    }
}

} // namespace
} // namespace kestrel::report
