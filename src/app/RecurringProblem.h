#pragma once

#include <QDateTime>
#include <QString>

namespace kestrel {

class Log;

// A trouble the polling meets at every step while it lasts (the database gone, RMA_Select
// failing): its start goes to the log once, then a reminder a minute with its latest wording,
// and its end once, so an outage does not write two lines every 3 s to the journal.
class RecurringProblem final {
public:
    static constexpr qint64 ReminderSecs = 60;

    // The trouble seen again at now, worded as text.
    void note(const Log& log, const QDateTime& now, const QString& text);
    // The trouble is over: logs recovered with how long it lasted, when there was one.
    void clear(const Log& log, const QDateTime& now, const QString& recovered);
    // Over, said by the caller in its own way.
    void reset() { *this = RecurringProblem(); }
    bool active() const { return !text_.isEmpty(); }

private:
    QString text_;
    QDateTime since_;
    QDateTime lastLogged_;
};

} // namespace kestrel
