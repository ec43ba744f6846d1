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

    // "yyyy-MM-dd hh:mm:ss.zzz text", without a line end.
    QString format(const QString& text) const;

private:
    const Clock& clock_;
    Sink sink_;
};

} // namespace kestrel
