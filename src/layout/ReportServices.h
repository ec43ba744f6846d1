#pragma once

#include "layout/TMyReport.h"

#include <QString>

#include <cstdint>

namespace kestrel {

// What the report builder asks of the database: the print line's profile, a quote for the
// foot of an invoice, and the action-log row of a printed report. Each answers with a neutral
// value on failure and never raises.
class ReportServices {
public:
    virtual ~ReportServices() = default;

    virtual void ReadPrintProfile(std::int32_t PrintLineID, TMyReport& Profile) = 0;
    // Both trimmed; empty when there is none.
    virtual void SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) = 0;
    virtual std::int32_t LookupFormID(const QString& Caption) = 0;
    virtual bool InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID,
                                 const QString& Description, std::int32_t TableID,
                                 std::int32_t ObjectID) = 0;
    // Why the last ReadPrintProfile could not read all of the profile, or the last
    // InsertActionLog failed; empty when it did not.
    virtual QString lastError() const { return {}; }
};

} // namespace kestrel
