#pragma once

#include <QDateTime>

namespace kestrel {

// Everything that reads "now" asks a Clock, so tests can fix the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
    QDateTime now() const override { return at_; }
    void set(QDateTime at) { at_ = std::move(at); }
    void advanceSecs(qint64 secs) { at_ = at_.addSecs(secs); }

private:
    QDateTime at_;
};

} // namespace kestrel
