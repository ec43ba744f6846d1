#pragma once

#include <chrono>

namespace kestrel::platform {

// Waits for poll events on one descriptor until the deadline; the events seen, 0 at the
// deadline, -1 with errno on failure. EINTR is retried.
int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

} // namespace kestrel::platform
