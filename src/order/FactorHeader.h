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
// not exist, Details.FCT_ID is -1 and the caller must not use the other fields. error, when
// given, says why a failure failed; it stays empty when the order simply does not exist.
void LoadFactorDetails(db::TDM& dm, std::int32_t FactorID, TFactorDetails& Details,
                       QString* error = nullptr);

// The log line for an order whose header LoadFactorDetails did not give: "order N does not
// exist", or that it could not be read and why.
QString FactorHeaderProblem(std::int32_t FactorID, const QString& error);

// Fills Details from the current row of an open "FCT_Details" result, column by column in
// the procedure's read order. Raises db::DbError on a missing or unconvertible column; the
// fields read before it keep their values.
void ReadFactorDetails(const db::Command& Result, TFactorDetails& Details);

// The decimal text of a whole amount grouped in threes with "," and a trailing "-" when
// negative ("-1234567" -> "1,234,567-"). Empty for anything that is not a 64-bit integer.
QString GroupThousands(const QString& Text);

} // namespace kestrel
