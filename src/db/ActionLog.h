#pragma once

#include "common/AppState.h"
#include "common/Clock.h"
#include "common/RegionalSettings.h"
#include "db/HostIdentity.h"

#include <QString>
#include <QTime>

#include <cstdint>

namespace kestrel::db {

class TDM;

// A time in the program's own long time format: h/hh hours (always 24-hour), n/nn or
// m/mm minutes, s/ss seconds, z/zzz milliseconds, ":" the time separator, quoted text as is.
QString formatLongTime(const QTime& time, const FormatSettings& format);

// Lookups by caption, the random quote and the action log.
class ActionLog final {
public:
    ActionLog(TDM& dm, AppState& state, const Clock& clock, const RegionalSettings& regional,
              HostIdentity host);

    // 0 when the caption is absent, -1 on any error.
    std::int32_t GetLookupID(const QString& Caption);
    // ac_PrintID := the id of "ac_Print".
    void LoadActionTypeIDs();
    // 1 when the caption is absent, -1 on any error.
    std::int32_t LookupFormID(const QString& Caption);
    // Failure shows only as an empty QuoteText; the other two keep their values then.
    void SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart, QString& QuoteText);
    // True when the row was written; else lastInsertError() says why. Never raises.
    bool InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID, const QString& Description,
                         std::int32_t TableID, std::int32_t ObjectID);
    const QString& lastInsertError() const { return lastInsertError_; }

    // Empty when the address cannot be had.
    QString GetLocalIP() const;
    // Raises when the name cannot be had.
    QString GetComputerNameText() const;

private:
    TDM& dm_;
    AppState& state_;
    const Clock& clock_;
    const RegionalSettings& regional_;
    HostIdentity host_;
    QString lastInsertError_;
};

} // namespace kestrel::db
