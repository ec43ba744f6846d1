/*
 * Hands each report service call on to the profile reader or the action log, and keeps the error
 * text of the two calls that give one.
 */
#include "layout/DatabaseReportServices.h"

#include "db/ActionLog.h"
#include "layout/ReadPrintProfile.h"

namespace kestrel {

void DatabaseReportServices::ReadPrintProfile(std::int32_t PrintLineID, TMyReport& Profile) {
    // The qualified name is needed: inside the class the plain one finds this member.
    kestrel::ReadPrintProfile(dm_, PrintLineID, Profile, &lastError_);
}

void DatabaseReportServices::SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) {
    QString text;
    actionLog_.SelectRandomQuote(QuoteValue, QuoteSecondPart, text);
    // An empty text counts as no quote, so neither part keeps what the call left in it.
    if (text.isEmpty()) {
        QuoteValue.clear();
        QuoteSecondPart.clear();
    }
}

std::int32_t DatabaseReportServices::LookupFormID(const QString& Caption) {
    return actionLog_.LookupFormID(Caption);
}

bool DatabaseReportServices::InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID,
                                             const QString& Description, std::int32_t TableID,
                                             std::int32_t ObjectID) {
    const bool written =
        actionLog_.InsertActionLog(ActionTypeID, FormID, Description, TableID, ObjectID);
    lastError_ = written ? QString() : actionLog_.lastInsertError();
    return written;
}

} // namespace kestrel
