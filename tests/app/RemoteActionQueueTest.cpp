/*
 * Checks how the next pending row of the RemoteAction table is read and how a row is stamped as
 * done, against real database engines. Rows go in through enqueue, come out through
 * SelectNextRemoteAction, are closed through MarkRemoteActionDone and are read back with the
 * RMA_SelectByID procedure. The parameterised fixture repeats its cases for the engines named by
 * the instantiation macro; the two fault cases build their own SQLite database, as they break it
 * with statements of that engine. A fixed clock and fixed regional settings make the stamps exact.
 */
#include "app/RemoteActionQueue.h"
#include "common/Clock.h"
#include "common/RegionalSettings.h"
#include "db/TDM.h"
#include "support/TestDatabase.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kestrel;
using kestrel::test::DatabaseTest;
using kestrel::test::TestDatabase;
using kestrel::test::TestEngine;

namespace {

QDateTime at(int h, int m, int s) {
    return QDateTime(QDate(2024, 3, 20), QTime(h, m, s));
}

struct TimeCase {
    int h, m, s;
    const char* expected;
};

class CurrentTime24Test : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CurrentTime24Test, TwentyFourHoursWhateverTheLocaleShows) {
    const TimeCase& c = GetParam();
    // A locale whose own time format carries AM/PM.
    const QLocale previous;
    // The default locale belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which lets the test reach that line even after a mismatch.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const FixedClock clock(at(c.h, c.m, c.s));
    EXPECT_EQ(CurrentTime24(clock), QString::fromLatin1(c.expected));
    QLocale::setDefault(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentTime24Test,
    ::testing::Values(TimeCase{14, 15, 0, "14:15:00"}, TimeCase{0, 30, 0, "00:30:00"},
                      TimeCase{12, 0, 5, "12:00:05"}, TimeCase{23, 59, 59, "23:59:59"},
                      TimeCase{9, 7, 3, "09:07:03"}),
    [](const ::testing::TestParamInfo<TimeCase>& info) {
        // Test names may hold only letters, digits and underscores, so the colons are dropped:
        // "14:15:00" becomes At141500.
        return "At" + QString::fromLatin1(info.param.expected).remove(u':').toStdString();
    });

// One pending action; returns its id (the highest in the table).
int enqueue(TestDatabase& db, int factorID, int type, const QString& description = QString(),
            int userID = 4, const QVariant& pda = 20) {
    // The date has blanks around it and the time ends in a tab, so a reader that doesn't trim
    // fails the comparisons. COALESCE stores the null description of the default argument as an
    // empty text.
    const bool ok = db.runSql(
        QStringLiteral(
            "INSERT INTO [RemoteAction] ([RMA_FCT_ID], [RMA_ActionType], [RMA_Date], "
            "[RMA_Time], [RMA_isDraft], [RMA_Description], [RMA_UAC_ID], "
            "[RMA_LKP_PDA_ID], [RMA_IsDone]) VALUES (?, ?, ?, ?, ?, COALESCE(?, ''), ?, ?, ?)"),
        {factorID, type, QStringLiteral(" 1403/01/01 "), QStringLiteral("14:10:00\t"), true,
         description, userID, pda, false});
    EXPECT_TRUE(ok) << db.error().toStdString();
    auto cmd = db.dm().NewQuery();
    cmd->setCommandText(QStringLiteral("SELECT MAX([RMA_ID]) AS m FROM [RemoteAction]"));
    cmd->open();
    return cmd->field(0).asInteger();
}

struct StoredMark {
    bool done = false;
    QString date;
    QString time;
};

// Reads the row by id through the stored procedure, because a row that is done no longer comes out
// of SelectNextRemoteAction.
StoredMark storedMark(db::TDM& dm, int id) {
    auto cmd = dm.NewStoredProc();
    cmd->setCommandText(QStringLiteral("RMA_SelectByID"));
    cmd->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
    cmd->open();
    return {cmd->field(QStringLiteral("RMA_IsDone")).asBoolean(),
            cmd->field(QStringLiteral("RMA_ActionDate")).asString(),
            cmd->field(QStringLiteral("RMA_ActionTime")).asString()};
}

class RemoteActionQueueTest : public DatabaseTest {};

TEST_P(RemoteActionQueueTest, EmptyQueueGivesNone) {
    TRemoteActionDetails details;
    // A stale id is set beforehand, so -1 shows that the call reset the field and didn't just
    // leave the record alone.
    details.RMA_ID = 77;
    QString error;
    SelectNextRemoteAction(dm(), details, &error);
    EXPECT_EQ(details.RMA_ID, -1);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

TEST_P(RemoteActionQueueTest, ReadsEveryFieldOfTheOldestPendingAction) {
    // User 5 and tablet 21 differ from the defaults of enqueue, so a mixed-up row shows. The later
    // row has to stay behind: the one inserted first is handed out.
    const int first = enqueue(database(), 3, 3, QStringLiteral("  بدون پیاز \r\n"), 5, 21);
    enqueue(database(), 1, 1);

    TRemoteActionDetails details;
    SelectNextRemoteAction(dm(), details);
    EXPECT_EQ(details.RMA_ID, first);
    EXPECT_EQ(details.RMA_FCT_ID, 3);
    EXPECT_EQ(details.RMA_ActionType, 3);
    EXPECT_EQ(details.RMA_Date, QStringLiteral("1403/01/01"));
    EXPECT_EQ(details.RMA_Time, QStringLiteral("14:10:00"));
    EXPECT_TRUE(details.RMA_isDraft);
    EXPECT_EQ(details.RMA_FCT_Style, 3); // order 3 is a delivery
    EXPECT_EQ(details.RMA_Description, QStringLiteral("بدون پیاز"));
    EXPECT_EQ(details.RMA_UAC_ID, 5);
    EXPECT_EQ(details.RMA_LKP_PDA_ID, 21);
    EXPECT_EQ(details.RMA_PDA_Title, QStringLiteral("تبلت سالن ۲"));
}

TEST_P(RemoteActionQueueTest, ATypeOutsideEightBitsIsUnknownNeverWrapped) {
    // Cut to eight bits, 257 and -255 would both read as 1 and 258 as 2, which are types that
    // print. 255 is the largest value here that comes through unchanged.
    const struct {
        qint64 stored;
        int read;
    } cases[] = {{257, UnknownActionType},
                 {258, UnknownActionType},
                 {-255, UnknownActionType},
                 {-1, UnknownActionType},
                 {2147483647, UnknownActionType},
                 {255, 255},
                 {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Nothing marks the rows done in this loop, so without the delete the row of the first
        // round would be read in each later one.
        ASSERT_TRUE(database().runSql(QStringLiteral("DELETE FROM [RemoteAction]")));
        enqueue(database(), 1, static_cast<int>(c.stored));
        TRemoteActionDetails details;
        SelectNextRemoteAction(dm(), details);
        // The row itself is still handed out; just its type is replaced, so the caller can mark it
        // and move on.
        EXPECT_GT(details.RMA_ID, 0);
        EXPECT_EQ(details.RMA_ActionType, c.read);
    }
}

TEST_P(RemoteActionQueueTest, AnOrderThatDoesNotExistReadsStyleZero) {
    // Neither the order -5 nor the NULL tablet has a matching row. The action must come back all
    // the same, with style 0 and an empty title, instead of dropping out of the result.
    const int id = enqueue(database(), -5, 1, QString(), 4, QVariant());
    TRemoteActionDetails details;
    SelectNextRemoteAction(dm(), details);
    EXPECT_EQ(details.RMA_ID, id);
    EXPECT_EQ(details.RMA_FCT_ID, -5);
    EXPECT_EQ(details.RMA_FCT_Style, 0);
    EXPECT_EQ(details.RMA_PDA_Title, QString());
}

TEST_P(RemoteActionQueueTest, MarkingStampsTheMachineDateSeparatorAndA24HourTime) {
    const int id = enqueue(database(), 1, 1);
    const FixedClock clock(at(14, 15, 0));
    // The separator from the regional settings goes into the date alone; the time keeps its
    // colons.
    const FixedRegionalSettings dashes(u'-');
    QString error;
    QString stamp;
    EXPECT_TRUE(MarkRemoteActionDone(dm(), clock, dashes, id, &error, &stamp));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(stamp, QStringLiteral("2024-03-20 14:15:00"));

    const StoredMark mark = storedMark(dm(), id);
    EXPECT_TRUE(mark.done);
    EXPECT_EQ(mark.date, QStringLiteral("2024-03-20"));
    EXPECT_EQ(mark.time, QStringLiteral("14:15:00"));

    // The marked row was the only one, so a second read must find nothing pending.
    TRemoteActionDetails details;
    SelectNextRemoteAction(dm(), details);
    EXPECT_EQ(details.RMA_ID, -1);
}

TEST_P(RemoteActionQueueTest, HalfPastMidnightWithSlashes) {
    const int id = enqueue(database(), 1, 2);
    // In the hour after midnight a 12-hour format would store 12:30:00, so this is the time that
    // tells the two formats apart.
    const FixedClock clock(at(0, 30, 0));
    const FixedRegionalSettings slashes(u'/');
    ASSERT_TRUE(MarkRemoteActionDone(dm(), clock, slashes, id));
    const StoredMark mark = storedMark(dm(), id);
    EXPECT_EQ(mark.date, QStringLiteral("2024/03/20"));
    EXPECT_EQ(mark.time, QStringLiteral("00:30:00"));
}

TEST_P(RemoteActionQueueTest, AClosedConnectionIsNothingPendingAndAFailedMark) {
    enqueue(database(), 1, 1);
    // The row is already stored when the connection closes, so -1 comes from the failed read and
    // not from an empty queue. The error text is what lets a caller tell these two cases apart.
    dm().ADOConnection.close();

    TRemoteActionDetails details;
    details.RMA_ID = 12;
    QString error;
    SelectNextRemoteAction(dm(), details, &error);
    EXPECT_EQ(details.RMA_ID, -1);
    EXPECT_FALSE(error.isEmpty());

    const FixedClock clock(at(14, 15, 0));
    const FixedRegionalSettings regional;
    // Cleared so that the text left by the failed read can't satisfy the check on the mark.
    error.clear();
    EXPECT_FALSE(MarkRemoteActionDone(dm(), clock, regional, 1, &error));
    EXPECT_FALSE(error.isEmpty());
}

KESTREL_INSTANTIATE_ENGINES(RemoteActionQueueTest);

TEST(RemoteActionQueueFaults, AFailingUpdateLeavesTheActionPending) {
    TestDatabase db(TestEngine::Sqlite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const int id = enqueue(db, 1, 1);
    // The trigger aborts updates of RMA_IsDone and leaves inserts and reads working, so the action
    // can still be fetched and the mark alone fails.
    ASSERT_TRUE(
        db.runSql(QStringLiteral("CREATE TRIGGER forced_fault BEFORE UPDATE OF RMA_IsDone ON "
                                 "RemoteAction BEGIN SELECT RAISE(ABORT, 'forced fault'); END")))
        << db.error().toStdString();
    TRemoteActionDetails details;
    SelectNextRemoteAction(db.dm(), details);
    ASSERT_EQ(details.RMA_ID, id);

    const FixedClock clock(at(14, 15, 0));
    const FixedRegionalSettings regional;
    QString error;
    EXPECT_FALSE(MarkRemoteActionDone(db.dm(), clock, regional, id, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("forced fault"))) << error.toStdString();
    EXPECT_FALSE(storedMark(db.dm(), id).done);
}

TEST(RemoteActionQueueFaults, AFailingSelectIsNothingPending) {
    TestDatabase db(TestEngine::Sqlite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    enqueue(db, 1, 1);
    // Renaming the table after the insert makes the query itself fail on an open connection,
    // unlike the closed connection above.
    ASSERT_TRUE(db.runSql(QStringLiteral("ALTER TABLE RemoteAction RENAME TO RemoteActionAway")));
    TRemoteActionDetails details;
    QString error;
    SelectNextRemoteAction(db.dm(), details, &error);
    EXPECT_EQ(details.RMA_ID, -1);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
