#pragma once

#include "app/TRemoteActionDetails.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace kestrel {

class Clock;
class Log;
class RegionalSettings;

namespace db {
class TDM;
}

// The time of day as "HH:mm:ss" on a 24-hour clock, whatever the machine shows.
QString CurrentTime24(const Clock& clock);

// Stands for an action type that does not fit in 8 bits; no print operation has it.
inline constexpr std::uint8_t UnknownActionType = 0;

// A pending row that "RMA_Select" passes over because it cannot be read: the column at fault
// and its value as text.
struct UnreadableRemoteAction {
    std::int64_t RMA_ID = 0;
    QString column;
    QString value;
};

// Reads the next pending remote action with "RMA_Select". RMA_ID is -1 when nothing is
// pending or the call failed; then error (when given) says why, or stays empty.
void SelectNextRemoteAction(db::TDM& dm, TRemoteActionDetails& details, QString* error = nullptr);

// The pending rows "RMA_Select" passes over (our own engines only). False when the call failed.
bool SelectUnreadableRemoteActions(db::TDM& dm, QList<UnreadableRemoteAction>& rows,
                                   QString* error = nullptr);

// Hands out again at once, with "RMA_Release", the requests an earlier agent of this host and
// data folder held when it ended; only an agent that holds the data folder's lock may ask, as
// that proves the earlier one gone. The number released, or -1 (and the reason in error). The
// next "RMA_Select" hands them out as repeats, so their tickets follow the ledger's marks.
int ReleaseClaimsOfEndedAgent(db::TDM& dm, const QString& hostName, const QString& dataFolder,
                              QString* error = nullptr);

// Marks an action done with "RMA_Active", stamped with today's date in the machine's date
// separator and CurrentTime24. Never raises; false (and the reason in error) when it failed.
// stamp, when given, receives the date and time sent, separated by a blank.
bool MarkRemoteActionDone(db::TDM& dm, const Clock& clock, const RegionalSettings& regional,
                          std::int32_t RMA_ID, QString* error = nullptr, QString* stamp = nullptr);

// The agent's side of the queue between two steps: the actions this process has printed, so
// that none is printed twice by it, and those whose mark failed, so that only the mark is
// tried again.
class RemoteActionQueue final {
public:
    RemoteActionQueue(db::TDM& dm, const Clock& clock, const RegionalSettings& regional,
                      const Log& log);

    // Called before the print operations run for an action.
    void NotePrinted(std::int32_t RMA_ID);
    bool AlreadyPrinted(std::int32_t RMA_ID) const;

    // Runs before every mark: what was printed must be durable before it is marked.
    void setBeforeMark(std::function<void()> settle) { beforeMark_ = std::move(settle); }
    // Runs after each mark the database took.
    void setAfterMark(std::function<void(std::int32_t RMA_ID)> marked) {
        afterMark_ = std::move(marked);
    }

    // Marks a printed action done; when that fails it is kept (and logged) for RetryMarks.
    bool MarkDone(std::int32_t RMA_ID);
    // Tries each kept mark once more, logging each failure; true when none is left waiting.
    bool RetryMarks();
    bool HasUnmarked() const { return !unmarked_.empty(); }

private:
    bool mark(std::int32_t RMA_ID, bool retry);

    // Enough to cover every action a mark can still be owed for; older ids are long done.
    static constexpr std::size_t PrintedKept = 4096;

    db::TDM& dm_;
    const Clock& clock_;
    const RegionalSettings& regional_;
    const Log& log_;
    std::deque<std::int32_t> printedOrder_;
    QSet<std::int32_t> printed_;
    std::vector<std::int32_t> unmarked_;
    std::function<void()> beforeMark_;
    std::function<void(std::int32_t)> afterMark_;
};

} // namespace kestrel
