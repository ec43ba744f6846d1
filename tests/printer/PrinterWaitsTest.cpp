// Which tickets wait for which printer, and what the operator hears of it: each change of a
// printer once, however often a ticket or a status request meets the same fault.

#include "printer/PrinterWaits.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "support/RecordingOperator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace kestrel;
using print::PrinterState;
using print::PrinterWaits;

namespace {

const QString kPaper = QStringLiteral("کاغذ چاپگر Hot تمام شده است");

class PrinterWaitsTest : public ::testing::Test {
protected:
    PrinterWaitsTest()
        : clock_(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))),
          log_(clock_, [this](const QString& line) { lines_.append(line); }),
          waits_(op_, log_, QPoint(10, 10), [this](const QString&) { return probed_; }) {}

    int logged(const QString& part) const {
        int n = 0;
        for (const QString& line : lines_)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    FixedClock clock_;
    QStringList lines_;
    Log log_;
    fake::RecordingOperator op_;
    PrinterState probed_;
    PrinterWaits waits_;
};

TEST_F(PrinterWaitsTest, AFaultAtThePrinterHoldsItsTicketsInOrderAndIsToldOnce) {
    waits_.beginRequest(7);
    EXPECT_FALSE(waits_.holdBack(QStringLiteral("Hot"), 1));
    waits_.printFailed(QStringLiteral("Hot"),
                       QStringLiteral("Printer \"Hot\": the printer reports: paper end\n") + kPaper,
                       true);
    EXPECT_TRUE(waits_.lastTicketWaits());
    // The request's later tickets for it wait without being tried; the cold kitchen goes on.
    EXPECT_TRUE(waits_.holdBack(QStringLiteral("Hot"), 1));
    EXPECT_FALSE(waits_.holdBack(QStringLiteral("Cold"), 1));
    EXPECT_FALSE(waits_.lastTicketWaits());
    EXPECT_TRUE(waits_.requestHeld());
    EXPECT_EQ(waits_.requestPrinters(), QStringList{QStringLiteral("Hot")});

    waits_.beginRequest(8);
    EXPECT_TRUE(waits_.holdBack(QStringLiteral("Hot"), 2));
    EXPECT_EQ(waits_.waitingTickets(QStringLiteral("Hot")), 3);
    waits_.showWaiting();
    waits_.showWaiting();
    ASSERT_EQ(op_.TrayMsgs.size(), 1u);
    EXPECT_EQ(op_.TrayMsgs[0].Text, QStringLiteral("۳ برگه در انتظار چاپگر Hot"));

    // The same fault met again by a status request, worded otherwise in English: not retold.
    probed_ = {PrinterState::Level::Fault, QStringLiteral("out of paper"), kPaper};
    EXPECT_TRUE(waits_.checkFaulted().isEmpty());
    ASSERT_EQ(op_.Msgs.size(), 1u);
    EXPECT_EQ(op_.Msgs[0].Text, kPaper);
    EXPECT_EQ(op_.Balloons.size(), 1u);

    probed_ = {PrinterState::Level::Ready, {}, {}};
    EXPECT_EQ(waits_.checkFaulted(), QStringList{QStringLiteral("Hot")});
    EXPECT_FALSE(waits_.inFault(QStringLiteral("Hot")));
    // Back once a waiting ticket came out on it, not on its word alone.
    EXPECT_EQ(logged(QStringLiteral("printer \"Hot\" is ready again")), 0);
    waits_.printedOn(QStringLiteral("Hot"));
    waits_.printedOn(QStringLiteral("Hot"));
    EXPECT_EQ(logged(QStringLiteral("printer \"Hot\" is ready again")), 1);
    EXPECT_EQ(op_.TrayMsgs.back().Text, QStringLiteral("چاپگر Hot دوباره آماده چاپ است"));

    waits_.endRequest(7);
    waits_.endRequest(8);
    EXPECT_EQ(waits_.waitingTickets(QStringLiteral("Hot")), 0);
}

TEST_F(PrinterWaitsTest, WhatIsNotWaitedFor) {
    const QString given = QStringLiteral("برگه «آشپزخانه گرم» فاکتور شماره 12 چاپ نشد: چاپگر "
                                         "Hot در زمان انتظار آماده نشد");
    const struct {
        const char* name;
        bool waiting;
        bool atPrinter;
        bool reportThisRequest;
        // Besides the failure's own dialog, which tells what the printer said.
        QStringList told;
    } rows[] = {
        {"PrinterFault=report", false, true, false, {}},
        {"a failure of the ticket, not of the printer", true, false, false, {}},
        // Given up: the operator hears which order and kitchen lost its ticket, in a dialog
        // that holds nothing up and a balloon.
        {"a request whose wait ran out", true, true, true, {given}},
        {"a request whose wait ran out, failed in drawing", true, false, true, {given}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake::RecordingOperator op;
        PrinterWaits waits(op, log_, QPoint(), {});
        waits.setWaiting(row.waiting);
        waits.beginRequest(1, row.reportThisRequest);
        EXPECT_FALSE(waits.holdBack(QStringLiteral("Hot"), 12, QStringLiteral("آشپزخانه گرم")));
        waits.printFailed(QStringLiteral("Hot"), QStringLiteral("refused\n") + kPaper,
                          row.atPrinter);
        EXPECT_FALSE(waits.lastTicketWaits());
        EXPECT_FALSE(waits.requestHeld());
        EXPECT_FALSE(waits.holdBack(QStringLiteral("Hot"), 1));
        QStringList msgs;
        for (const auto& msg : op.Msgs)
            msgs.append(msg.Text);
        EXPECT_EQ(msgs, row.told);
        QStringList balloons;
        for (const auto& balloon : op.Balloons)
            balloons.append(balloon.Text);
        EXPECT_EQ(balloons, row.told);
    }
    EXPECT_EQ(logged(QStringLiteral("remote action 1: order 12's ticket \"آشپزخانه گرم\" for "
                                    "\"Hot\" is given up after its wait ([Agent] "
                                    "PrinterWaitLimit)")),
              2);
}

// The tray's count of waiting tickets follows them down, and is taken back once none wait.
TEST_F(PrinterWaitsTest, TheTrayIsClearedWhenNothingWaitsAnyMore) {
    waits_.beginRequest(7);
    waits_.holdBack(QStringLiteral("Hot"), 1);
    waits_.printFailed(QStringLiteral("Hot"), QStringLiteral("paper end\n") + kPaper, true);
    waits_.showWaiting();
    ASSERT_EQ(op_.TrayMsgs.size(), 1u);
    EXPECT_EQ(op_.TrayMsgs[0].Text, QStringLiteral("۱ برگه در انتظار چاپگر Hot"));
    EXPECT_EQ(op_.TrayClears, 0);
    waits_.endRequest(7);
    waits_.showWaiting();
    waits_.showWaiting();
    EXPECT_EQ(op_.TrayMsgs.size(), 1u);
    EXPECT_EQ(op_.TrayClears, 1);
    EXPECT_EQ(op_.Calls.back(), QStringLiteral("ClearTrayMsg"));
}

TEST_F(PrinterWaitsTest, TheWatchTellsEachChangeOnce) {
    const PrinterState nearEnd{PrinterState::Level::Warning, QStringLiteral("paper near its end"),
                               QStringLiteral("کاغذ چاپگر Hot رو به اتمام است")};
    const PrinterState gone{PrinterState::Level::Fault, QStringLiteral("not reachable"),
                            QStringLiteral("چاپگر Hot در دسترس نیست")};
    const PrinterState ready{PrinterState::Level::Ready, {}, {}};
    const PrinterState unknown{PrinterState::Level::Unknown, {}, {}};
    for (const PrinterState& state : {ready, nearEnd, nearEnd, unknown, gone, gone, ready, ready})
        waits_.watched(QStringLiteral("Hot"), state);
    // Near end once in the tray; gone once in the dialog and the balloon; back once.
    ASSERT_EQ(op_.TrayMsgs.size(), 2u);
    EXPECT_EQ(op_.TrayMsgs[0].Text, nearEnd.operatorText);
    EXPECT_EQ(op_.TrayMsgs[1].Text, QStringLiteral("چاپگر Hot دوباره آماده چاپ است"));
    ASSERT_EQ(op_.Msgs.size(), 1u);
    EXPECT_EQ(op_.Msgs[0].Text, gone.operatorText);
    EXPECT_EQ(op_.Balloons.size(), 1u);
    // A printer the watch found gone holds its tickets until a step finds it back.
    EXPECT_TRUE(waits_.inFault(QStringLiteral("Hot")));
}

// A printer switched off answers only when its connection times out: the steps go on
// meanwhile, and its answer is taken by a later one.
TEST_F(PrinterWaitsTest, AQuestionWithoutAnAnswerYetDoesNotHoldTheStep) {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> asked{0};
    fake::RecordingOperator op;
    PrinterWaits waits(op, log_, QPoint(), [&](const QString&) {
        ++asked;
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        return PrinterState{PrinterState::Level::Ready, {}, {}};
    });
    waits.beginRequest(1);
    waits.printFailed(QStringLiteral("Hot"), QStringLiteral("no answer\n") + kPaper, true);

    EXPECT_TRUE(waits.checkFaulted().isEmpty());
    EXPECT_TRUE(waits.checkFaulted().isEmpty());
    {
        const std::lock_guard lock(mutex);
        EXPECT_FALSE(open) << "the steps returned while the printer had not answered";
        open = true;
    }
    released.notify_all();
    QStringList back;
    for (int step = 0; step < 100 && back.isEmpty(); ++step)
        back = waits.checkFaulted();
    EXPECT_EQ(back, QStringList{QStringLiteral("Hot")});
    EXPECT_EQ(asked.load(), 1) << "one question at a time";
}

// The watch asked while the printer was still ready, and a ticket met the fault before the
// answer came: that answer says nothing of the printer now.
TEST_F(PrinterWaitsTest, AnAnswerAskedBeforeTheFaultDoesNotEndIt) {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> asked{0};
    fake::RecordingOperator op;
    PrinterWaits waits(op, log_, QPoint(), [&](const QString&) {
        if (++asked == 1) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
            return PrinterState{PrinterState::Level::Ready, {}, {}};
        }
        return PrinterState{PrinterState::Level::Fault, QStringLiteral("out of paper"), kPaper};
    });
    waits.watch({QStringLiteral("Hot")});
    waits.beginRequest(1);
    waits.printFailed(QStringLiteral("Hot"), QStringLiteral("paper end\n") + kPaper, true);
    {
        const std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    waits.collectWatched();
    for (int step = 0; step < 5; ++step)
        EXPECT_TRUE(waits.checkFaulted().isEmpty());
    EXPECT_TRUE(waits.inFault(QStringLiteral("Hot")));
    EXPECT_EQ(op.Msgs.size(), 1u) << "told once";
    EXPECT_EQ(logged(QStringLiteral("is ready again")), 0);
}

// A printer that answers well between tickets but drops each one: tried again at once after
// the first failure, then left alone longer after each, and told of once.
TEST_F(PrinterWaitsTest, APrinterThatFailsEveryTicketIsTriedLessOftenAndToldOnce) {
    qint64 now = 0;
    waits_.setClock([&now] { return now; });
    probed_ = {PrinterState::Level::Ready, {}, {}};
    const QString drops =
        QStringLiteral("the connection broke\n") + QStringLiteral("چاپگر Hot در دسترس نیست");
    waits_.beginRequest(1);
    QList<qint64> retried;
    for (int failure = 1; failure <= 6; ++failure) {
        waits_.printFailed(QStringLiteral("Hot"), drops, true);
        // Steps of 3 s until it may go again.
        while (waits_.checkFaulted().isEmpty())
            now += 3000;
        retried.append(now);
    }
    QList<qint64> seen;
    for (qsizetype i = 0; i < retried.size(); ++i)
        seen.append(retried[i] - (i == 0 ? 0 : retried[i - 1]));
    EXPECT_EQ(seen, (QList<qint64>{0, 6000, 12000, 24000, 48000, 60000}));
    EXPECT_EQ(op_.Msgs.size(), 1u);
    EXPECT_EQ(logged(QStringLiteral("is ready again")), 0);
    waits_.printedOn(QStringLiteral("Hot"));
    waits_.printFailed(QStringLiteral("Hot"), drops, true);
    EXPECT_EQ(waits_.checkFaulted(), QStringList{QStringLiteral("Hot")})
        << "a ticket that came out starts the count again";
}

} // namespace
