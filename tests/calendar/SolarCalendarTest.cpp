/*
 * Holds the Gregorian to solar conversion to account from several sides: a table of known dates,
 * the smaller rules for leap years, month boundaries and day corrections, a daily comparison with
 * Qt's Jalali calendar, and a walk that accepts no gap or repeat between days. The date table goes
 * through solarText, which converts first and pads afterwards, so a failing row can come from
 * either step. Padding therefore has a table of its own. The last test takes its dates from a
 * FixedClock that it moves by hand.
 */
#include "calendar/SolarCalendar.h"

#include <QCalendar>
#include <QDate>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrel {
namespace {

// The three numbers are joined without leading zeros and PadSolarDate adds them: 2023-03-21 is
// first written as "1402/1/1" and comes back as "1402/01/01".
QString solarText(int year, int month, int day) {
    TSolarDate solar;
    GregorianToSolar(year, month, day, solar);
    QString text;
    PadSolarDate(QStringLiteral("%1/%2/%3").arg(solar.Year).arg(solar.Month).arg(solar.Day), text);
    return text;
}

struct DateCase {
    int year, month, day;
    const char* solar;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.year << "-" << c.month << "-" << c.day << " -> " << c.solar;
}

class GregorianToSolarTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(GregorianToSolarTable, GivesTheRulesDate) {
    const DateCase& c = GetParam();
    EXPECT_EQ(solarText(c.year, c.month, c.day), QString::fromLatin1(c.solar))
        << c.year << "-" << c.month << "-" << c.day;
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, GregorianToSolarTable,
    ::testing::Values(
        // The reference table.
        DateCase{2023, 3, 20, "1401/12/29"}, DateCase{2023, 3, 21, "1402/01/01"},
        DateCase{2024, 2, 29, "1402/12/10"}, DateCase{2024, 3, 19, "1402/12/29"},
        DateCase{2024, 3, 20, "1403/01/01"}, DateCase{2023, 9, 23, "1402/07/01"},
        DateCase{2024, 12, 21, "1403/10/01"}, DateCase{2025, 1, 1, "1403/10/12"},
        DateCase{2025, 3, 20, "1403/12/30"},
        // Where the rule parts from the astronomical calendar (1408/01/01); the rule wins.
        DateCase{2029, 3, 20, "1407/12/30"}, DateCase{2029, 3, 21, "1408/01/01"},
        // December folds month 22 to 10; the year turns without touching the solar year.
        DateCase{2023, 12, 21, "1402/09/30"}, DateCase{2023, 12, 22, "1402/10/01"},
        DateCase{2023, 12, 31, "1402/10/10"}, DateCase{2024, 1, 1, "1402/10/11"},
        // After a Gregorian leap year January and February boundaries move a day earlier.
        DateCase{2025, 1, 19, "1403/10/30"}, DateCase{2025, 1, 20, "1403/11/01"},
        DateCase{2024, 1, 20, "1402/10/30"}, DateCase{2024, 1, 21, "1402/11/01"},
        DateCase{2024, 2, 19, "1402/11/30"}, DateCase{2024, 2, 20, "1402/12/01"},
        DateCase{2024, 3, 1, "1402/12/11"},
        // 2000 is leap (divisible by 400), 2100 is not (divisible by 100).
        DateCase{2000, 2, 29, "1378/12/10"}, DateCase{2000, 3, 20, "1379/01/01"},
        DateCase{2100, 2, 28, "1478/12/09"}, DateCase{2100, 3, 1, "1478/12/10"},
        DateCase{2100, 3, 21, "1479/01/01"},
        // First and last days of the six 31-day months and of Mehr.
        DateCase{2023, 8, 22, "1402/05/31"}, DateCase{2023, 9, 22, "1402/06/31"},
        DateCase{2023, 10, 22, "1402/07/30"}, DateCase{2023, 10, 23, "1402/08/01"}));

TEST(SolarCalendar, GregorianLeapYearRule) {
    EXPECT_TRUE(IsGregorianLeapYear(2024));
    EXPECT_TRUE(IsGregorianLeapYear(2000));
    // 1900 divides by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(IsGregorianLeapYear(1900));
    EXPECT_FALSE(IsGregorianLeapYear(2023));
    EXPECT_EQ(GregorianMonthDays(2024, 2), 29);
    EXPECT_EQ(GregorianMonthDays(2100, 2), 28);
    EXPECT_EQ(GregorianMonthDays(2023, 4), 30);
    EXPECT_EQ(GregorianMonthDays(2023, 12), 31);
}

// The boundary is the last day of the Gregorian month that still belongs to the solar month begun
// earlier. For March 2023 it is 20: the table has 20 March as 1401/12/29 and 21 March as
// 1402/01/01.
TEST(SolarCalendar, BoundariesAndCorrections) {
    // 2023 is not leap, 2024 is; 2025 follows a leap year.
    EXPECT_EQ(SolarMonthBoundary(2023, 3), 20);
    EXPECT_EQ(SolarMonthBoundary(2024, 3), 19);
    // January 2024 keeps 20 although 2024 is leap, because its own leap day comes later. The shift
    // reaches January only in the following year, as 2025 shows with 19.
    EXPECT_EQ(SolarMonthBoundary(2024, 1), 20);
    EXPECT_EQ(SolarMonthBoundary(2025, 1), 19);
    EXPECT_EQ(SolarMonthBoundary(2025, 2), 18);
    EXPECT_EQ(SolarMonthBoundary(2023, 12), 21);
    EXPECT_EQ(SolarMonthBoundary(2024, 12), 20);

    // The expected values equal the length of the solar month that ends in this Gregorian month,
    // less the length of the Gregorian month itself. February 2024 gives 30 - 29 = 1 and February
    // 2023 gives 30 - 28 = 2. March 2025 gives 30 - 31 = -1, since 1403 has a 30th of month 12,
    // while March 2023 gives 29 - 31 = -2.
    EXPECT_EQ(SolarDayCorrection(2024, 2), 1);
    EXPECT_EQ(SolarDayCorrection(2023, 2), 2);
    EXPECT_EQ(SolarDayCorrection(2025, 3), -1);
    EXPECT_EQ(SolarDayCorrection(2023, 3), -2);
    for (int month : {1, 10, 12})
        EXPECT_EQ(SolarDayCorrection(2023, month), -1) << month;
    for (int month : {4, 6, 9})
        EXPECT_EQ(SolarDayCorrection(2023, month), 1) << month;
    for (int month : {5, 7, 8, 11})
        EXPECT_EQ(SolarDayCorrection(2023, month), 0) << month;
}

// Up to and including the boundary day the solar year is 622 behind the Gregorian one, from the
// next day 621: 2023 - 622 = 1401, then 2023 - 621 = 1402.
TEST(SolarCalendar, SolarYearTurnsTheDayAfterTheMarchBoundary) {
    EXPECT_EQ(SolarYearOf(2023, 3, 20), 1401);
    EXPECT_EQ(SolarYearOf(2023, 3, 21), 1402);
    EXPECT_EQ(SolarYearOf(2024, 3, 19), 1402);
    EXPECT_EQ(SolarYearOf(2024, 3, 20), 1403);
    EXPECT_EQ(SolarYearOf(2024, 2, 29), 1402);
    EXPECT_EQ(SolarYearOf(2024, 4, 1), 1403);
}

// Between 1994 and 2028 the rule agrees with the Jalali calendar day by day.
TEST(SolarCalendar, AgreesWithJalaliCalendarFrom1994To2028) {
    const QCalendar jalali(QCalendar::System::Jalali);
    ASSERT_TRUE(jalali.isValid());
    int mismatches = 0;
    // Both ends are included. The range cannot simply be extended: on 2029-03-20 the table above
    // expects 1407/12/30, where the astronomical calendar already has 1408/01/01.
    for (QDate d(1994, 1, 1); d <= QDate(2028, 12, 31); d = d.addDays(1)) {
        TSolarDate solar;
        GregorianToSolar(d.year(), d.month(), d.day(), solar);
        const QCalendar::YearMonthDay expected = jalali.partsFromDate(d);
        if (solar.Year != expected.year || solar.Month != expected.month ||
            solar.Day != expected.day) {
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << " gives " << solar.Year << "/"
                          << solar.Month << "/" << solar.Day;
            // ADD_FAILURE lets the loop go on, so several wrong days are listed; the eleventh ends
            // it, to keep a general fault from flooding the output.
            if (++mismatches > 10)
                break;
        }
    }
}

// Each next Gregorian day is the next solar day, across a century of leap years.
TEST(SolarCalendar, ConsecutiveDaysStayConsecutive) {
    TSolarDate previous;
    // The walk needs a day before its first one, so 1 January 1950 is converted here and the loop
    // starts on the 2nd.
    GregorianToSolar(1950, 1, 1, previous);
    for (QDate d(1950, 1, 2); d <= QDate(2050, 12, 31); d = d.addDays(1)) {
        TSolarDate solar;
        GregorianToSolar(d.year(), d.month(), d.day(), solar);
        const bool nextDay = solar.Year == previous.Year && solar.Month == previous.Month &&
                             solar.Day == previous.Day + 1;
        const bool nextMonth = solar.Year == previous.Year && solar.Month == previous.Month + 1 &&
                               solar.Day == 1 && previous.Day >= 29;
        // The length of month 12 varies, so the day before is not fixed here: 1402/12/29 and
        // 1403/12/30 are both followed by the first day of a year.
        const bool nextYear = solar.Year == previous.Year + 1 && solar.Month == 1 &&
                              solar.Day == 1 && previous.Month == 12;
        ASSERT_TRUE(nextDay || nextMonth || nextYear)
            << d.toString(Qt::ISODate).toStdString() << " gives " << solar.Year << "/"
            << solar.Month << "/" << solar.Day;
        // The succession checks alone would let a month run on to day 32 and beyond; this caps
        // months 1 to 6 at 31 days and the rest at 30.
        ASSERT_LE(solar.Day, solar.Month <= 6 ? 31 : 30);
        previous = solar;
    }
}

struct PadCase {
    const char* text;
    const char* padded;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" -> " << c.padded;
}

class PadSolarDateTable : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadSolarDateTable, Pads) {
    // The starting text shows whether the output was written at all: the row with empty input
    // expects it back unchanged, the others expect it replaced.
    QString result = QStringLiteral("untouched");
    PadSolarDate(QString::fromLatin1(GetParam().text), result);
    EXPECT_EQ(result, QString::fromLatin1(GetParam().padded)) << GetParam().text;
}

// A two-digit year is completed with 13, so "99/1/5" becomes "1399/01/05"; text that is already
// padded must come back the same.
INSTANTIATE_TEST_SUITE_P(
    Calendar, PadSolarDateTable,
    ::testing::Values(PadCase{"1402/1/5", "1402/01/05"}, PadCase{"1402/12/5", "1402/12/05"},
                      PadCase{"1402/1/15", "1402/01/15"}, PadCase{"1402/10/10", "1402/10/10"},
                      PadCase{"99/1/5", "1399/01/05"}, PadCase{"1402/10/1", "1402/10/01"},
                      PadCase{"1402/01/05", "1402/01/05"}, PadCase{"", "untouched"}));

TEST(SolarCalendar, TodaySolarTextReadsTheClock) {
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15)));
    EXPECT_EQ(TodaySolarText(clock), QStringLiteral("1403/01/01"));

    // One second before midnight still counts as the old day, here the last one of 1402.
    clock.set(QDateTime(QDate(2024, 3, 19), QTime(23, 59, 59)));
    QString text = QStringLiteral("old");
    // The form with an output argument has to replace what the string held before.
    TodaySolarText(text, clock);
    EXPECT_EQ(text, QStringLiteral("1402/12/29"));

    clock.set(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    EXPECT_EQ(TodaySolarText(clock), QStringLiteral("1403/10/12"));

    clock.set(QDateTime(QDate(2023, 9, 23), QTime(8, 0)));
    EXPECT_EQ(TodaySolarText(clock), QStringLiteral("1402/07/01"));
}

} // namespace
} // namespace kestrel
