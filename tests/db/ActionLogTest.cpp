/*
 * Tests what ActionLog does without an open database: how a time is formatted, what each operation
 * answers when the connection was never opened, and how host facts reach the log. Clock, regional
 * settings and host identity are handed in from outside, so fakes can stand in for the machine.
 * Database failures come back as neutral values, while a failing computer name throws and a
 * failing address is just empty.
 */
#include "db/ActionLog.h"
#include "db/TDM.h"
#include "platform/fake/FakeSystemInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrel;
using namespace kestrel::db;

namespace {

FormatSettings programFormat() {
    return FormatSettings{QStringLiteral(":"), QStringLiteral("hh:mm:ss"),
                          QStringLiteral("hh:mm:ss")};
}

struct TimeCase {
    int h, m, s, ms;
    const char* pattern;
    const char* separator;
    const char* expected;
};

class LongTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LongTime, FormatsTwentyFourHourClock) {
    const TimeCase& c = GetParam();
    FormatSettings f;
    // A ':' in the pattern is replaced by TimeSeparator, so hh:mm:ss with '.' gives 14.15.00.
    // Letters count in either case, m after h means minutes just as n does, and quoted text is
    // copied without its quotes.
    f.LongTimeFormat = QString::fromUtf8(c.pattern);
    f.TimeSeparator = QString::fromUtf8(c.separator);
    EXPECT_EQ(formatLongTime(QTime(c.h, c.m, c.s, c.ms), f), QString::fromUtf8(c.expected));
}

// In the last row an empty pattern with an empty separator still gives 14:15:00, not an empty
// string.
INSTANTIATE_TEST_SUITE_P(Table, LongTime,
                         ::testing::Values(TimeCase{14, 15, 0, 0, "hh:mm:ss", ":", "14:15:00"},
                                           TimeCase{0, 5, 9, 0, "hh:mm:ss", ":", "00:05:09"},
                                           TimeCase{23, 59, 59, 0, "hh:mm:ss", ":", "23:59:59"},
                                           TimeCase{9, 7, 3, 0, "h:n:s", ":", "9:7:3"},
                                           TimeCase{9, 7, 3, 0, "hh:nn:ss", ":", "09:07:03"},
                                           TimeCase{14, 15, 0, 0, "hh:mm:ss", ".", "14.15.00"},
                                           TimeCase{14, 15, 0, 42, "HH:MM:SS.zzz", ":",
                                                    "14:15:00.042"},
                                           TimeCase{14, 15, 0, 0, "'at' hh:mm", ":", "at 14:15"},
                                           TimeCase{14, 15, 0, 0, "", "", "14:15:00"}));

TEST(ActionLogOffline, EveryOperationAnswersItsNeutralValue) {
    TDM dm; // never opened
    AppState state;
    state.AppFormatSettings = programFormat();
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    const FixedRegionalSettings regional(u'-', u'.');
    const platform::FakeSystemInfo host;
    ActionLog log(dm, state, clock, regional, hostIdentityOf(host));

    // -1 marks a database error, as opposed to 0 for a caption that isn't found.
    EXPECT_EQ(log.GetLookupID(QStringLiteral("ac_Print")), -1);
    log.LoadActionTypeIDs();
    EXPECT_EQ(state.ac_PrintID, -1);
    EXPECT_EQ(log.LookupFormID(QStringLiteral("Frm_SalesInvoice")), -1);

    QString value = QStringLiteral("v"), second = QStringLiteral("s"), text = QStringLiteral("t");
    log.SelectRandomQuote(value, second, text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(value, QStringLiteral("v"));
    EXPECT_EQ(second, QStringLiteral("s"));

    EXPECT_FALSE(log.InsertActionLog(5, 1, QStringLiteral("x"), 1, 10));
}

TEST(ActionLogHost, AsksThePlatformForTheHostFacts) {
    TDM dm;
    AppState state;
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    const FixedRegionalSettings regional;
    platform::FakeSystemInfo host;
    host.computerName = QStringLiteral(" KITCHEN-PC ");
    ActionLog log(dm, state, clock, regional, hostIdentityOf(host));
    // The name is passed on with its blanks; trimming is left to the insert.
    EXPECT_EQ(log.GetComputerNameText(), QStringLiteral(" KITCHEN-PC "));
    EXPECT_EQ(log.GetLocalIP(), QStringLiteral("192.168.1.20"));

    // host is changed after the log was built and the next call must notice it. The identity asks
    // host on each call and keeps no copy, so host has to outlive the log.
    host.computerNameError = QStringLiteral("Access is denied.");
    EXPECT_THROW(log.GetComputerNameText(), platform::PlatformError);
}

TEST(ActionLogHost, AMissingOrFailingSeamGivesNoNameAndNoAddress) {
    TDM dm;
    AppState state;
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    const FixedRegionalSettings regional;
    ActionLog failing(
        dm, state, clock, regional,
        HostIdentity{[]() -> QString { throw std::runtime_error("Access is denied."); },
                     []() -> QString { throw std::runtime_error("no network"); }});
    EXPECT_THROW(failing.GetComputerNameText(), std::runtime_error);
    // The address error is swallowed, because a row can be logged without an address but not
    // without a name.
    EXPECT_EQ(failing.GetLocalIP(), QString());

    // A source that was not set behaves like one that throws.
    ActionLog missing(dm, state, clock, regional, HostIdentity{});
    EXPECT_THROW(missing.GetComputerNameText(), std::runtime_error);
    EXPECT_EQ(missing.GetLocalIP(), QString());
}

} // namespace
