/*
 * Reads the queue of remote actions through stored procedures and writes back that an action is
 * done. The free functions with an error pointer each turn exceptions into a text there and close
 * their procedure object whether it worked or not. RemoteActionQueue holds what must last between
 * calls: the ids already printed and the ids whose marking failed. An id that MarkDone could not
 * mark waits in unmarked_ until RetryMarks gets it through, and AlreadyPrinted can meanwhile tell
 * a caller that its paper is already out.
 */
#include "app/RemoteActionQueue.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "common/Text.h"
#include "db/ClaimSession.h"
#include "db/ConnectionParams.h"
#include "db/DbError.h"
#include "db/TDM.h"

#include <algorithm>
#include <exception>

namespace kestrel {

namespace {

// Callers may pass null when they do not want the text. The functions below first set it empty, so
// a text left by an earlier call is not taken for a new failure.
void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

// "HH" is the 24-hour field even in a locale with a morning/afternoon designator.
QString time24(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// The claim RMA_Select just made. When it cannot be read the action prints without the repeat
// mark: a mark on a first copy could get a new order set aside.
void ReadClaim(db::TDM& dm, TRemoteActionDetails& details) {
    // A procedure object of its own, because the caller's is still open on the row of RMA_Select.
    auto cmd = dm.NewStoredProc();
    try {
        cmd->setCommandText(QStringLiteral("RMA_SelectClaim"));
        cmd->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, details.RMA_ID);
        cmd->open();
        // The claim just made counts as one, so only a count of 2 or more means that the action
        // was claimed before.
        if (!cmd->eof() && cmd->field(QStringLiteral("RMA_ClaimCount")).asInt64() > 1) {
            details.IsRepeat = true;
            details.EarlierClaimHolder =
                cmd->field(QStringLiteral("RMA_PrevClaimHolder")).asString();
        }
    } catch (const std::exception&) {
        // Reading the holder can fail after the mark was set, so the mark is taken back here.
        details.IsRepeat = false;
    }
    cmd->close();
}

} // namespace

QString CurrentTime24(const Clock& clock) {
    return time24(clock.now().time());
}

// The result is told through RMA_ID: -1 stands for an empty queue and for a failure, and only the
// error text tells them apart. With an empty queue the other fields of details keep their former
// values, so RMA_ID must be looked at first.
void SelectNextRemoteAction(db::TDM& dm, TRemoteActionDetails& details, QString* error) {
    setError(error, QString());
    auto cmd = dm.NewStoredProc();
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("RMA_Select"));
        cmd->clearParameters();
        cmd->open();
        details.RMA_ID = -1;
        // A null first column is taken to mean that nothing is queued.
        if (!cmd->firstColumnIsNull()) {
            details.RMA_ID = cmd->field(QStringLiteral("RMA_ID")).asInteger();
            details.RMA_FCT_ID = cmd->field(QStringLiteral("RMA_FCT_ID")).asInteger();
            // A type outside 8 bits is no type we print: 257 must not wrap to kitchen tickets.
            const std::int64_t type = cmd->field(QStringLiteral("RMA_ActionType")).asInt64();
            details.RMA_ActionType =
                type >= 0 && type <= 255 ? static_cast<std::uint8_t>(type) : UnknownActionType;
            // The full number is kept beside the narrowed one: for a stored 257 the type is
            // UnknownActionType while this still says 257.
            details.RMA_ActionTypeAsStored = type;
            details.RMA_Date = Trim(cmd->field(QStringLiteral("RMA_Date")).asString());
            details.RMA_Time = Trim(cmd->field(QStringLiteral("RMA_Time")).asString());
            details.RMA_isDraft = cmd->field(QStringLiteral("RMA_isDraft")).asBoolean();
            details.RMA_FCT_Style =
                static_cast<std::uint8_t>(cmd->field(QStringLiteral("FCT_Style")).asInteger());
            details.RMA_Description =
                Trim(cmd->field(QStringLiteral("RMA_Description")).asString());
            details.RMA_UAC_ID = cmd->field(QStringLiteral("RMA_UAC_ID")).asInteger();
            details.RMA_LKP_PDA_ID = cmd->field(QStringLiteral("RMA_LKP_PDA_ID")).asInteger();
            details.RMA_PDA_Title = Trim(cmd->field(QStringLiteral("RMA_PDA_Title")).asString());
            // Cleared for each action, as details may carry the mark of an earlier one and
            // ReadClaim is not called on SQL Server.
            details.IsRepeat = false;
            details.EarlierClaimHolder.clear();
            if (dm.ADOConnection.spec().engine != db::Engine::SqlServer)
                ReadClaim(dm, details);
        }
    } catch (const db::DbError& e) {
        // The failure may come after the id was read; without this a half-filled action would look
        // ready to print.
        details.RMA_ID = -1;
        setError(error, e.message());
    } catch (const std::exception& e) {
        details.RMA_ID = -1;
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
}

// The return value separates no unreadable rows (true, empty list) from a failed query (false).
// After a failure part way through, rows holds what was read until then.
bool SelectUnreadableRemoteActions(db::TDM& dm, QList<UnreadableRemoteAction>& rows,
                                   QString* error) {
    setError(error, QString());
    rows.clear();
    auto cmd = dm.NewStoredProc();
    bool ok = false;
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("RMA_SelectUnreadable"));
        cmd->clearParameters();
        cmd->open();
        for (cmd->first(); !cmd->eof(); cmd->next())
            rows.append({cmd->field(QStringLiteral("RMA_ID")).asInt64(),
                         cmd->field(QStringLiteral("RMA_Column")).asString(),
                         cmd->field(QStringLiteral("RMA_Value")).asString()});
        ok = true;
    } catch (const db::DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
    return ok;
}

// Returns the number of claims released, 0 when the procedure gives no row, and -1 when it failed.
int ReleaseClaimsOfEndedAgent(db::TDM& dm, const QString& hostName, const QString& dataFolder,
                              QString* error) {
    setError(error, QString());
    const db::ClaimHolderFrame frame = db::ClaimHolderAround(hostName, dataFolder);
    auto cmd = dm.NewStoredProc();
    int released = -1;
    try {
        cmd->setCommandText(QStringLiteral("RMA_Release"));
        cmd->addParameter(QStringLiteral("@RMA_HolderStart"), db::ParamType::String, frame.start);
        cmd->addParameter(QStringLiteral("@RMA_HolderEnd"), db::ParamType::String, frame.end);
        cmd->open();
        released = cmd->eof() ? 0 : cmd->field(QStringLiteral("RMA_Released")).asInteger();
    } catch (const db::DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
    return released;
}

bool MarkRemoteActionDone(db::TDM& dm, const Clock& clock, const RegionalSettings& regional,
                          std::int32_t RMA_ID, QString* error, QString* stamp) {
    setError(error, QString());
    bool done = false;
    // The clock is read once, so date and time belong to the same moment. Two readings around
    // midnight could join the old date with 00:00:00.
    const QDateTime now = clock.now();
    const QString date = formatDateWithSeparator(now.date(), regional.dateSeparator());
    const QString time = time24(now.time());
    // Filled before the procedure runs, so the caller has the stamp even when marking fails.
    if (stamp != nullptr)
        *stamp = date + QLatin1Char(' ') + time;
    auto cmd = dm.NewStoredProc();
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("RMA_Active"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, RMA_ID);
        cmd->addParameter(QStringLiteral("@RMA_ActionDate"), db::ParamType::String, date);
        cmd->addParameter(QStringLiteral("@RMA_ActionTime"), db::ParamType::String, time);
        cmd->execute();
        // Reached only when execute did not throw.
        done = true;
    } catch (const db::DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
    return done;
}

RemoteActionQueue::RemoteActionQueue(db::TDM& dm, const Clock& clock,
                                     const RegionalSettings& regional, const Log& log)
    : dm_(dm), clock_(clock), regional_(regional), log_(log) {}

// The set answers lookups and the deque keeps the order of arrival, so the oldest ids are the
// first to be considered for forgetting. An id still in unmarked_ is kept, since its action is not
// yet marked done and may be met again.
void RemoteActionQueue::NotePrinted(std::int32_t RMA_ID) {
    // A second entry in the deque would let the id be forgotten when the first one is dropped.
    if (printed_.contains(RMA_ID))
        return;
    printed_.insert(RMA_ID);
    printedOrder_.push_back(RMA_ID);
    while (printedOrder_.size() > PrintedKept) {
        const std::int32_t oldest = printedOrder_.front();
        printedOrder_.pop_front();
        if (std::find(unmarked_.begin(), unmarked_.end(), oldest) == unmarked_.end())
            printed_.remove(oldest);
        else
            printedOrder_.push_back(oldest);
    }
}

bool RemoteActionQueue::AlreadyPrinted(std::int32_t RMA_ID) const {
    return printed_.contains(RMA_ID);
}

// One attempt at marking, shared by MarkDone and RetryMarks. beforeMark_ runs ahead of every
// attempt, afterMark_ only after a successful one; retry changes nothing but the wording of the
// log line. The list of unmarked ids is left to the callers.
bool RemoteActionQueue::mark(std::int32_t RMA_ID, bool retry) {
    if (beforeMark_)
        beforeMark_();
    QString error;
    QString stamp;
    if (MarkRemoteActionDone(dm_, clock_, regional_, RMA_ID, &error, &stamp)) {
        log_.write(QStringLiteral("remote action %1 marked done at %2").arg(RMA_ID).arg(stamp));
        if (afterMark_)
            afterMark_(RMA_ID);
        return true;
    }
    // The last two values go in with one arg call, so a percent sign followed by a digit in the
    // error text is not taken for a placeholder. simplified() also puts that text on one line.
    log_.write(QStringLiteral("remote action %1: marking it done failed (%2); %3")
                   .arg(RMA_ID)
                   .arg(error.simplified(),
                        retry ? QStringLiteral("trying again at the next step")
                              : QStringLiteral("it is not printed again; only the marking is "
                                               "tried again")));
    return false;
}

bool RemoteActionQueue::MarkDone(std::int32_t RMA_ID) {
    if (mark(RMA_ID, false)) {
        // The id may be waiting from an earlier failed attempt; left there, it would be marked
        // again by RetryMarks.
        unmarked_.erase(std::remove(unmarked_.begin(), unmarked_.end(), RMA_ID), unmarked_.end());
        return true;
    }
    // Each id is kept once, so a retry makes one attempt for it.
    if (std::find(unmarked_.begin(), unmarked_.end(), RMA_ID) == unmarked_.end())
        unmarked_.push_back(RMA_ID);
    return false;
}

// Tries every waiting id even when one fails: with 4, 7 and 9 waiting and 7 failing, only 7
// remains and the result is false. With nothing waiting it returns true without touching the
// database.
bool RemoteActionQueue::RetryMarks() {
    std::vector<std::int32_t> still;
    for (const std::int32_t id : unmarked_)
        if (!mark(id, true))
            still.push_back(id);
    // Replaced only after the loop, which is still walking the old list until then.
    unmarked_ = std::move(still);
    return unmarked_.empty();
}

} // namespace kestrel
