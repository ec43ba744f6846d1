/*
 * Checks which QVariant types Field takes for whole numbers and which for floating ones, and that
 * asInt64 reads the whole ones unchanged.
 */
#include "db/Field.h"

#include <QMetaType>

#include <gtest/gtest.h>

using kestrel::db::Field;

namespace {

// Whole numbers come in whatever integer type the driver picks; every reader of amounts and
// ids shares this one check.
TEST(Field, EveryIntegerTypeIsIntegralAndNothingElse) {
    // A bool, a text of digits such as 12 and an invalid QVariant are neither integral nor
    // floating, though QVariant could convert the first two to a number.
    const struct {
        QVariant value;
        bool integral;
        bool floating;
    } cases[] = {
        {QVariant::fromValue(int(-7)), true, false},
        {QVariant::fromValue(uint(7)), true, false},
        {QVariant::fromValue(qlonglong(5000)), true, false},
        {QVariant::fromValue(qulonglong(5000)), true, false},
        {QVariant::fromValue(short(3)), true, false},
        {QVariant::fromValue(ushort(3)), true, false},
        {QVariant::fromValue(char(3)), true, false},
        {QVariant::fromValue(static_cast<signed char>(-3)), true, false},
        {QVariant::fromValue(static_cast<unsigned char>(200)), true, false},
        {QVariant::fromValue(long(9)), true, false},
        {QVariant::fromValue(static_cast<unsigned long>(9)), true, false},
        {QVariant::fromValue(2.5), false, true},
        {QVariant::fromValue(2.5f), false, true},
        {QVariant(QStringLiteral("12")), false, false},
        {QVariant(true), false, false},
        {QVariant(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.metaType().name());
        EXPECT_EQ(Field::isIntegral(c.value), c.integral);
        EXPECT_EQ(Field::isFloating(c.value), c.floating);
        // For whole numbers the value must survive as well: -7 stays -7, and the unsigned char 200
        // stays 200 and does not become -56.
        if (c.integral) {
            EXPECT_EQ(Field(QStringLiteral("n"), c.value).asInt64(), c.value.toLongLong());
        }
    }
}

} // namespace
