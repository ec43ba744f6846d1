/*
 * Converts Gregorian dates to the Iranian solar calendar by table and formats them as text. Each
 * Gregorian month holds one boundary day: days after it belong to the solar month that starts
 * there, the others to the month before. GregorianToSolar combines that boundary with a
 * correction, and TodaySolarText pads the outcome through PadSolarDate.
 */
#include "calendar/SolarCalendar.h"

#include <array>

namespace kestrel {

namespace {

constexpr std::array<int, 12> MonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<int, 12> BoundaryBase{20, 19, 20, 20, 21, 21, 22, 22, 22, 22, 21, 21};

bool validMonth(int Month) {
    return Month >= 1 && Month <= 12;
}

} // namespace

bool IsGregorianLeapYear(int Year) {
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int GregorianMonthDays(int Year, int Month) {
    if (!validMonth(Month))
        return 0;
    int days = MonthDays[static_cast<std::size_t>(Month - 1)];
    if (Month == 2 && IsGregorianLeapYear(Year))
        ++days;
    return days;
}

// Last day of the Gregorian month that still belongs to the earlier solar month. A leap day moves
// it one day back from March until the next February, so January and February look at the year
// before: March gives 20 in 2023 and 19 in 2024.
int SolarMonthBoundary(int Year, int Month) {
    if (!validMonth(Month))
        return 0;
    int boundary = BoundaryBase[static_cast<std::size_t>(Month - 1)];
    const bool earlyMonth = Month == 1 || Month == 2;
    if ((earlyMonth && IsGregorianLeapYear(Year - 1)) || (!earlyMonth && IsGregorianLeapYear(Year)))
        --boundary;
    return boundary;
}

// The day count needs last month's length and boundary, but the caller uses this month's; this
// makes up the difference. April 2023: 30 - 20 + 1 = 11, the same as March's 31 - 20.
int SolarDayCorrection(int Year, int Month) {
    switch (Month) {
    case 1:
    case 10:
    case 12:
        return -1;
    case 2:
        return IsGregorianLeapYear(Year) ? 1 : 2;
    case 3:
        return IsGregorianLeapYear(Year - 1) ? -1 : -2;
    case 4:
    case 6:
    case 9:
        return 1;
    default:
        return 0;
    }
}

int SolarYearOf(int Year, int Month, int Day) {
    if (Month > 3 || (Month == 3 && Day > SolarMonthBoundary(Year, 3)))
        return Year - 621;
    return Year - 622;
}

// Expects a real Gregorian date. 20 March 2024 lies past boundary 19, giving day 1, month 13,
// hence 1, of 1403. 10 March gives 31 + 10 - 19 - 2 = 20, month 12 of 1402.
void GregorianToSolar(int Year, int Month, int Day, TSolarDate& SolarDate) {
    SolarDate.Year = static_cast<std::uint16_t>(SolarYearOf(Year, Month, Day));
    const int boundary = SolarMonthBoundary(Year, Month);
    int day = 0;
    int month = 0;
    if (boundary < Day) {
        day = Day - boundary;
        month = Month + 10;
    } else {
        day = GregorianMonthDays(Year, Month) + Day - boundary + SolarDayCorrection(Year, Month);
        month = Month + 9;
    }
    // Month 12 must skip the remainder, which would make it 0.
    if (month > 12)
        month %= 12;
    SolarDate.Month = static_cast<std::uint16_t>(month);
    SolarDate.Day = static_cast<std::uint16_t>(day);
}

void TodaySolarText(QString& Text, const Clock& clock) {
    const QDate today = clock.now().toLocalTime().date();
    TSolarDate solar;
    GregorianToSolar(today.year(), today.month(), today.day(), solar);
    const QString plain =
        QStringLiteral("%1/%2/%3").arg(solar.Year).arg(solar.Month).arg(solar.Day);
    PadSolarDate(plain, Text);
}

QString TodaySolarText(const Clock& clock) {
    QString text;
    TodaySolarText(text, clock);
    return text;
}

// 1403/1/5 becomes 1403/01/5 at position 7 and 1403/01/05 at position 9. A two-digit year first
// gets 13 in front: 99/1/5 ends as 1399/01/05. Empty text leaves Result as it was.
void PadSolarDate(const QString& Text, QString& Result) {
    if (Text.isEmpty())
        return;
    const QChar slash(u'/');
    QString copy = Text;
    // Positions are 1-based and the copy grows while it is scanned.
    for (int i = 1; i <= 10; ++i) {
        const bool isSlash = i <= copy.size() && copy.at(i - 1) == slash;
        if (isSlash) {
            if (i == 3)
                copy = QStringLiteral("13") + copy;
            else if (i == 7)
                copy = copy.left(5) + QStringLiteral("0") + copy.mid(5);
        } else if (copy.size() == 9 && i == 9) {
            copy = copy.left(8) + QStringLiteral("0") + copy.mid(8, 1);
        }
    }
    Result = copy;
}

} // namespace kestrel
