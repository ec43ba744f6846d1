#pragma once

#include "app/TRemoteActionDetails.h"

#include <QString>

#include <cstdint>

namespace kestrel {

class Clock;
class RegionalSettings;

namespace db {
class TDM;
}

// The time of day as "HH:mm:ss" on a 24-hour clock, whatever the machine shows.
QString CurrentTime24(const Clock& clock);

// Reads the next pending remote action with "RMA_Select". RMA_ID is -1 when nothing is
// pending or the call failed; then error (when given) says why, or stays empty.
void SelectNextRemoteAction(db::TDM& dm, TRemoteActionDetails& details, QString* error = nullptr);

// Marks an action done with "RMA_Active", stamped with today's date in the machine's date
// separator and CurrentTime24. Never raises; false (and the reason in error) when it failed.
// stamp, when given, receives the date and time sent, separated by a blank.
bool MarkRemoteActionDone(db::TDM& dm, const Clock& clock, const RegionalSettings& regional,
                          std::int32_t RMA_ID, QString* error = nullptr, QString* stamp = nullptr);

} // namespace kestrel
