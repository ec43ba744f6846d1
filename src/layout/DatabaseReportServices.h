/*
 * Implements the report services over two database objects that it borrows. Profile reading and
 * action-log writing share one error text, so lastError() speaks for the latest of those calls and
 * must be read before the next.
 */
#pragma once

#include "layout/ReportServices.h"

namespace kestrel::db {
class ActionLog;
class TDM;
} // namespace kestrel::db

namespace kestrel {

// The builder's database work on the process's connection.
class DatabaseReportServices final : public ReportServices {
public:
    DatabaseReportServices(db::TDM& dm, db::ActionLog& actionLog)
        : dm_(dm), actionLog_(actionLog) {}

    void ReadPrintProfile(std::int32_t PrintLineID, TMyReport& Profile) override;
    void SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) override;
    std::int32_t LookupFormID(const QString& Caption) override;
    bool InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID, const QString& Description,
                         std::int32_t TableID, std::int32_t ObjectID) override;
    QString lastError() const override { return lastError_; }

private:
    // Held by reference and not owned: both must outlive this object.
    db::TDM& dm_;
    db::ActionLog& actionLog_;
    QString lastError_;
};

} // namespace kestrel
