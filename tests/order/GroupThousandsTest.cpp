/*
 * Fixes how GroupThousands turns the text of a whole number into groups of three digits, with a
 * minus sign moved to the end, and which texts it refuses by returning an empty string.
 */
#include "order/FactorHeader.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kestrel {
namespace {

struct GroupCase {
    const char* text;
    // An empty string here means that the text is refused, not that it is zero.
    const char* grouped;
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" -> \"" << c.grouped << '"';
}

class GroupThousandsTable : public ::testing::TestWithParam<GroupCase> {};

// An empty QString equals a null one in comparison, so a refusal may return either.
TEST_P(GroupThousandsTable, Groups) {
    EXPECT_EQ(GroupThousands(QString::fromLatin1(GetParam().text)),
              QString::fromLatin1(GetParam().grouped));
}

// The longest numbers are the two ends of the signed 64-bit range; one step beyond either end is
// refused. Even "1250.0" is refused, although its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Order, GroupThousandsTable,
    ::testing::Values(GroupCase{"123", "123"}, GroupCase{"1234", "1,234"},
                      GroupCase{"12345", "12,345"}, GroupCase{"123456789", "123,456,789"},
                      GroupCase{"-1234567", "1,234,567-"}, GroupCase{"1250.5", ""},
                      GroupCase{"0", "0"}, GroupCase{"1", "1"}, GroupCase{"123456", "123,456"},
                      GroupCase{"1000000", "1,000,000"}, GroupCase{"-5000", "5,000-"},
                      GroupCase{"-1", "1-"},
                      GroupCase{"9223372036854775807", "9,223,372,036,854,775,807"},
                      GroupCase{"-9223372036854775808", "9,223,372,036,854,775,808-"},
                      GroupCase{"9223372036854775808", ""}, GroupCase{"-9223372036854775809", ""},
                      // Signs, blanks and zeros come from the parsed value, never from the text.
                      GroupCase{"+5", "5"}, GroupCase{"+123456", "123,456"}, GroupCase{" 5", "5"},
                      GroupCase{" 1234", "1,234"}, GroupCase{"007", "7"}, GroupCase{"-0", "0"},
                      GroupCase{"1e3", ""}, GroupCase{"", ""}, GroupCase{"1,234", ""},
                      GroupCase{"12a", ""}, GroupCase{"-", ""}, GroupCase{"0x10", ""},
                      GroupCase{"1250.0", ""}));

// Kept outside the table because the table reads its texts as Latin-1, which has no Persian
// digits.
TEST(GroupThousands, PersianDigitsAreNotAnAmount) {
    EXPECT_EQ(GroupThousands(QStringLiteral("۱۲۳۴")), QString());
}

} // namespace
} // namespace kestrel
