/*
 * Runs tables of stored text through the setting converters and pins the typed value each one
 * yields. The Bool, Int, Int8 and Decimal suites share one pattern: a case struct holds the text,
 * the default and the expected value, and a single parameterised test body feeds it to the
 * converter. Text that cannot be read must come back as the caller's default. The final test goes
 * through the convertSetting template, which has to give the same results as the direct calls.
 */
#include "db/SettingConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kestrel;
using namespace kestrel::db;

namespace {

// The decimal separator belongs to the case because numbers count as booleans too: "2,5" is true
// only when the separator is a comma.
struct BoolCase {
    const char* stored;
    bool fallback;
    QChar decimal;
    bool expected;
};

class BoolConversion : public ::testing::TestWithParam<BoolCase> {};

// Words are matched without regard to case, then the text is tried as a number, where zero is
// false and anything else is true. "-3" is therefore true, and "0.0" is false even against a
// default of true.
TEST_P(BoolConversion, ReadsWordsAndNumbersElseTheDefault) {
    const BoolCase& c = GetParam();
    EXPECT_EQ(settingToBool(QString::fromUtf8(c.stored), c.fallback, c.decimal), c.expected)
        << "stored \"" << c.stored << "\" default " << c.fallback;
}

// "yes", the empty text and "0.5" on a comma machine run with both defaults, so a converter that
// always gave the same answer for unreadable text would fail one row of each pair. "Truex" shows
// that the whole text must match, not just its start.
INSTANTIATE_TEST_SUITE_P(
    Table, BoolConversion,
    ::testing::Values(BoolCase{"True", false, u'.', true}, BoolCase{"true", false, u'.', true},
                      BoolCase{"TRUE", false, u'.', true}, BoolCase{"False", true, u'.', false},
                      BoolCase{"false", true, u'.', false}, BoolCase{"fAlSe", true, u'.', false},
                      BoolCase{"1", false, u'.', true}, BoolCase{"0", true, u'.', false},
                      BoolCase{"-3", false, u'.', true}, BoolCase{"0.0", true, u'.', false},
                      BoolCase{"2,5", false, u',', true}, BoolCase{"0,0", true, u',', false},
                      // A number written with the other separator is not a number here.
                      BoolCase{"0.5", true, u',', true}, BoolCase{"0.5", false, u',', false},
                      BoolCase{"yes", true, u'.', true}, BoolCase{"yes", false, u'.', false},
                      BoolCase{"no", true, u'.', true}, BoolCase{"T", false, u'.', false},
                      BoolCase{"", true, u'.', true}, BoolCase{"", false, u'.', false},
                      BoolCase{"Truex", false, u'.', false}));

struct IntCase {
    const char* stored;
    std::int32_t fallback;
    std::int32_t expected;
};

class IntConversion : public ::testing::TestWithParam<IntCase> {};

// Surrounding spaces and a leading plus are accepted, but the rest must be an integer to the last
// character: "12abc" gives the default and not 12.
TEST_P(IntConversion, ReadsA32BitIntegerElseTheDefault) {
    const IntCase& c = GetParam();
    EXPECT_EQ(settingToInt(QString::fromUtf8(c.stored), c.fallback), c.expected)
        << "stored \"" << c.stored << "\"";
}

// The limits are tested from both sides: 2147483647 is kept, while 2147483648 is one too many and
// gives the default 1 instead of wrapping. The lowest value is written as a subtraction because
// 2147483648 does not fit an int literal. Hexadecimal and non-Latin digits count as unreadable.
INSTANTIATE_TEST_SUITE_P(Table, IntConversion,
                         ::testing::Values(IntCase{"7", 1, 7}, IntCase{"-12", 1, -12},
                                           IntCase{"+5", 1, 5}, IntCase{" 42 ", 1, 42},
                                           IntCase{"0", 1, 0}, IntCase{"abc", 1, 1},
                                           IntCase{"abc", 0, 0}, IntCase{"", 1, 1},
                                           IntCase{"12abc", 1, 1}, IntCase{"1.5", 1, 1},
                                           IntCase{"-", 1, 1}, IntCase{"2147483647", 1, 2147483647},
                                           IntCase{"-2147483648", 1, -2147483647 - 1},
                                           IntCase{"2147483648", 1, 1}, IntCase{"0x10", 1, 1},
                                           IntCase{"١٢", 1, 1}));

struct Int8Case {
    const char* stored;
    std::uint8_t fallback;
    std::uint8_t expected;
};

class Int8Conversion : public ::testing::TestWithParam<Int8Case> {};

// Two different rules meet here. A number that fits 32 bits is cut down to its low byte, while
// text that is no such number gives the default.
TEST_P(Int8Conversion, KeepsTheLowEightBits) {
    const Int8Case& c = GetParam();
    EXPECT_EQ(settingToInt8(QString::fromUtf8(c.stored), c.fallback), c.expected)
        << "stored \"" << c.stored << "\"";
}

// 300 is 256 + 44, so 44 remains, and -1 has all its low bits set, so it becomes 255. 99999999999
// does not fit 32 bits, so it is not cut down but replaced by the default 3.
INSTANTIATE_TEST_SUITE_P(Table, Int8Conversion,
                         ::testing::Values(Int8Case{"2", 0, 2}, Int8Case{"255", 0, 255},
                                           Int8Case{"256", 0, 0}, Int8Case{"300", 0, 44},
                                           Int8Case{"-1", 0, 255}, Int8Case{"abc", 3, 3},
                                           Int8Case{"", 3, 3}, Int8Case{"99999999999", 3, 3}));

struct DecimalCase {
    const char* stored;
    double fallback;
    QChar decimal;
    double expected;
};

class DecimalConversion : public ::testing::TestWithParam<DecimalCase> {};

// The separator is passed in, so a case does not depend on the regional settings of the machine
// running the tests.
TEST_P(DecimalConversion, ReadsTheMachinesSeparatorOnly) {
    const DecimalCase& c = GetParam();
    EXPECT_DOUBLE_EQ(settingToDecimal(QString::fromUtf8(c.stored), c.fallback, c.decimal),
                     c.expected)
        << "stored \"" << c.stored << "\" separator " << c.decimal.toLatin1();
}

// The same text changes meaning with the separator: "4,5" is 4.5 with a comma but the default 4
// with a point. Exponents and a missing digit on one side of the point are fine, whereas "inf",
// "nan" and the overflowing "1e999" give the default, so no non-finite value reaches a setting.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalConversion,
    ::testing::Values(DecimalCase{"4.5", 4, u'.', 4.5}, DecimalCase{"4,5", 4, u',', 4.5},
                      DecimalCase{"4.5", 4, u',', 4}, DecimalCase{"4,5", 4, u'.', 4},
                      DecimalCase{"3", 4, u',', 3}, DecimalCase{"-0.25", 1, u'.', -0.25},
                      DecimalCase{".5", 1, u'.', 0.5}, DecimalCase{"2.", 1, u'.', 2},
                      DecimalCase{"1e2", 1, u'.', 100}, DecimalCase{"1.5E-1", 1, u'.', 0.15},
                      DecimalCase{" 2.5 ", 1, u'.', 2.5}, DecimalCase{"1,000.5", 1, u'.', 1},
                      DecimalCase{"abc", 1.5, u'.', 1.5}, DecimalCase{"", 3.5, u'.', 3.5},
                      DecimalCase{".", 2, u'.', 2}, DecimalCase{"1e", 2, u'.', 2},
                      DecimalCase{"inf", 2, u'.', 2}, DecimalCase{"nan", 2, u'.', 2},
                      DecimalCase{"1e999", 2, u'.', 2}));

// Spaces at both ends must survive, since text settings are not trimmed the way the numeric ones
// tolerate padding.
TEST(TextConversion, TakesTheTextUnchangedAndAbsentAsTheDefault) {
    EXPECT_EQ(settingToText(QStringLiteral("  HP LaserJet  "), QString()),
              QStringLiteral("  HP LaserJet  "));
    EXPECT_EQ(settingToText(QStringLiteral("رستوران"), QString()), QStringLiteral("رستوران"));
    EXPECT_EQ(settingToText(QString(), QString()), QString());
}

// Each call picks an input that tells the types apart: "300" gives 44 only through the eight-bit
// path, and "4.5" with a comma gives 4.0 only if the separator is passed on to the decimal
// converter.
TEST(ConvertSetting, DispatchesOnTheKeysType) {
    EXPECT_EQ(convertSetting<SettingType::Int>(QStringLiteral("abc"), 1, u'.'), 1);
    EXPECT_EQ(convertSetting<SettingType::Int8>(QStringLiteral("300"), 0, u'.'), 44);
    EXPECT_EQ(convertSetting<SettingType::Bool>(QStringLiteral("yes"), true, u'.'), true);
    EXPECT_DOUBLE_EQ(convertSetting<SettingType::Decimal>(QStringLiteral("4.5"), 4.0, u','), 4.0);
    EXPECT_EQ(convertSetting<SettingType::Text>(QStringLiteral("x "), QString(), u'.'),
              QStringLiteral("x "));
}

} // namespace
