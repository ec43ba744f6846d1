#pragma once

#include "common/Clock.h"

#include <QString>

#include <functional>

namespace kestrel {

// Timestamped one-line records; the agent has no log file, so they go to standard error
// unless a sink is given (tests catch the lines).
class Log {
public:
    using Sink = std::function<void(const QString& line)>;

    explicit Log(const Clock& clock, Sink sink = {});

    void write(const QString& text) const;

    // Qt's own messages (its drivers', plugins' and widgets' warnings) go through this log,
    // so every line on standard error has the same form; nullptr gives them back to Qt. A
    // message repeated within a minute of its last line is held back and counted.
    static void routeQtMessages(const Log* log);

    // "yyyy-MM-dd hh:mm:ss.zzz text", without a line end; control characters in the text are
    // escaped, so every record is one line whatever it quotes.
    QString format(const QString& text) const;

private:
    const Clock& clock_;
    Sink sink_;
};

} // namespace kestrel
