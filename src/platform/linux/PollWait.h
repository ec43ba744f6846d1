#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace kestrel::platform {

// Waits for poll events on one descriptor until the deadline; the events seen, 0 at the
// deadline, -1 with errno on failure. EINTR is retried.
int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

// strerror's text of an errno value.
QString ErrnoText(int code);

// How waiting for a descriptor's kernel output queue to empty ended.
struct OutputDrain {
    enum class End { Empty, Stalled, QueryFailed, Broken };
    End end = End::Empty;
    // Bytes still queued when it ended.
    int queued = 0;
    // The errno of QueryFailed, the error Broken reported.
    int code = 0;
};

// Waits until the output queue the ioctl request reads (SIOCOUTQ for a socket's bytes not yet
// acknowledged, TIOCOUTQ for a terminal's not yet sent) is empty, for as long as it keeps
// moving: one that stays the same for `stall` ends the wait. The kernel gives no event for
// either, so it is read every 2 ms, cheap beside the printing time. broken, when given, is
// asked every round for an error that ends the wait (a socket's pending error).
OutputDrain DrainOutputQueue(int fd, unsigned long request, std::chrono::seconds stall,
                             const std::function<int()>& broken = {});

} // namespace kestrel::platform
