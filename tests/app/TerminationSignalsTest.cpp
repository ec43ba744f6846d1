#include "app/TerminationSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace kestrel;

namespace {

// The handler may interrupt code between a failing call and its look at errno. Raising the
// signal until the loop's socket is full makes the handler's own write fail too.
TEST(TerminationSignalsTest, TheHandlerLeavesErrnoAsItFoundIt) {
    int received = 0;
    const TerminationSignals signals([&received](int) { ++received; });
    ASSERT_TRUE(signals.installed());
    int changed = 0;
    for (int i = 0; i < 20000; ++i) {
        errno = EDOM;
        std::raise(SIGHUP);
        if (errno != EDOM)
            ++changed;
    }
    EXPECT_EQ(changed, 0);
    QCoreApplication::processEvents();
    EXPECT_GT(received, 0);
}

} // namespace
