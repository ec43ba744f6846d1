#pragma once

#include <atomic>

namespace kestrel {

// Marks, for its lifetime, a blocking call on the one thread that a stop signal may cut short
// by ending the process: a connection attempt, which writes nothing and can take the driver's
// whole time-out while the event loop cannot see the signal.
class AbandonableCall final {
public:
    AbandonableCall() { depth().fetch_add(1); }
    ~AbandonableCall() { depth().fetch_sub(1); }
    AbandonableCall(const AbandonableCall&) = delete;
    AbandonableCall& operator=(const AbandonableCall&) = delete;

    static bool underWay() { return depth().load() > 0; }

private:
    static std::atomic<int>& depth() {
        static std::atomic<int> calls{0};
        return calls;
    }
};

} // namespace kestrel
