#include "common/Text.h"

#include <gtest/gtest.h>

using kestrel::Trim;

TEST(Text, TrimRemovesBlanksAndControlCharactersOnBothSides)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("   "), QStringLiteral("")},
        {QStringLiteral(" \t\r\nعلی رضا\r\n"), QStringLiteral("علی رضا")},
        {QStringLiteral("a  b"), QStringLiteral("a  b")},
        {QStringLiteral("\x01x\x1f"), QStringLiteral("x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.in), c.out) << c.in.toStdString();
}
