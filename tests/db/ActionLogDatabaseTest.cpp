/*
 * Runs ActionLog against the test database that DatabaseTest supplies. The fixture holds the
 * state, clock and regional settings that makeLog hands to a log, and its helpers read the
 * ActionLog table back, so results are checked on stored rows and not only on return values. Tests
 * that need a database error rename a table first. QuoteDatabase builds on the same fixture and
 * thins out the Quote table, so that a random pick has a known outcome.
 */
#include "db/ActionLog.h"
#include "db/SchemaFault.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrel;
using namespace kestrel::db;
using kestrel::test::DatabaseTest;
using kestrel::test::renameTable;

namespace {

struct LogRow {
    int user = 0;
    QString date, time;
    // section starts at -1, so the 0 that a test expects must have been read from the row.
    int actionType = 0, form = 0, table = 0, object = 0, section = -1;
    QString description, computerName, computerIP;
};

class ActionLogDatabase : public DatabaseTest {
protected:
    ActionLogDatabase() {
        state.AppFormatSettings.TimeSeparator = QStringLiteral(":");
        state.AppFormatSettings.ShortTimeFormat = QStringLiteral("hh:mm:ss");
        state.AppFormatSettings.LongTimeFormat = QStringLiteral("hh:mm:ss");
        state.CurrentUserID = 3;
    }

    // The default host facts carry blanks at both ends; the rows are expected without them, which
    // shows that the insert trims. The state passed in is the fixture's own member, so a test can
    // change it after the log is built and can read what the log stores there.
    ActionLog makeLog(HostIdentity host = {[] { return QStringLiteral("  KITCHEN-PC "); },
                                           [] { return QStringLiteral(" 192.168.1.20 "); }}) {
        return ActionLog(dm(), state, clock, regional, std::move(host));
    }

    int logCount() {
        auto cmd = dm().NewQuery();
        cmd->setCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM [ActionLog]"));
        cmd->open();
        return cmd->field(QStringLiteral("N")).asInteger();
    }

    LogRow lastRow() {
        auto cmd = dm().NewQuery();
        cmd->setCommandText(QStringLiteral("SELECT * FROM [ActionLog] ORDER BY [ALG_ID] DESC"));
        cmd->open();
        LogRow r;
        r.user = cmd->field(QStringLiteral("ALG_UAC_ID")).asInteger();
        r.date = cmd->field(QStringLiteral("ALG_Date")).asString();
        r.time = cmd->field(QStringLiteral("ALG_Time")).asString();
        r.actionType = cmd->field(QStringLiteral("ALG_ActionType")).asInteger();
        r.form = cmd->field(QStringLiteral("ALG_LKP_Form")).asInteger();
        r.table = cmd->field(QStringLiteral("ALG_TBL_ID")).asInteger();
        r.object = cmd->field(QStringLiteral("ALG_ObjectID")).asInteger();
        r.description = cmd->field(QStringLiteral("ALG_Description")).asString();
        r.computerName = cmd->field(QStringLiteral("ALG_ComputerName")).asString();
        r.computerIP = cmd->field(QStringLiteral("ALG_ComputerIP")).asString();
        r.section = cmd->field(QStringLiteral("ALG_Section")).asInteger();
        return r;
    }

    // A fatal assertion in a helper ends only the helper, so a failed rename is reported here
    // while the calling test runs on.
    void breakLookups() {
        ASSERT_TRUE(renameTable(database(), QStringLiteral("Lookup")))
            << database().error().toStdString();
    }

    AppState state;
    FixedClock clock{QDateTime(QDate(2024, 3, 20), QTime(21, 5, 7))};
    FixedRegionalSettings regional{u'-', u'.'};
};

TEST_P(ActionLogDatabase, FindsLookupIdsByCaption) {
    ActionLog log = makeLog();
    EXPECT_EQ(log.GetLookupID(QStringLiteral("ac_Print")), 1);
    EXPECT_EQ(log.GetLookupID(QStringLiteral("Frm_Kitchen")), 11);
    EXPECT_EQ(log.GetLookupID(QStringLiteral("no such caption")), 0);
    EXPECT_EQ(log.LookupFormID(QStringLiteral("Frm_SalesInvoice")), 10);
    // An unknown form falls back to 1, whereas GetLookupID answers 0 for an unknown caption.
    EXPECT_EQ(log.LookupFormID(QStringLiteral("no such form")), 1);
    // Only screens count as forms.
    EXPECT_EQ(log.LookupFormID(QStringLiteral("ac_Print")), 1);

    log.LoadActionTypeIDs();
    EXPECT_EQ(state.ac_PrintID, 1);
}

TEST_P(ActionLogDatabase, AMissingPrintActionTypeIsZeroAndTheLogCarriesIt) {
    ASSERT_TRUE(database().runSql(QStringLiteral("DELETE FROM [Lookup] WHERE [LKP_Caption] = ?"),
                                  {QStringLiteral("ac_Print")}));
    ActionLog log = makeLog();
    log.LoadActionTypeIDs();
    EXPECT_EQ(state.ac_PrintID, 0);
    ASSERT_TRUE(log.InsertActionLog(state.ac_PrintID, 10, QStringLiteral("x"), 1, 4));
    EXPECT_EQ(lastRow().actionType, 0);
}

TEST_P(ActionLogDatabase, ADatabaseErrorGivesMinusOneAndTheLogCarriesIt) {
    // Only Lookup is renamed, so the lookups fail while the ActionLog table still takes the
    // insert, with -1 in both columns.
    breakLookups();
    ActionLog log = makeLog();
    EXPECT_EQ(log.GetLookupID(QStringLiteral("ac_Print")), -1);
    EXPECT_EQ(log.LookupFormID(QStringLiteral("Frm_SalesInvoice")), -1);
    log.LoadActionTypeIDs();
    EXPECT_EQ(state.ac_PrintID, -1);
    ASSERT_TRUE(log.InsertActionLog(state.ac_PrintID, -1, QStringLiteral("x"), 1, 4));
    const LogRow row = lastRow();
    EXPECT_EQ(row.actionType, -1);
    EXPECT_EQ(row.form, -1);
}

TEST_P(ActionLogDatabase, WritesOneRowWithTheRegionalDateAnd24HourTime) {
    ActionLog log = makeLog();
    const int before = logCount();
    ASSERT_TRUE(log.InsertActionLog(1, 10, QStringLiteral("صورتحساب - شماره: 1004"), 1, 4));
    EXPECT_EQ(logCount(), before + 1);
    const LogRow row = lastRow();
    EXPECT_EQ(row.user, 3);
    // The date takes its '-' from the regional settings, the time follows the program's own
    // format: 21:05:07 on the clock stays 21, not 9.
    EXPECT_EQ(row.date, QStringLiteral("2024-03-20"));
    EXPECT_EQ(row.time, QStringLiteral("21:05:07"));
    EXPECT_EQ(row.actionType, 1);
    EXPECT_EQ(row.form, 10);
    EXPECT_EQ(row.table, 1);
    EXPECT_EQ(row.object, 4);
    EXPECT_EQ(row.description, QStringLiteral("صورتحساب - شماره: 1004"));
    EXPECT_EQ(row.computerName, QStringLiteral("KITCHEN-PC"));
    EXPECT_EQ(row.computerIP, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(row.section, 0);
}

TEST_P(ActionLogDatabase, ANonPositiveCurrentUserIsLoggedAsUserOne) {
    ActionLog log = makeLog();
    // Zero and a negative number cover both sides of the rule. One log serves both rounds, so it
    // must read CurrentUserID at each insert and not when it is built.
    for (const int user : {0, -4}) {
        state.CurrentUserID = user;
        ASSERT_TRUE(log.InsertActionLog(1, 10, QString(), 1, 4));
        EXPECT_EQ(lastRow().user, 1) << "CurrentUserID " << user;
    }
}

TEST_P(ActionLogDatabase, ASlashMachineLogsSlashes) {
    regional = FixedRegionalSettings(u'/', u'.');
    clock.set(QDateTime(QDate(2024, 12, 1), QTime(0, 0, 9)));
    ActionLog log = makeLog();
    ASSERT_TRUE(log.InsertActionLog(1, 10, QString(), 1, 4));
    const LogRow row = lastRow();
    EXPECT_EQ(row.date, QStringLiteral("2024/12/01"));
    EXPECT_EQ(row.time, QStringLiteral("00:00:09"));
}

TEST_P(ActionLogDatabase, AFailingComputerNameWritesNothingAndAnswersFalse) {
    // The name source throws inside InsertActionLog, which has to catch it and answer false before
    // a row is written; an exception that escaped would fail the test.
    ActionLog log =
        makeLog(HostIdentity{[]() -> QString { throw std::runtime_error("Access is denied."); },
                             [] { return QStringLiteral("192.168.1.20"); }});
    const int before = logCount();
    EXPECT_FALSE(log.InsertActionLog(1, 10, QStringLiteral("x"), 1, 4));
    EXPECT_EQ(logCount(), before);
}

TEST_P(ActionLogDatabase, AnUnknownAddressIsLoggedEmpty) {
    // The empty braces leave the address source unset. Unlike a failing name, that doesn't stop
    // the insert: the row is written with an empty address.
    ActionLog log = makeLog(HostIdentity{[] { return QStringLiteral("KITCHEN-PC"); }, {}});
    ASSERT_TRUE(log.InsertActionLog(1, 10, QStringLiteral("x"), 1, 4));
    EXPECT_EQ(lastRow().computerIP, QString());
}

TEST_P(ActionLogDatabase, ADatabaseErrorOnInsertAnswersFalse) {
    ASSERT_TRUE(renameTable(database(), QStringLiteral("ActionLog")));
    EXPECT_FALSE(makeLog().InsertActionLog(1, 10, QStringLiteral("x"), 1, 4));
}

class QuoteDatabase : public ActionLogDatabase {
protected:
    // Leaves the one quote of each type the test asks for.
    void keepOnly(int famousID, int otherID) {
        // Deletes all but two quotes, so a random pick within a type that has one row left is
        // certain.
        ASSERT_TRUE(database().runSql(
            QStringLiteral("DELETE FROM [Quote] WHERE [QTE_ID] <> ? AND [QTE_ID] <> ?"),
            {famousID, otherID}));
    }
    void setQuote(int id, const QString& value, const QVariant& second) {
        ASSERT_TRUE(database().runSql(
            QStringLiteral("UPDATE [Quote] SET [QTE_Value] = ?, [QTE_SecondPart] = ? WHERE "
                           "[QTE_ID] = ?"),
            {value, second, id}));
    }

    // Start values unlike the expected quotes, so a test can tell a string that was left alone
    // from one that was overwritten.
    QString value = QStringLiteral("old value");
    QString second = QStringLiteral("old second");
    QString text = QStringLiteral("old text");
};

TEST_P(QuoteDatabase, AFamousSentenceGivesBothPartsTrimmedOnTwoLines) {
    keepOnly(1, 4);
    setQuote(1, QStringLiteral("  توانا بود هر که دانا بود "),
             QStringLiteral(" ز دانش دل پیر برنا بود\t"));
    state.FamousSentence = true;
    makeLog().SelectRandomQuote(value, second, text);
    EXPECT_EQ(value, QStringLiteral("توانا بود هر که دانا بود"));
    EXPECT_EQ(second, QStringLiteral("ز دانش دل پیر برنا بود"));
    // A lone carriage return joins the parts after each has been trimmed; the tab that ended the
    // second part is gone too.
    EXPECT_EQ(text, QStringLiteral("توانا بود هر که دانا بود\rز دانش دل پیر برنا بود"));
}

TEST_P(QuoteDatabase, AFamousSentenceWithoutSecondPartEndsItsFirstLine) {
    keepOnly(2, 4);
    state.FamousSentence = true;
    makeLog().SelectRandomQuote(value, second, text);
    EXPECT_EQ(value, QStringLiteral("غذای خوب، حال خوب"));
    EXPECT_EQ(second, QString());
    // The carriage return stays even with nothing after it.
    EXPECT_EQ(text, QStringLiteral("غذای خوب، حال خوب\r"));
}

TEST_P(QuoteDatabase, WithFamousSentenceOffOnlyTheFirstPartAndTheSecondKept) {
    // Quote 4 is the one that isn't famous, so it is the pick here and quote 1 must be passed
    // over.
    keepOnly(1, 4);
    setQuote(4, QStringLiteral(" بنی آدم اعضای یکدیگرند  "),
             QStringLiteral("که در آفرینش ز یک گوهرند"));
    state.FamousSentence = false;
    makeLog().SelectRandomQuote(value, second, text);
    EXPECT_EQ(value, QStringLiteral("بنی آدم اعضای یکدیگرند"));
    EXPECT_EQ(text, QStringLiteral("بنی آدم اعضای یکدیگرند"));
    // The stored second part is ignored in this mode, and the caller's string keeps its old
    // content.
    EXPECT_EQ(second, QStringLiteral("old second"));
}

TEST_P(QuoteDatabase, NoQuoteOfTheTypeEmptiesOnlyTheText) {
    keepOnly(1, 2); // both famous
    state.FamousSentence = false;
    makeLog().SelectRandomQuote(value, second, text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(value, QStringLiteral("old value"));
    EXPECT_EQ(second, QStringLiteral("old second"));
}

TEST_P(QuoteDatabase, ADatabaseErrorEmptiesOnlyTheText) {
    // The query error doesn't escape from SelectRandomQuote; the caller sees the same outcome as
    // when no quote was found.
    ASSERT_TRUE(renameTable(database(), QStringLiteral("Quote")));
    makeLog().SelectRandomQuote(value, second, text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(value, QStringLiteral("old value"));
    EXPECT_EQ(second, QStringLiteral("old second"));
}

// GoogleTest treats the derived fixture as a suite of its own, so each of the two needs an
// instantiation for its cases to run.
KESTREL_INSTANTIATE_ENGINES(ActionLogDatabase);
KESTREL_INSTANTIATE_ENGINES(QuoteDatabase);

} // namespace
