/*
 * Holds the waiting helpers for descriptors: a poll() bounded by a deadline, and a loop that
 * watches an output queue until it is empty, stuck or failed.
 */
#include "platform/linux/PollWait.h"

#include <QThread>

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrel::platform {

int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed each round, so an interrupted wait does not start its full time again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        // A negative timeout would make poll() wait forever; a deadline already past becomes 0, a
        // single check.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n;
        return p.revents;
    }
}

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

OutputDrain DrainOutputQueue(int fd, unsigned long request, std::chrono::seconds stall,
                             const std::function<int()>& broken) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + stall;
    // No queue length is -1, so the first non-empty reading counts as progress.
    int left = -1;
    for (;;) {
        OutputDrain drain;
        if (::ioctl(fd, request, &drain.queued) != 0) {
            drain.end = OutputDrain::End::QueryFailed;
            drain.code = errno;
            return drain;
        }
        // Asked before the empty test, so an error wins even when nothing is queued.
        if (broken) {
            if (const int code = broken(); code != 0) {
                drain.end = OutputDrain::End::Broken;
                drain.code = code;
                return drain;
            }
        }
        if (drain.queued == 0)
            return drain;
        // With a stall of 5 s, a drop from 900 to 600 bytes at second 4 moves the deadline to
        // second 9.
        if (drain.queued != left) {
            // Progress: the other end is taking bytes, if slowly.
            left = drain.queued;
            deadline = Clock::now() + stall;
        } else if (Clock::now() >= deadline) {
            drain.end = OutputDrain::End::Stalled;
            return drain;
        }
        QThread::msleep(2);
    }
}

} // namespace kestrel::platform
