#include "common/Log.h"
#include "common/Clock.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

// Qt's own warnings (a driver's multi-line error, a plugin's complaint) get the log's form:
// a timestamp and one line each.
TEST(Log, QtMessagesAreWrittenAsOneStampedLine) {
    const FixedClock clock{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    QStringList lines;
    const Log log(clock, [&lines](const QString& line) { lines.append(line); });
    Log::routeQtMessages(&log);
    qWarning("QODBC: Unable to connect\n[FreeTDS][SQL Server]Login failed");
    Log::routeQtMessages(nullptr);
    qWarning("after: not ours");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("2024-03-20 14:15:00.000 qt warning: QODBC: Unable to "
                                       "connect\\n[FreeTDS][SQL Server]Login failed"));
}

// A lost PostgreSQL connection has the driver warn once per prepared statement at every
// attempt: the same warning again within a minute is held back; another one still comes.
TEST(Log, AQtMessageRepeatedInABurstIsWrittenOnce) {
    const FixedClock clock{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    QStringList lines;
    const Log log(clock, [&lines](const QString& line) { lines.append(line); });
    Log::routeQtMessages(&log);
    for (int i = 0; i < 15; ++i)
        qWarning("Unable to free statement: no connection to the server");
    qWarning("QPSQL: something else");
    Log::routeQtMessages(nullptr);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("2024-03-20 14:15:00.000 qt warning: Unable to free "
                                          "statement: no connection to the server"),
                           QStringLiteral("2024-03-20 14:15:00.000 qt warning: QPSQL: something "
                                          "else")}));
}

} // namespace
