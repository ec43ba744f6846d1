/*
 * Thins out repeated log lines, with a non-empty text_ as the sign that a trouble is running.
 */
#include "app/RecurringProblem.h"

#include "common/Log.h"

namespace kestrel {

void RecurringProblem::note(const Log& log, const QDateTime& now, const QString& text) {
    if (text_.isEmpty()) {
        text_ = text;
        since_ = now;
        lastLogged_ = now;
        log.write(text);
        return;
    }
    text_ = text;
    // A clock set back starts the minute again rather than going silent.
    const qint64 quiet = lastLogged_.secsTo(now);
    // After a line at second 0, a call at 59 stays silent and one at 60 writes.
    if (quiet >= 0 && quiet < ReminderSecs)
        return;
    lastLogged_ = now;
    // The duration counts from the start, not from the last reminder.
    log.write(QStringLiteral("still: %1 (for %2 s)").arg(text).arg(since_.secsTo(now)));
}

void RecurringProblem::clear(const Log& log, const QDateTime& now, const QString& recovered) {
    if (text_.isEmpty())
        return;
    log.write(QStringLiteral("%1 (after %2 s)").arg(recovered).arg(since_.secsTo(now)));
    reset();
}

} // namespace kestrel
