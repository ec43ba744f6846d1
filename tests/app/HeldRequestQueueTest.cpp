// The requests that wait for a printer in fault: printed again in the order they came once
// their printer is back or their wait is over, their claims kept, and let go once they are no
// longer this agent's.

#include "app/HeldRequestQueue.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "printer/PrinterWaits.h"
#include "support/RecordingOperator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrel;
using print::PrinterState;

namespace {

const QString kHot = QStringLiteral("Hot");

class HeldRequestQueueTest : public ::testing::Test {
protected:
    HeldRequestQueueTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          log_(clock_, [this](const QString& line) { lines_.append(line); }),
          waits_(op_, log_, QPoint(), [this](const QString&) { return probed_; }), queue_(log_) {
        waits_.setWaiting(true);
    }

    // A request whose ticket for Hot waits: the first fails at the printer, the later ones are
    // held back.
    void hold(std::int32_t id) {
        waits_.beginRequest(id);
        if (!waits_.holdBack(kHot, id))
            waits_.printFailed(kHot, QStringLiteral("paper end"), true);
        ASSERT_TRUE(waits_.requestHeld());
        TRemoteActionDetails details;
        details.RMA_ID = id;
        queue_.hold(details, clock_.now());
    }

    std::vector<std::int32_t> heldIds() const {
        std::vector<std::int32_t> ids;
        for (const HeldRequestQueue::Request& held : queue_.requests())
            ids.push_back(held.details.RMA_ID);
        return ids;
    }

    // Records what it runs; done: the request no longer waits.
    HeldRequestQueue::Run recorder(bool done) {
        return [this, done](const TRemoteActionDetails& details, bool over) {
            runs_.push_back({details.RMA_ID, over});
            return !done;
        };
    }

    int logged(const QString& part) const { return int(lines_.filter(part).size()); }

    FixedClock clock_;
    QStringList lines_;
    Log log_;
    fake::RecordingOperator op_;
    PrinterState probed_{PrinterState::Level::Fault, QStringLiteral("paper end"), {}};
    print::PrinterWaits waits_;
    HeldRequestQueue queue_;
    std::vector<std::pair<std::int32_t, bool>> runs_;
};

TEST_F(HeldRequestQueueTest, WaitsWhileThePrinterIsInFaultThenRunsInOrderUntilStopped) {
    queue_.setPrinterWaits(&waits_, 600, {});
    hold(7);
    hold(8);
    hold(9);
    EXPECT_EQ(logged(QStringLiteral("remote action 8 stays unmarked while tickets of it wait "
                                    "for Hot")),
              1);
    EXPECT_TRUE(queue_.contains(8));
    EXPECT_FALSE(queue_.contains(10));

    clock_.advanceSecs(3);
    queue_.service(clock_.now(), recorder(true), [] { return false; });
    EXPECT_TRUE(runs_.empty());
    EXPECT_EQ(heldIds(), (std::vector<std::int32_t>{7, 8, 9}));

    // Back: the oldest first, and a stop (the agent ends) leaves the rest held.
    probed_ = {PrinterState::Level::Ready, {}, {}};
    clock_.advanceSecs(3);
    queue_.service(clock_.now(), recorder(true), [this] { return runs_.size() == 2; });
    EXPECT_EQ(runs_, (std::vector<std::pair<std::int32_t, bool>>{{7, false}, {8, false}}));
    EXPECT_EQ(heldIds(), (std::vector<std::int32_t>{9}));
    EXPECT_EQ(logged(QStringLiteral("remote action 7: printing what waited for Hot")), 1);
}

TEST_F(HeldRequestQueueTest, AWaitThatRanOutIsTriedOnceMoreWithFaultsReported) {
    queue_.setPrinterWaits(&waits_, 600, {});
    hold(7);
    clock_.advanceSecs(599);
    queue_.service(clock_.now(), recorder(false), [] { return false; });
    EXPECT_TRUE(runs_.empty());

    clock_.advanceSecs(1);
    // Still waiting after the run: kept, with the printers it now waits for.
    queue_.service(clock_.now(), recorder(false), [] { return false; });
    ASSERT_EQ(runs_, (std::vector<std::pair<std::int32_t, bool>>{{7, true}}));
    EXPECT_EQ(heldIds(), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(logged(QStringLiteral("remote action 7 waited 600 s for Hot ([Agent] "
                                    "PrinterWaitLimit)")),
              1);

    queue_.service(clock_.now(), recorder(true), [] { return false; });
    EXPECT_TRUE(queue_.requests().isEmpty());
}

TEST_F(HeldRequestQueueTest, AClaimNoLongerOursIsLetGoAndAnUnansweredRenewalIsAskedAgain) {
    std::vector<std::int32_t> asked;
    queue_.setPrinterWaits(&waits_, 3600, [&asked](std::int32_t id, bool* ours) {
        asked.push_back(id);
        *ours = id != 8;
        return id != 7; // the database does not answer for 7
    });
    queue_.setClaimLease(120);
    hold(7);
    hold(8);
    hold(9);

    // A third of the lease gone: each is asked once.
    clock_.advanceSecs(40);
    queue_.service(clock_.now(), recorder(true), [] { return false; });
    EXPECT_EQ(asked, (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(heldIds(), (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(logged(QStringLiteral("remote action 8 waited for its printer but is no longer "
                                    "this agent's")),
              1);

    // The next step asks again only the one whose renewal went unanswered.
    asked.clear();
    clock_.advanceSecs(3);
    queue_.service(clock_.now(), recorder(true), [] { return false; });
    EXPECT_EQ(asked, (std::vector<std::int32_t>{7}));
    EXPECT_TRUE(runs_.empty());
}

} // namespace
