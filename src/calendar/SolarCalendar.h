#pragma once

#include "calendar/TSolarDate.h"
#include "common/Clock.h"

#include <QString>

namespace kestrel {

// The installation's own Gregorian-to-solar rule: a leap-year rule and a table of month
// boundaries. Printed dates must match what the other programs print, so this is not a
// general calendar library and differs from the astronomical calendar on some days.

bool IsGregorianLeapYear(int Year);

// Days of a Gregorian month (1 to 12); 0 for a month outside that range.
int GregorianMonthDays(int Year, int Month);

// The last Gregorian day of Month that still belongs to the solar month begun in the
// previous Gregorian month.
int SolarMonthBoundary(int Year, int Month);

// Makes up for the previous Gregorian month's length for days on or before the boundary.
int SolarDayCorrection(int Year, int Month);

int SolarYearOf(int Year, int Month, int Day);

// Month 1 to 12, day 1 to the month's length.
void GregorianToSolar(int Year, int Month, int Day, TSolarDate& SolarDate);

// Today's local date from the clock as solar text, e.g. "1403/01/01".
void TodaySolarText(QString& Text, const Clock& clock);
QString TodaySolarText(const Clock& clock);

// Pads "year/month/day" to two-digit month and day ("1402/1/5" -> "1402/01/05") and gives a
// two-digit year the century 13. An empty Text leaves Result unchanged.
void PadSolarDate(const QString& Text, QString& Result);

} // namespace kestrel
