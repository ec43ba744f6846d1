#pragma once

#include "order/TFactorDetails.h"

#include <QString>

#include <cstdint>

namespace kestrel {

namespace db {
class Command;
class TDM;
} // namespace db

// Fills Details from "FCT_Details". Never throws: on any failure, and when the order does
// not exist, Details.FCT_ID is -1 and the caller must not use the other fields.
void LoadFactorDetails(db::TDM& dm, std::int32_t FactorID, TFactorDetails& Details);

// Fills Details from the current row of an open "FCT_Details" result, column by column in
// the procedure's read order. Raises db::DbError on a missing or unconvertible column; the
// fields read before it keep their values.
void ReadFactorDetails(const db::Command& Result, TFactorDetails& Details);

// The decimal text of a whole amount grouped in threes with "," and a trailing "-" when
// negative ("-1234567" -> "1,234,567-"). Empty for anything that is not a 64-bit integer.
QString GroupThousands(const QString& Text);

} // namespace kestrel
