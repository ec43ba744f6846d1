// Every procedure the agent calls, run on SQLite and PostgreSQL against the demo restaurant,
// with the same expectations on both engines.

#include "common/SettingsCatalog.h"
#include "db/ClaimSession.h"
#include "db/Command.h"
#include "db/DbError.h"
#include "support/TestDatabase.h"

#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::db;
using kestrel::test::DatabaseTest;
using kestrel::test::TestDatabase;

namespace {

// Turns literals with Persian text into a QString; fromLatin1, used below for names, would make
// one character of each UTF-8 byte.
QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One parameter in a braced list. A QVariant that holds an empty QString is still valid and goes
// out as empty text; a default QVariant, written {} in calls below, becomes NULL of the given
// type.
struct Param {
    const char* name;
    ParamType type;
    QVariant value; // invalid: NULL
};

// For procedures that return rows. The caller owns the command and reads fields from it, so it has
// to stay alive meanwhile; a call such as intColumn(*kitchen(...)) works because the temporary
// lives to the end of the full expression. A DbError from open() passes through, which the error
// test relies on.
std::unique_ptr<Command> openProc(TDM& dm, const QString& text, const std::vector<Param>& params) {
    auto cmd = dm.NewStoredProc();
    cmd->close();
    cmd->setCommandText(text);
    cmd->clearParameters();
    for (const Param& p : params) {
        if (p.value.isValid())
            cmd->addParameter(QString::fromLatin1(p.name), p.type, p.value);
        else
            cmd->addNullParameter(QString::fromLatin1(p.name), p.type);
    }
    cmd->open();
    return cmd;
}

// For procedures called for their effect: the parameters are added as in openProc, but the command
// is executed and no rows are read.
void execProc(TDM& dm, const QString& text, const std::vector<Param>& params) {
    auto cmd = dm.NewStoredProc();
    cmd->setCommandText(text);
    for (const Param& p : params) {
        if (p.value.isValid())
            cmd->addParameter(QString::fromLatin1(p.name), p.type, p.value);
        else
            cmd->addNullParameter(QString::fromLatin1(p.name), p.type);
    }
    cmd->execute();
}

// Starts at the first row whatever the position was, so several columns can be read one after
// another from the same command. It leaves the command past its last row: call first() again
// before reading a field directly. No rows give an empty list.
QStringList column(Command& cmd, const char* name) {
    QStringList values;
    for (cmd.first(); !cmd.eof(); cmd.next())
        values.append(cmd.field(QString::fromLatin1(name)).asString());
    return values;
}

QList<int> intColumn(Command& cmd, const char* name) {
    QList<int> values;
    for (cmd.first(); !cmd.eof(); cmd.next())
        values.append(cmd.field(QString::fromLatin1(name)).asInteger());
    return values;
}

// Queues a request and returns its new identifier from the row that RMA_Insert gives back. Date
// and time are the same for each request, so tests that expect the oldest first depend on the
// order of insertion alone.
int insertAction(TDM& dm, int order, int type, int user, const QString& device,
                 const QString& message) {
    auto cmd = openProc(dm, QStringLiteral("RMA_Insert"),
                        {{"@RMA_FCT_ID", db::ParamType::Integer, order},
                         {"@RMA_ActionType", db::ParamType::Integer, type},
                         {"@RMA_UAC_ID", db::ParamType::Integer, user},
                         {"@RMA_PDA_Title", db::ParamType::String, device},
                         {"@RMA_Description", db::ParamType::String, message},
                         {"@RMA_Date", db::ParamType::String, QStringLiteral("2024/03/20")},
                         {"@RMA_Time", db::ParamType::String, QStringLiteral("14:15:00")}});
    return cmd->field(QStringLiteral("RMA_ID")).asInteger();
}

// The tests count on the untouched demo data: an expected identifier such as ALG_ID 3, or order 1
// with its seven lines, holds only while no other test's changes are in the database.
class ProcedureContract : public DatabaseTest {};

TEST_P(ProcedureContract, TheTestQueryCountsTheLookups) {
    auto query = dm().NewQuery();
    query->setCommandText(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"));
    query->open();
    // The demo has 16 lookups; adding one there changes this number and the one at the end of the
    // hostile text test.
    EXPECT_EQ(query->field(QStringLiteral("LKP_Test")).asInteger(), 16);
}

TEST_P(ProcedureContract, SelectHandsOutTheOldestPendingActionAndActiveMarksItDone) {
    // Whatever requests the demo holds are done, so the queue starts empty. An empty result shows
    // as a null first column, the sign that the tests below also use for no row.
    auto none = openProc(dm(), QStringLiteral("RMA_Select"), {});
    EXPECT_TRUE(none->firstColumnIsNull());

    // The older request is for order 3 and the newer one for order 1, so a queue sorted by order
    // number would fail here.
    const int first = insertAction(dm(), 3, 2, 5, s("تبلت سالن ۲"), QString());
    const int second = insertAction(dm(), 1, 3, 4, s("تبلت سالن ۱"), s("میز ۵ عجله دارد"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);

    auto next = openProc(dm(), QStringLiteral("RMA_Select"), {});
    ASSERT_FALSE(next->firstColumnIsNull());
    EXPECT_EQ(next->recordCount(), 1);
    EXPECT_EQ(next->fieldNames(),
              (QStringList{"RMA_ID", "RMA_FCT_ID", "RMA_ActionType", "RMA_Date", "RMA_Time",
                           "RMA_isDraft", "FCT_Style", "RMA_Description", "RMA_UAC_ID",
                           "RMA_LKP_PDA_ID", "RMA_PDA_Title"}));
    EXPECT_EQ(next->field(QStringLiteral("RMA_ID")).asInteger(), first);
    EXPECT_EQ(next->field(QStringLiteral("RMA_FCT_ID")).asInteger(), 3);
    EXPECT_EQ(next->field(QStringLiteral("RMA_ActionType")).asInteger(), 2);
    EXPECT_EQ(next->field(QStringLiteral("RMA_Date")).asString(), QStringLiteral("2024/03/20"));
    EXPECT_EQ(next->field(QStringLiteral("RMA_Time")).asString(), QStringLiteral("14:15:00"));
    EXPECT_FALSE(next->field(QStringLiteral("RMA_isDraft")).asBoolean());
    // Comes from the order and not from the request: order 3 has style 3, and order 1 below has
    // style 1.
    EXPECT_EQ(next->field(QStringLiteral("FCT_Style")).asInteger(), 3);
    EXPECT_EQ(next->field(QStringLiteral("RMA_Description")).asString(), QString());
    EXPECT_EQ(next->field(QStringLiteral("RMA_UAC_ID")).asInteger(), 5);
    // RMA_Insert was given the device's title and no id: 21 is the lookup it matched, and the
    // title checked next comes back with it.
    EXPECT_EQ(next->field(QStringLiteral("RMA_LKP_PDA_ID")).asInteger(), 21);
    EXPECT_EQ(next->field(QStringLiteral("RMA_PDA_Title")).asString(), s("تبلت سالن ۲"));

    // The date has dashes, unlike the one given to RMA_Insert, and is read back below with them:
    // it is kept as given and not reformatted.
    execProc(dm(), QStringLiteral("RMA_Active"),
             {{"@RMA_ID", db::ParamType::Integer, first},
              {"@RMA_ActionDate", db::ParamType::String, QStringLiteral("2024-03-20")},
              {"@RMA_ActionTime", db::ParamType::String, QStringLiteral("00:30:00")}});
    auto marked = openProc(dm(), QStringLiteral("RMA_SelectByID"),
                           {{"@RMA_ID", db::ParamType::Integer, first}});
    EXPECT_TRUE(marked->field(QStringLiteral("RMA_IsDone")).asBoolean());
    EXPECT_EQ(marked->field(QStringLiteral("RMA_ActionDate")).asString(),
              QStringLiteral("2024-03-20"));
    EXPECT_EQ(marked->field(QStringLiteral("RMA_ActionTime")).asString(),
              QStringLiteral("00:30:00"));

    auto then = openProc(dm(), QStringLiteral("RMA_Select"), {});
    EXPECT_EQ(then->field(QStringLiteral("RMA_ID")).asInteger(), second);
    EXPECT_EQ(then->field(QStringLiteral("RMA_Description")).asString(), s("میز ۵ عجله دارد"));
    EXPECT_EQ(then->field(QStringLiteral("FCT_Style")).asInteger(), 1);

    execProc(dm(), QStringLiteral("RMA_Active"),
             {{"@RMA_ID", db::ParamType::Integer, second},
              {"@RMA_ActionDate", db::ParamType::String, QStringLiteral("2024/03/20")},
              {"@RMA_ActionTime", db::ParamType::String, QStringLiteral("14:15:03")}});
    EXPECT_TRUE(openProc(dm(), QStringLiteral("RMA_Select"), {})->firstColumnIsNull());
}

TEST_P(ProcedureContract, RowsThatCannotBeReadAreListedAndNeverBlockTheQueue) {
    // One row that RMA_Select must pass over: column and value are what RMA_SelectUnreadable
    // should report for it, the value as text.
    struct Bad {
        const char* sql; // inserts one pending row
        int id;
        const char* column;
        const char* value;
        bool sqliteOnly; // PostgreSQL's typed columns refuse the value outright
    };
    // Identifiers have to be above zero, which rows on both engines can violate. The others need
    // SQLite, whose columns accept other types than declared. 4294967297 is 2^32 + 1, so cut to 32
    // bits it would become order 1; 2.5 would lose its fraction.
    const Bad bad[] = {
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) VALUES (0, 1, 1)",
         0, "RMA_ID", "0", false},
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) VALUES (-3, 1, 1)",
         -3, "RMA_ID", "-3", false},
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) "
         "VALUES (12, 1, 'kitchen')",
         12, "RMA_ActionType", "kitchen", true},
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) "
         "VALUES (13, 'one', 1)",
         13, "RMA_FCT_ID", "one", true},
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) "
         "VALUES (14, 4294967297, 1)",
         14, "RMA_FCT_ID", "4294967297", true},
        {"INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType], [RMA_UAC_ID]) "
         "VALUES (15, 1, 2, 2.5)",
         15, "RMA_UAC_ID", "2.5", true},
    };
    QList<int> expectedIds;
    QStringList expected;
    for (const Bad& b : bad) {
        if (b.sqliteOnly && isPostgres())
            continue;
        ASSERT_TRUE(database().runSql(QString::fromLatin1(b.sql)))
            << database().error().toStdString();
        expectedIds.append(b.id);
        expected.append(QStringLiteral("%1 %2 %3")
                            .arg(b.id)
                            .arg(QString::fromLatin1(b.column), QString::fromLatin1(b.value)));
    }
    // Its identifier is above those of the bad rows, so RMA_Select has to get past all of them to
    // reach it.
    ASSERT_TRUE(
        database().runSql(QStringLiteral("INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], "
                                         "[RMA_ActionType]) VALUES (17, 2, 1)")));

    // A type past 8 bits is readable: the agent treats it as unknown.
    auto next = openProc(dm(), QStringLiteral("RMA_Select"), {});
    EXPECT_EQ(next->field(QStringLiteral("RMA_ID")).asInteger(), 17);

    // Gives one row per bad value: six on SQLite, two on PostgreSQL, and none for the readable
    // request 17.
    auto unreadable = openProc(dm(), QStringLiteral("RMA_SelectUnreadable"), {});
    QStringList listed;
    for (unreadable->first(); !unreadable->eof(); unreadable->next())
        listed.append(QStringLiteral("%1 %2 %3")
                          .arg(unreadable->field(QStringLiteral("RMA_ID")).asInteger())
                          .arg(unreadable->field(QStringLiteral("RMA_Column")).asString(),
                               unreadable->field(QStringLiteral("RMA_Value")).asString()));
    // Both lists are sorted as text, so the order in which the procedure returns the rows is left
    // open.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// One more agent on the same database, known by its claim holder.
class Agent final {
public:
    // The default lease of 120 s is what the ages 100 and 121 in the tests below are measured
    // against. gtest does not allow ASSERT_TRUE in a constructor, so a failed connection is
    // reported with EXPECT_TRUE and the test goes on.
    Agent(const ConnectionParams& database, const QString& holder, int leaseSecs = 120) {
        ConnectionParams spec = database;
        spec.claimHolder = holder;
        spec.claimLeaseSecs = leaseSecs;
        ok_ = dm_.ADOConnection.open(spec);
        EXPECT_TRUE(ok_) << dm_.ADOConnection.lastError().toStdString();
    }
    // The id RMA_Select hands this agent, -1 for none.
    int next() {
        // This is not a plain read: the request returned is claimed for this agent's holder. -1
        // cannot be mistaken for a request, as RMA_Select passes over identifiers below 1.
        auto cmd = openProc(dm_, QStringLiteral("RMA_Select"), {});
        return cmd->firstColumnIsNull() ? -1 : cmd->field(QStringLiteral("RMA_ID")).asInteger();
    }
    // The claim as stored: who has it, who had it before, and how many times the request was
    // handed out.
    struct Claim {
        QString holder;
        QString earlier;
        int count = 0;
    };
    // Reads without claiming, so either agent may ask about a request the other one holds.
    Claim claim(int id) {
        auto cmd = openProc(dm_, QStringLiteral("RMA_SelectClaim"),
                            {{"@RMA_ID", db::ParamType::Integer, id}});
        return {cmd->field(QStringLiteral("RMA_ClaimHolder")).asString(),
                cmd->field(QStringLiteral("RMA_PrevClaimHolder")).asString(),
                cmd->field(QStringLiteral("RMA_ClaimCount")).asInteger()};
    }
    TDM& dm() { return dm_; }

private:
    TDM dm_;
    bool ok_ = false;
};

TEST_P(ProcedureContract, AClaimedActionGoesToNoOtherAgentUntilItsLeaseRunsOut) {
    // Holders as odd as host names and folders get: quotes, a semicolon, a line break.
    const QString first = s("kitchen-pc pid 41 /srv/o'brien; DROP TABLE x\n/کسترل/");
    const QString second = s("bar\"pc pid 7 C:\\Kestrel\\");
    Agent a(database().spec(), first);
    Agent b(database().spec(), second);
    const int one = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    const int two = insertAction(dm(), 2, 2, 4, s("تبلت سالن ۱"), QString());

    EXPECT_EQ(a.next(), one);
    EXPECT_EQ(b.next(), two);
    // An agent's own live claim is not handed to it a second time, so both are now without work.
    EXPECT_EQ(a.next(), -1);
    EXPECT_EQ(b.next(), -1);
    const Agent::Claim held = b.claim(one);
    EXPECT_EQ(held.holder, first);
    EXPECT_EQ(held.count, 1);
    EXPECT_TRUE(held.earlier.isEmpty());

    // The first agent stopped 121 s ago.
    ASSERT_TRUE(database().runSql(
        isPostgres() ? QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = now() - "
                                      "interval '121 seconds' WHERE [RMA_ID] = ?")
                     : QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = "
                                      "(julianday('now') - 2440587.5) * 86400.0 - 121 "
                                      "WHERE [RMA_ID] = ?"),
        {one}))
        << database().error().toStdString();
    // 121 s is past the lease of 120 s, so the claim changes hands: the count goes from 1 to 2 and
    // the first holder moves to the earlier one. A count above 1 is the sign that the request was
    // handed out before.
    EXPECT_EQ(b.next(), one);
    const Agent::Claim again = a.claim(one);
    EXPECT_EQ(again.holder, second);
    EXPECT_EQ(again.earlier, first);
    EXPECT_EQ(again.count, 2);

    // Marked done, an action is never handed out again, whatever its claim.
    execProc(b.dm(), QStringLiteral("RMA_Active"),
             {{"@RMA_ID", db::ParamType::Integer, one},
              {"@RMA_ActionDate", db::ParamType::String, QStringLiteral("2024/03/20")},
              {"@RMA_ActionTime", db::ParamType::String, QStringLiteral("14:15:00")}});
    // With no claim time the request would look free, so the done mark alone has to keep it back;
    // request two is still under b's live claim.
    ASSERT_TRUE(database().runSql(
        QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = NULL WHERE [RMA_ID] = ?"),
        {one}));
    EXPECT_EQ(a.next(), -1);
}

// A claim counter at the top of its range (hand-edited, or claimed that often) must not make
// RMA_Select fail for every row behind it: the count saturates and still says "handed out
// before".
TEST_P(ProcedureContract, AClaimCounterAtItsTopDoesNotStopTheQueue) {
    Agent a(database().spec(), QStringLiteral("a"));
    const int stuck = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    const int behind = insertAction(dm(), 2, 2, 4, s("تبلت سالن ۱"), QString());
    ASSERT_TRUE(database().runSql(
        QStringLiteral(
            "UPDATE [RemoteAction] SET [RMA_ClaimCount] = 2147483647 WHERE [RMA_ID] = ?"),
        {stuck}));
    // 2147483647 is the largest signed 32-bit integer, so one more would not fit; the count stays
    // there while the new holder is still written.
    EXPECT_EQ(a.next(), stuck);
    const Agent::Claim claim = a.claim(stuck);
    EXPECT_EQ(claim.count, 2147483647);
    EXPECT_EQ(claim.holder, QStringLiteral("a"));
    EXPECT_EQ(a.next(), behind);
    EXPECT_EQ(a.claim(behind).count, 1);
}

TEST_P(ProcedureContract, AClaimStampedInTheFutureCountsItsLeaseFromNow) {
    Agent a(database().spec(), QStringLiteral("a"));
    Agent b(database().spec(), QStringLiteral("b"), 1);
    const int id = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    ASSERT_EQ(a.next(), id);
    // The clock went back an hour after the claim.
    ASSERT_TRUE(database().runSql(
        isPostgres() ? QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = now() + "
                                      "interval '1 hour' WHERE [RMA_ID] = ?")
                     : QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = "
                                      "(julianday('now') - 2440587.5) * 86400.0 + 3600 "
                                      "WHERE [RMA_ID] = ?"),
        {id}));
    // Left an hour ahead, the claim would hold for that hour plus the lease. b's call does not
    // take the request but pulls the claim time back to the present, so no stamp lies in the
    // future afterwards.
    EXPECT_EQ(b.next(), -1);
    auto future = dm().NewQuery();
    // SQLite's time is a computed floating-point number of seconds, so its query allows one second
    // of slack.
    future->setCommandText(
        isPostgres()
            ? QStringLiteral("SELECT COUNT(*) FROM [RemoteAction] WHERE [RMA_ClaimTime] > now()")
            : QStringLiteral("SELECT COUNT(*) FROM [RemoteAction] WHERE [RMA_ClaimTime] > "
                             "(julianday('now') - 2440587.5) * 86400.0 + 1"));
    future->open();
    EXPECT_EQ(future->field(0).asInteger(), 0);
}

TEST_P(ProcedureContract, AnActionForAMissingOrderOrUnknownDeviceStillComesOut) {
    // Order 999 does not exist and the device title is not among the lookups; the request must
    // come out all the same, with NULL where the order and the device would fill in.
    const int id = insertAction(dm(), 999, 200, 0, s("دستگاه ناشناس"), QString());
    auto next = openProc(dm(), QStringLiteral("RMA_Select"), {});
    EXPECT_EQ(next->field(QStringLiteral("RMA_ID")).asInteger(), id);
    EXPECT_EQ(next->field(QStringLiteral("RMA_ActionType")).asInteger(), 200);
    EXPECT_TRUE(next->field(QStringLiteral("FCT_Style")).isNull());
    EXPECT_TRUE(next->field(QStringLiteral("RMA_LKP_PDA_ID")).isNull());
    EXPECT_EQ(next->field(QStringLiteral("RMA_PDA_Title")).asString(), QString());

    execProc(dm(), QStringLiteral("LKP_AddDevice"),
             {{"@LKP_Title", db::ParamType::String, s("دستگاه ناشناس")}});
    // A second call with the same title must pass without an error.
    execProc(dm(), QStringLiteral("LKP_AddDevice"),
             {{"@LKP_Title", db::ParamType::String, s("دستگاه ناشناس")}});
    // The same title now finds its lookup, so this request has a device title to show.
    const int known = insertAction(dm(), 1, 1, 4, s("دستگاه ناشناس"), QString());
    auto pending = openProc(dm(), QStringLiteral("RMA_SelectPending"), {});
    // RMA_SelectPending lists requests that are not done, claimed or not: id was handed out above
    // and is still here.
    EXPECT_EQ(intColumn(*pending, "RMA_ID"), (QList<int>{id, known}));
    // intColumn left the command past its end; go back, then on to the second row.
    pending->first();
    pending->next();
    EXPECT_EQ(pending->field(QStringLiteral("RMA_PDA_Title")).asString(), s("دستگاه ناشناس"));
}

TEST_P(ProcedureContract, SettingsAreReadByTitleAndUserThroughBothCommandTexts) {
    struct Case {
        const char* text;
        const char* title;
        int user;
        const char* value; // nullptr: no row
    };
    // A setting belongs to one user, with 0 for the system-wide ones: UsePDAPrintLine is True for
    // user 5, False for 4 and missing for 9, and FactorTitle asked for user 3 does not fall back
    // to user 0. An empty value, as PDAPrinterName has for user 4, is a row and differs from no
    // row. Both command texts, with and without ;1, reach the procedure.
    const Case cases[] = {
        {"SST_SelectByTitle", "FactorTitle", 0, "رستوران دلیجه"},
        {"SST_SelectByTitle", "CashBoxPriterName", 3, "CashBox"},
        {"SST_SelectByTitle", "PDAPrintLineID", 3, "4"},
        {"SST_SelectByTitle", "TitleCofficent", 0, "4"},
        {"SST_SelectByTitle", "StaticTextBeforeFactorNumber", 0, "د-"},
        {"SST_SelectByTitle;1", "UsePDAPrintLine", 5, "True"},
        {"SST_SelectByTitle;1", "PDAPrinterName", 5, "Hall"},
        {"SST_SelectByTitle;1", "UsePDAPrintLine", 4, "False"},
        {"SST_SelectByTitle;1", "PDAPrinterName", 4, ""},
        {"SST_SelectByTitle", "FactorTitle", 3, nullptr},
        {"SST_SelectByTitle", "NoSuchKey", 0, nullptr},
        {"SST_SelectByTitle;1", "UsePDAPrintLine", 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.title + " " + std::to_string(c.user));
        auto cmd = openProc(dm(), QString::fromLatin1(c.text),
                            {{"@SST_Title", db::ParamType::String, QString::fromLatin1(c.title)},
                             {"@SST_UserID", db::ParamType::Integer, c.user}});
        if (c.value == nullptr) {
            EXPECT_TRUE(cmd->firstColumnIsNull());
        } else {
            ASSERT_FALSE(cmd->firstColumnIsNull());
            EXPECT_EQ(cmd->field(QStringLiteral("SST_Value")).asString(), s(c.value));
        }
    }
}

TEST_P(ProcedureContract, TheDemoHoldsEverySettingTheAgentReads) {
    int found = 0;
    auto check = [&](const char* key, SettingScope scope) {
        // System settings are stored under user 0; user 3 stands for the users, so the demo needs
        // each user setting for that one.
        const int user = scope == SettingScope::System ? 0 : 3;
        auto cmd = openProc(dm(), QStringLiteral("SST_SelectByTitle"),
                            {{"@SST_Title", db::ParamType::String, QString::fromLatin1(key)},
                             {"@SST_UserID", db::ParamType::Integer, user}});
        EXPECT_FALSE(cmd->firstColumnIsNull()) << key;
        ++found;
    };
// KESTREL_SETTINGS applies the macro it is given to its settings, with the key turned into the
// title to look up. A key added there without a demo row fails here by name, and the number of
// calls is compared with SettingsKeyCount.
#define KESTREL_CHECK_SETTING(key, type, def, scope) check(#key, SettingScope::scope);
    KESTREL_SETTINGS(KESTREL_CHECK_SETTING)
#undef KESTREL_CHECK_SETTING
    EXPECT_EQ(found, SettingsKeyCount);
}

TEST_P(ProcedureContract, LookupsAreFoundByCaption) {
    auto print = openProc(dm(), QStringLiteral("LKP_GetIDByCaption;1"),
                          {{"@LKP_Caption", db::ParamType::String, QStringLiteral("ac_Print")}});
    EXPECT_EQ(print->field(QStringLiteral("LKP_ID")).asInteger(), 1);
    auto form =
        openProc(dm(), QStringLiteral("LKP_SelectForm;1"),
                 {{"@LKP_Caption", db::ParamType::String, QStringLiteral("Frm_SalesInvoice")}});
    EXPECT_EQ(form->field(QStringLiteral("LKP_ID")).asInteger(), 10);
    for (const char* text : {"LKP_GetIDByCaption;1", "LKP_SelectForm;1"}) {
        auto missing =
            openProc(dm(), QString::fromLatin1(text),
                     {{"@LKP_Caption", db::ParamType::String, QStringLiteral("Frm_Missing")}});
        // firstColumnIsNull also holds for a row with a null id, so recordCount makes sure that
        // there is no row at all.
        EXPECT_TRUE(missing->firstColumnIsNull()) << text;
        EXPECT_EQ(missing->recordCount(), 0) << text;
    }
    // A caption that is not a form is no form.
    auto notForm = openProc(dm(), QStringLiteral("LKP_SelectForm;1"),
                            {{"@LKP_Caption", db::ParamType::String, QStringLiteral("ac_Print")}});
    EXPECT_TRUE(notForm->firstColumnIsNull());
}

TEST_P(ProcedureContract, ARandomQuoteComesFromTheAskedType) {
    // The demo's quotes by type: these three come for true, the other two for false. Changing the
    // demo's quotes means changing these sets.
    const QSet<QString> famous{s("توانا بود هر که دانا بود"), s("غذای خوب، حال خوب"),
                               s("مهمان حبیب خداست")};
    const QSet<QString> others{s("بنی آدم اعضای یکدیگرند"),
                               s("سفره‌ای که دل در آن باشد، نان و "
                                 "پنیرش هم گواراست")};
    QSet<QString> seenFamous;
    // Forty draws from three quotes: if they are picked evenly, the chance that all are the same
    // is 1 in 3^39, so the check at the end for more than one seen does not fail by luck.
    for (int i = 0; i < 40; ++i) {
        auto yes = openProc(dm(), QStringLiteral("QTE_SelectRandom;1"),
                            {{"@QTE_Type", db::ParamType::Boolean, true}});
        ASSERT_FALSE(yes->firstColumnIsNull());
        const QString value = yes->field(QStringLiteral("QTE_Value")).asString();
        EXPECT_TRUE(famous.contains(value)) << value.toStdString();
        seenFamous.insert(value);
        if (value == s("توانا بود هر که دانا بود")) {
            EXPECT_EQ(yes->field(QStringLiteral("QTE_SecondPart")).asString(),
                      s("ز دانش دل پیر برنا بود"));
        }
        // A quote without a second part has NULL there, not empty text.
        if (value == s("غذای خوب، حال خوب")) {
            EXPECT_TRUE(yes->field(QStringLiteral("QTE_SecondPart")).isNull());
        }

        auto no = openProc(dm(), QStringLiteral("QTE_SelectRandom;1"),
                           {{"@QTE_Type", db::ParamType::Boolean, false}});
        EXPECT_TRUE(others.contains(no->field(QStringLiteral("QTE_Value")).asString()));
    }
    EXPECT_GT(seenFamous.size(), 1);
}

TEST_P(ProcedureContract, NoQuoteOfATypeGivesAnEmptyResult) {
    // The type is bound as a bool, so the same statement serves both engines, however they store
    // it.
    ASSERT_TRUE(database().runSql(QStringLiteral("DELETE FROM [Quote] WHERE [QTE_Type] = ?"),
                                  {QVariant(false)}));
    auto none = openProc(dm(), QStringLiteral("QTE_SelectRandom;1"),
                         {{"@QTE_Type", db::ParamType::Boolean, false}});
    EXPECT_TRUE(none->firstColumnIsNull());
}

TEST_P(ProcedureContract, AnActionLogRowReadsBackAsWritten) {
    execProc(dm(), QStringLiteral("ALG_Insert;1"),
             {{"@ALG_UAC_ID", db::ParamType::Integer, 3},
              {"@ALG_Date", db::ParamType::String, QStringLiteral("2024-03-20")},
              {"@ALG_Time", db::ParamType::String, QStringLiteral("14:15:00")},
              {"@ALG_ActionType", db::ParamType::Integer, 1},
              {"@ALG_LKP_Form", db::ParamType::Integer, 10},
              {"@ALG_TBL_ID", db::ParamType::Integer, 1},
              {"@ALG_ObjectID", db::ParamType::Integer, 3},
              {"@ALG_Description", db::ParamType::String, s("صورتحساب - شماره: 1003")},
              {"@ALG_ComputerName", db::ParamType::String, QStringLiteral("KITCHEN-PC")},
              {"@ALG_ComputerIP", db::ParamType::String, QStringLiteral("192.168.1.20")},
              {"@ALG_Section", db::ParamType::Integer, 0}});
    // ALG_SelectLast returns the newest rows first, at most @Count of them: 1 gives the row just
    // written.
    auto last =
        openProc(dm(), QStringLiteral("ALG_SelectLast"), {{"@Count", db::ParamType::Integer, 1}});
    ASSERT_EQ(last->recordCount(), 1);
    EXPECT_EQ(last->field(QStringLiteral("ALG_ID")).asInteger(), 3);
    EXPECT_EQ(last->field(QStringLiteral("ALG_UAC_ID")).asInteger(), 3);
    EXPECT_EQ(last->field(QStringLiteral("ALG_Date")).asString(), QStringLiteral("2024-03-20"));
    EXPECT_EQ(last->field(QStringLiteral("ALG_Time")).asString(), QStringLiteral("14:15:00"));
    EXPECT_EQ(last->field(QStringLiteral("ALG_ActionType")).asInteger(), 1);
    EXPECT_EQ(last->field(QStringLiteral("ALG_LKP_Form")).asInteger(), 10);
    EXPECT_EQ(last->field(QStringLiteral("ALG_TBL_ID")).asInteger(), 1);
    EXPECT_EQ(last->field(QStringLiteral("ALG_ObjectID")).asInteger(), 3);
    EXPECT_EQ(last->field(QStringLiteral("ALG_Description")).asString(),
              s("صورتحساب - شماره: 1003"));
    EXPECT_EQ(last->field(QStringLiteral("ALG_ComputerName")).asString(),
              QStringLiteral("KITCHEN-PC"));
    EXPECT_EQ(last->field(QStringLiteral("ALG_ComputerIP")).asString(),
              QStringLiteral("192.168.1.20"));
    EXPECT_EQ(last->field(QStringLiteral("ALG_Section")).asInteger(), 0);

    auto all =
        openProc(dm(), QStringLiteral("ALG_SelectLast"), {{"@Count", db::ParamType::Integer, 10}});
    // Asking for ten when three exist gives the three, newest first; 1 and 2 are the demo's own.
    EXPECT_EQ(intColumn(*all, "ALG_ID"), (QList<int>{3, 2, 1}));
}

TEST_P(ProcedureContract, HostileTextIsStoredAndReadBackUnchanged) {
    // Each text goes in as a parameter value. Between them they carry what would end a string or a
    // statement, the placeholder forms $1 and @ALG_ID, dollar quotes, a backslash, a tab and
    // Persian text; the last one is empty.
    const QStringList texts{
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("a; b; c;"),
        QStringLiteral("'; DROP TABLE \"ActionLog\"; --"),
        QStringLiteral("'); DELETE FROM [Lookup]; --"),
        s("سفارش «ویژه» با گوجه‌فرنگی؛ بدون نمک"),
        QStringLiteral("$$ $1 @ALG_ID \\ %s \t tab"),
        QString()};
    for (const QString& text : texts) {
        execProc(dm(), QStringLiteral("ALG_Insert;1"),
                 {{"@ALG_UAC_ID", db::ParamType::Integer, 1},
                  {"@ALG_Date", db::ParamType::String, text},
                  {"@ALG_Time", db::ParamType::String, QStringLiteral("00:00:00")},
                  {"@ALG_ActionType", db::ParamType::Integer, 1},
                  {"@ALG_LKP_Form", db::ParamType::Integer, 1},
                  {"@ALG_TBL_ID", db::ParamType::Integer, 1},
                  {"@ALG_ObjectID", db::ParamType::Integer, 0},
                  {"@ALG_Description", db::ParamType::String, text},
                  {"@ALG_ComputerName", db::ParamType::String, text},
                  {"@ALG_ComputerIP", db::ParamType::String, text},
                  {"@ALG_Section", db::ParamType::Integer, 0}});
        auto last = openProc(dm(), QStringLiteral("ALG_SelectLast"),
                             {{"@Count", db::ParamType::Integer, 1}});
        EXPECT_EQ(last->field(QStringLiteral("ALG_Description")).asString(), text);
        // Matters for the last text: empty has to stay empty and not turn into NULL, which the
        // comparison above could miss.
        EXPECT_FALSE(last->field(QStringLiteral("ALG_Description")).isNull());
        EXPECT_EQ(last->field(QStringLiteral("ALG_ComputerName")).asString(), text);

        const int id = insertAction(dm(), 1, 3, 4, QString(), text);
        auto action = openProc(dm(), QStringLiteral("RMA_SelectByID"),
                               {{"@RMA_ID", db::ParamType::Integer, id}});
        EXPECT_EQ(action->field(QStringLiteral("RMA_Description")).asString(), text);

        // Here the text is a search value: read as part of the statement it could match rows, as a
        // title it matches none.
        auto setting = openProc(dm(), QStringLiteral("SST_SelectByTitle"),
                                {{"@SST_Title", db::ParamType::String, text},
                                 {"@SST_UserID", db::ParamType::Integer, 0}});
        EXPECT_TRUE(setting->firstColumnIsNull());
    }
    // The DELETE FROM [Lookup] in one of the texts was stored and not run: all 16 rows are there.
    auto count = dm().NewQuery();
    count->setCommandText(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"));
    count->open();
    EXPECT_EQ(count->field(QStringLiteral("LKP_Test")).asInteger(), 16);
}

TEST_P(ProcedureContract, TheOrderHeaderHasEveryColumn) {
    auto header =
        openProc(dm(), QStringLiteral("FCT_Details"), {{"@FCT_ID", db::ParamType::Integer, 3}});
    ASSERT_EQ(header->recordCount(), 1);
    // Names and order as the procedure returns them, odd spellings such as FCT_Disount and
    // CST_HTypePersion included: they are what field() is asked for.
    const QStringList columns{"FCT_ID",
                              "FCT_No",
                              "FCT_Comment",
                              "FCT_Status",
                              "FCT_Date",
                              "FCT_Time",
                              "FCT_IsGuest",
                              "FCT_Style",
                              "FCT_IsChanged",
                              "FCT_IsCashPayment",
                              "FCT_IsBankCard",
                              "FCT_CST_Name",
                              "FCT_CST_Code",
                              "PPT_CPN_ID",
                              "CST_Name",
                              "CST_Code",
                              "CST_LKP_Title",
                              "CST_Address1",
                              "CST_Mobile",
                              "CST_Phone1",
                              "CST_IsCredit",
                              "CST_BirthDate",
                              "CST_Description",
                              "CST_Fax",
                              "ACN_CurrentAmount",
                              "FCT_Disount",
                              "FCT_TransferCost",
                              "FCT_ServiceCost",
                              "FCT_Tax",
                              "FCT_Toll",
                              "FCT_Sum",
                              "FCT_CustomerCount",
                              "FCT_TempAddress",
                              "FCT_TempPhone",
                              "FCT_Hostess",
                              "FCT_HostessName",
                              "CourierName",
                              "CST_NationCode",
                              "CST_CommercialCode",
                              "CST_PostalCode",
                              "CST_HTypePersion"};
    // Guards the list above, so that a column dropped here and in the procedure alike is noticed.
    EXPECT_EQ(columns.size(), 41);
    EXPECT_EQ(header->fieldNames(), columns);

    auto text = [&](const char* name) {
        return header->field(QString::fromLatin1(name)).asString();
    };
    auto number = [&](const char* name) {
        return header->field(QString::fromLatin1(name)).asInt64();
    };
    auto flag = [&](const char* name) {
        return header->field(QString::fromLatin1(name)).asBoolean();
    };
    EXPECT_EQ(number("FCT_ID"), 3);
    EXPECT_EQ(text("FCT_No"), QStringLiteral("1003"));
    EXPECT_EQ(text("FCT_Comment"), s("زنگ واحد ۸ خراب است، تماس بگیرید"));
    EXPECT_EQ(number("FCT_Status"), 1);
    EXPECT_EQ(text("FCT_Date"), QStringLiteral("1403/09/25"));
    EXPECT_EQ(text("FCT_Time"), QStringLiteral("19:40:00"));
    EXPECT_FALSE(flag("FCT_IsGuest"));
    EXPECT_EQ(number("FCT_Style"), 3);
    EXPECT_FALSE(flag("FCT_IsChanged"));
    EXPECT_TRUE(flag("FCT_IsCashPayment"));
    EXPECT_TRUE(flag("FCT_IsBankCard"));
    EXPECT_EQ(text("FCT_CST_Name"), QString());
    EXPECT_EQ(number("PPT_CPN_ID"), 5501);
    EXPECT_EQ(text("CST_Name"), s("رضا کاظمی"));
    EXPECT_EQ(text("CST_Code"), QStringLiteral("1003"));
    EXPECT_EQ(text("CST_LKP_Title"), s("آقای"));
    EXPECT_EQ(text("CST_Address1"), s("کرج، عظیمیه، خیابان مطهری"));
    EXPECT_EQ(text("CST_Mobile"), QStringLiteral("09351112233"));
    EXPECT_EQ(text("CST_Phone1"), QStringLiteral("026-34445566"));
    EXPECT_FALSE(flag("CST_IsCredit"));
    EXPECT_EQ(number("ACN_CurrentAmount"), 0);
    EXPECT_EQ(number("FCT_TransferCost"), 300000);
    EXPECT_EQ(number("FCT_Disount"), 0);
    EXPECT_EQ(number("FCT_Tax"), 177000);
    EXPECT_EQ(number("FCT_Toll"), 88500);
    EXPECT_EQ(number("FCT_ServiceCost"), 0);
    // The lines' 2950000 plus tax, toll and transfer cost: 3515500. Tax is 6 % of the lines
    // (177000) and toll 3 % (88500); service cost and discount are 0 here.
    EXPECT_EQ(number("FCT_Sum"), 2950000 + 177000 + 88500 + 300000);
    // The order's own address and phone, which differ from the customer's address and numbers
    // checked above.
    EXPECT_EQ(text("FCT_TempAddress"), s("تهران، سعادت آباد، میدان کاج، ساختمان نگین، واحد ۸"));
    EXPECT_EQ(text("FCT_TempPhone"), QStringLiteral("09129998877"));
    // No hostess: the id is NULL, while the name is read as empty text.
    EXPECT_TRUE(header->field(QStringLiteral("FCT_Hostess")).isNull());
    EXPECT_EQ(text("FCT_HostessName"), QString());
    EXPECT_EQ(text("CourierName"), s("حسن کریمی"));
    EXPECT_EQ(number("CST_HTypePersion"), 0);
    // Kept as text, since a number would lose the two leading zeros.
    EXPECT_EQ(text("CST_NationCode"), QStringLiteral("0023456789"));
}

TEST_P(ProcedureContract, OrderHeadersOfTheDemoCarryTheirStates) {
    struct Case {
        int id;
        int status;
        int style;
        bool changed;
        qint64 balance;
        const char* courier;
        const char* hostess;
        int personKind;
        const char* commercialCode;
        const char* birthDate;
    };
    // Balances carry a sign: order 2 has -5000000 and order 4 has 12500000. Order 5 has no balance
    // at all: it is NULL, and reading that as a number gives the 0 in the table, so the checks
    // after the loop look at the NULL itself.
    const Case cases[] = {
        {1, 1, 1, false, 0, "", "علی رضایی", 0, "", "1370/06/15"},
        {2, 1, 2, true, -5000000, "", "مریم احمدی", 0, "", ""},
        {4, 2, 3, false, 12500000, "رضا نوری", "", 1, "411-1234-5678", ""},
        {5, 5, 1, false, 0, "", "علی رضایی", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto h = openProc(dm(), QStringLiteral("FCT_Details"),
                          {{"@FCT_ID", db::ParamType::Integer, c.id}});
        EXPECT_EQ(h->field(QStringLiteral("FCT_Status")).asInteger(), c.status);
        EXPECT_EQ(h->field(QStringLiteral("FCT_Style")).asInteger(), c.style);
        EXPECT_EQ(h->field(QStringLiteral("FCT_IsChanged")).asBoolean(), c.changed);
        EXPECT_EQ(h->field(QStringLiteral("ACN_CurrentAmount")).asInt64(), c.balance);
        EXPECT_EQ(h->field(QStringLiteral("CourierName")).asString(), s(c.courier));
        EXPECT_EQ(h->field(QStringLiteral("FCT_HostessName")).asString(), s(c.hostess));
        EXPECT_EQ(h->field(QStringLiteral("CST_HTypePersion")).asInteger(), c.personKind);
        EXPECT_EQ(h->field(QStringLiteral("CST_CommercialCode")).asString(), s(c.commercialCode));
        EXPECT_EQ(h->field(QStringLiteral("CST_BirthDate")).asString(), s(c.birthDate));
    }
    auto guest =
        openProc(dm(), QStringLiteral("FCT_Details"), {{"@FCT_ID", db::ParamType::Integer, 5}});
    EXPECT_TRUE(guest->field(QStringLiteral("FCT_IsGuest")).asBoolean());
    // The guest's name and code keep the blanks around them, so any trimming is left to the
    // reader.
    EXPECT_EQ(guest->field(QStringLiteral("FCT_CST_Name")).asString(), s(" مهمان ویژه "));
    EXPECT_EQ(guest->field(QStringLiteral("FCT_CST_Code")).asString(), QStringLiteral(" G-7 "));
    // No customer stands behind this guest order, hence the NULLs.
    EXPECT_TRUE(guest->field(QStringLiteral("ACN_CurrentAmount")).isNull());
    EXPECT_TRUE(guest->field(QStringLiteral("CST_Name")).isNull());
}

TEST_P(ProcedureContract, AMissingOrderGivesNoHeader) {
    // The command opens without an error for 0 and -1 just as for the unknown 999, and gives no
    // row.
    for (int id : {999, 0, -1}) {
        auto h = openProc(dm(), QStringLiteral("FCT_Details"),
                          {{"@FCT_ID", db::ParamType::Integer, id}});
        EXPECT_TRUE(h->firstColumnIsNull()) << id;
    }
}

TEST_P(ProcedureContract, KitchenLinesAreFilteredByStatusPrintLineGroupAndStyle) {
    // {} for print line or group is sent as NULL and means no filter on it; for style it leaves
    // the lines on their own print line. The statuses are a list in one text, whose order has no
    // effect on the rows: they come by FCI_ID.
    auto kitchen = [&](int order, const char* statuses, QVariant printLine, QVariant group,
                       QVariant style) {
        return openProc(dm(), QStringLiteral("FCI_SelectFactorID;1"),
                        {{"@FCI_FCT_ID", db::ParamType::Integer, order},
                         {"@FCI_Status", db::ParamType::String, QString::fromLatin1(statuses)},
                         {"@CMD_PTL_ID", db::ParamType::Integer, printLine},
                         {"@CMD_LKP_RecGrpID", db::ParamType::Integer, group},
                         {"@FCT_Style", db::ParamType::Integer, style}});
    };
    auto all = kitchen(1, "4,2,5,3,1", {}, {}, {});
    EXPECT_EQ(intColumn(*all, "FCI_ID"), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    // Read with the texts two checks below, this gives the codes: 1 unchanged, 2 new, 3 deleted, 4
    // added, 5 reduced.
    EXPECT_EQ(intColumn(*all, "FCI_Status"), (QList<int>{2, 1, 4, 2, 5, 3, 2}));
    EXPECT_EQ(intColumn(*all, "FCI_PrintableCount"), (QList<int>{2, 1, 2, 4, 1, 1, 1}));
    EXPECT_EQ(column(*all, "FCI_StatusText"),
              (QStringList{s("جدید"), s("بدون تغییر"), s("اضافه شده"), s("جدید"), s("کم شده"),
                           s("حذف شده"), s("جدید")}));
    EXPECT_EQ(column(*all, "FCI_Comment"),
              (QStringList{s("بدون پیاز"), "", "", s("کم رنگ"), "", s("مشتری منصرف شد"), ""}));
    EXPECT_EQ(column(*all, "CMD_Name").first(), s("چلو کباب کوبیده"));

    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5", {}, {}, {}), "FCI_ID"), (QList<int>{1, 3, 4, 5, 7}));
    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5,3", {}, {}, {}), "FCI_ID"),
              (QList<int>{1, 3, 4, 5, 6, 7}));
    // The two print lines share out all seven lines: 1, 6 and 7 here, 2 to 5 on the other.
    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5,3,1", 1, {}, {}), "FCI_ID"), (QList<int>{1, 6, 7}));
    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5,3,1", 2, {}, {}), "FCI_ID"), (QList<int>{2, 3, 4, 5}));
    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5,3,1", 2, 31, {}), "FCI_ID"), (QList<int>{3, 4}));
    EXPECT_EQ(intColumn(*kitchen(1, "4,2,5,3,1", {}, 32, {}), "FCI_ID"), (QList<int>{5}));
    // An empty status list selects nothing; it does not mean all.
    EXPECT_EQ(kitchen(1, "", {}, {}, {})->recordCount(), 0);
    EXPECT_EQ(kitchen(999, "4,2,5,3,1", {}, {}, {})->recordCount(), 0);

    // Delivery orders send salad and doogh to the hot kitchen when the style is given.
    EXPECT_EQ(intColumn(*kitchen(3, "4,2,5", 1, {}, {}), "FCI_ID"), (QList<int>{13}));
    EXPECT_EQ(intColumn(*kitchen(3, "4,2,5", 1, {}, 3), "FCI_ID"), (QList<int>{13, 14, 15}));
    EXPECT_EQ(intColumn(*kitchen(3, "4,2,5", 2, {}, 3), "FCI_ID"), (QList<int>{16}));
    EXPECT_EQ(intColumn(*kitchen(3, "4,2,5", 2, {}, 1), "FCI_ID"), (QList<int>{14, 15, 16}));
}

TEST_P(ProcedureContract, CustomerLinesAreTheLiveLinesWithTheirAmounts) {
    auto customer = [&](int order, QVariant printLine, QVariant group) {
        return openProc(dm(), QStringLiteral("FCI_SelectFactorIDForCustomer"),
                        {{"@FCI_FCT_ID", db::ParamType::Integer, order},
                         {"@FCI_Status", db::ParamType::String, QStringLiteral("1,2,4,5")},
                         {"@CMD_PTL_ID", db::ParamType::Integer, printLine},
                         {"@CMD_LKP_RecGrpID", db::ParamType::Integer, group}});
    };
    auto lines = customer(1, {}, {});
    EXPECT_EQ(intColumn(*lines, "FCI_ID"), (QList<int>{1, 2, 3, 4, 5, 7}));
    lines->first();
    EXPECT_EQ(lines->field(QStringLiteral("CMD_Name")).asString(), s("چلو کباب کوبیده"));
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Count")).asInteger(), 2);
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Price")).asInt64(), 1850000);
    // 2 x 1850000 = 3700000; tax is 6 % of that, 222000, and toll 3 %, 111000.
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Total")).asInt64(), 3700000);
    EXPECT_EQ(lines->field(QStringLiteral("FCI_TaxAmount")).asInt64(), 222000);
    EXPECT_EQ(lines->field(QStringLiteral("FCI_TollAmount")).asInt64(), 111000);
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Comment")).asString(), s("بدون پیاز"));
    EXPECT_EQ(lines->field(QStringLiteral("CMD_RecGrpName")).asString(), s("غذا"));

    EXPECT_EQ(intColumn(*customer(1, {}, 31), "FCI_ID"), (QList<int>{3, 4}));
    EXPECT_EQ(intColumn(*customer(1, {}, 30), "FCI_ID"), (QList<int>{1, 2, 7}));
    EXPECT_EQ(intColumn(*customer(1, 1, {}), "FCI_ID"), (QList<int>{1, 7}));
    EXPECT_EQ(customer(999, {}, {})->recordCount(), 0);
}

TEST_P(ProcedureContract, ThePrintersOfAnOrderAreItsKitchens) {
    // Finds the printers that lines of the given statuses need, one row for each print line
    // however many order lines it has; @IsAdvanced decides whether the style may move lines.
    auto printers = [&](int order, int style, const char* statuses, bool advanced) {
        return openProc(dm(), QStringLiteral("FCI_GetPrinters;1"),
                        {{"@FCT_ID", db::ParamType::Integer, order},
                         {"@FCT_Style", db::ParamType::Integer, style},
                         {"@FCI_Status", db::ParamType::String, QString::fromLatin1(statuses)},
                         {"@IsAdvanced", db::ParamType::Boolean, advanced}});
    };
    auto both = printers(1, 1, "4,2,5,3,1", false);
    EXPECT_EQ(both->fieldNames(), (QStringList{"CMD_PTL_ID", "PTL_PrinterName", "PTL_Name"}));
    EXPECT_EQ(intColumn(*both, "CMD_PTL_ID"), (QList<int>{1, 2}));
    EXPECT_EQ(column(*both, "PTL_PrinterName"), (QStringList{"Kitchen-Hot", "Kitchen-Cold"}));
    EXPECT_EQ(column(*both, "PTL_Name"), (QStringList{s("آشپزخانه گرم"), s("آشپزخانه سرد و بار")}));

    // Order 6 has lines for the cold kitchen alone, and none of them is deleted, so asking for
    // status 3 finds no printer.
    EXPECT_EQ(intColumn(*printers(6, 1, "4,2,5,3,1", false), "CMD_PTL_ID"), (QList<int>{2}));
    EXPECT_TRUE(printers(6, 1, "3", false)->firstColumnIsNull());
    EXPECT_TRUE(printers(999, 1, "4,2,5", false)->firstColumnIsNull());
    // With the ice cream gone, advanced routing sends all of a delivery to the hot kitchen.
    ASSERT_TRUE(database().runSql(
        QStringLiteral("UPDATE [FactorItem] SET [FCI_Status] = 3 WHERE [FCI_ID] = 16")));
    EXPECT_EQ(intColumn(*printers(3, 3, "4,2,5", false), "CMD_PTL_ID"), (QList<int>{1, 2}));
    EXPECT_EQ(intColumn(*printers(3, 3, "4,2,5", true), "CMD_PTL_ID"), (QList<int>{1}));
    EXPECT_EQ(intColumn(*printers(3, 1, "4,2,5", true), "CMD_PTL_ID"), (QList<int>{1, 2}));
}

TEST_P(ProcedureContract, APrintLineHasACopyCount) {
    auto cold =
        openProc(dm(), QStringLiteral("PTL_Select"), {{"@PTL_ID", db::ParamType::Integer, 2}});
    EXPECT_EQ(cold->field(QStringLiteral("PTL_PrintCount")).asInteger(), 2);
    auto hot =
        openProc(dm(), QStringLiteral("PTL_Select"), {{"@PTL_ID", db::ParamType::Integer, 1}});
    EXPECT_EQ(hot->field(QStringLiteral("PTL_PrintCount")).asInteger(), 1);
    auto missing =
        openProc(dm(), QStringLiteral("PTL_Select"), {{"@PTL_ID", db::ParamType::Integer, 77}});
    // An unknown print line gives no row, so there is no copy count to read.
    EXPECT_TRUE(missing->firstColumnIsNull());
}

TEST_P(ProcedureContract, ReceiptGroupsOfAnOrderComeInOrder) {
    auto groups = [&](int order) {
        return openProc(dm(), QStringLiteral("FCI_GetRecGroup;1"),
                        {{"@FCT_ID", db::ParamType::Integer, order}});
    };
    auto three = groups(1);
    EXPECT_EQ(three->fieldNames(), (QStringList{"CMD_LKP_RecGrpID", "CMD_RecGrpName"}));
    // Seven order lines give three groups, in the order of their identifiers.
    EXPECT_EQ(column(*three, "CMD_LKP_RecGrpID"), (QStringList{"30", "31", "32"}));
    EXPECT_EQ(column(*three, "CMD_RecGrpName"), (QStringList{s("غذا"), s("نوشیدنی"), s("دسر")}));
    EXPECT_EQ(column(*groups(6), "CMD_LKP_RecGrpID"), (QStringList{"31"}));
    EXPECT_TRUE(groups(999)->firstColumnIsNull());
    // A group whose only line was deleted is no receipt.
    ASSERT_TRUE(database().runSql(
        QStringLiteral("UPDATE [FactorItem] SET [FCI_Status] = 3 WHERE [FCI_ID] = 5")));
    EXPECT_EQ(column(*groups(1), "CMD_LKP_RecGrpID"), (QStringList{"30", "31"}));
}

TEST_P(ProcedureContract, SetPrintedMarksTheOrder) {
    // Reads the flag and the count straight from the table with a bound @FCT_ID, so the result
    // does not rest on another procedure.
    auto printed = [&](int order) {
        auto q = dm().NewQuery();
        q->setCommandText(QStringLiteral(
            "SELECT [FCT_IsPrinted], [FCT_PrintCount] FROM [Factor] WHERE [FCT_ID] = @FCT_ID"));
        q->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, order);
        q->open();
        return std::make_pair(q->field(QStringLiteral("FCT_IsPrinted")).asBoolean(),
                              q->field(QStringLiteral("FCT_PrintCount")).asInteger());
    };
    EXPECT_EQ(printed(2), std::make_pair(false, 0));
    execProc(dm(), QStringLiteral("FCT_SetPrinted"), {{"@FCT_ID", db::ParamType::Integer, 2}});
    execProc(dm(), QStringLiteral("FCT_SetPrinted"), {{"@FCT_ID", db::ParamType::Integer, 2}});
    // Each call adds one to the count, so printing twice shows as 2; the flag just stays set.
    // Order 1 shows that the update keeps to its own order.
    EXPECT_EQ(printed(2), std::make_pair(true, 2));
    EXPECT_EQ(printed(1), std::make_pair(false, 0));
    EXPECT_NO_THROW(execProc(dm(), QStringLiteral("FCT_SetPrinted"),
                             {{"@FCT_ID", db::ParamType::Integer, 999}}));
}

TEST_P(ProcedureContract, NothingIsAnEmptyDataSet) {
    // A data set that is open but has no rows. Going to its first row must leave it at its end, or
    // a loop over first(), eof() and next() would read a row that is not there.
    auto nothing = openProc(dm(), QStringLiteral("SYS_Nothing;1"), {});
    EXPECT_TRUE(nothing->isOpen());
    EXPECT_EQ(nothing->recordCount(), 0);
    EXPECT_TRUE(nothing->eof());
    EXPECT_TRUE(nothing->firstColumnIsNull());
    nothing->first();
    EXPECT_TRUE(nothing->eof());
}

TEST_P(ProcedureContract, APrintProfileHasEveryColumn) {
    // Holds the columns that differ between the three profiles; PTL_Font is Tahoma for each and is
    // therefore checked in the loop without a field here.
    struct Case {
        int id;
        int type;
        int size;
        int titleSize;
        const char* titleFont;
        const char* style;
        double right, left, top, bottom;
    };
    const Case cases[] = {
        {1, 5, 9, 12, "B Titr", "[fsBold]", 3, 3, 0, 0},
        {2, 4, 8, 11, "B Titr", "[]", 4, 4, 0, 0},
        {3, 2, 10, 14, "Titr", "[]", 10, 10, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto p = openProc(dm(), QStringLiteral("PTL_SearchID;1"),
                          {{"@PTL_ID", db::ParamType::Integer, c.id}});
        ASSERT_EQ(p->recordCount(), 1);
        EXPECT_EQ(p->field(QStringLiteral("PTL_TitleFont")).asString(),
                  QString::fromLatin1(c.titleFont));
        EXPECT_EQ(p->field(QStringLiteral("PTL_Font")).asString(), QStringLiteral("Tahoma"));
        EXPECT_EQ(p->field(QStringLiteral("PTL_FontStyle")).asString(),
                  QString::fromLatin1(c.style));
        EXPECT_EQ(p->field(QStringLiteral("PTL_FontSize")).asInteger(), c.size);
        EXPECT_EQ(p->field(QStringLiteral("PTL_Type")).asInteger(), c.type);
        EXPECT_EQ(p->field(QStringLiteral("PTL_TitleFontSize")).asInteger(), c.titleSize);
        // Margins are floating-point, hence the comparison that allows for rounding in the last
        // digits.
        EXPECT_DOUBLE_EQ(p->field(QStringLiteral("PTL_RightMargin")).asFloat(), c.right);
        EXPECT_DOUBLE_EQ(p->field(QStringLiteral("PTL_LeftMargin")).asFloat(), c.left);
        EXPECT_DOUBLE_EQ(p->field(QStringLiteral("PTL_TopMargin")).asFloat(), c.top);
        EXPECT_DOUBLE_EQ(p->field(QStringLiteral("PTL_BottomMargin")).asFloat(), c.bottom);
    }
    auto missing =
        openProc(dm(), QStringLiteral("PTL_SearchID;1"), {{"@PTL_ID", db::ParamType::Integer, 0}});
    EXPECT_TRUE(missing->firstColumnIsNull());
}

TEST_P(ProcedureContract, AnUnknownProcedureOrMissingParameterRaisesDbError) {
    EXPECT_THROW(openProc(dm(), QStringLiteral("NO_SuchProc;1"), {}), DbError);
    // FCT_Details needs its @FCT_ID: a parameter left out raises an error and is not quietly taken
    // as NULL.
    EXPECT_THROW(openProc(dm(), QStringLiteral("FCT_Details"), {}), DbError);
    // The connection stays usable after an error.
    auto h =
        openProc(dm(), QStringLiteral("FCT_Details"), {{"@FCT_ID", db::ParamType::Integer, 1}});
    EXPECT_EQ(h->field(QStringLiteral("FCT_No")).asString(), QStringLiteral("1001"));
}

// The ticket records of a request, one "no printer started confirmed holder" text per row.
QStringList tickets(TDM& dm, int request) {
    // The holder may contain blanks, so it stands last in the text. An empty printer name leaves
    // two blanks in a row, as for ticket 3 in the test below.
    auto cmd =
        openProc(dm, QStringLiteral("RAT_Select"), {{"@RMA_ID", db::ParamType::Integer, request}});
    QStringList rows;
    for (cmd->first(); !cmd->eof(); cmd->next())
        rows.append(QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(cmd->field(QStringLiteral("RAT_No")).asInteger())
                        .arg(cmd->field(QStringLiteral("RAT_Printer")).asString())
                        .arg(cmd->field(QStringLiteral("RAT_Started")).asInteger())
                        .arg(cmd->field(QStringLiteral("RAT_Confirmed")).asInteger())
                        .arg(cmd->field(QStringLiteral("RAT_Holder")).asString()));
    return rows;
}

// The holder is not among the parameters: it comes from the settings of the connection behind dm,
// so it matters which agent's dm is passed.
void startTicket(TDM& dm, int request, int ordinal, const QString& printer) {
    execProc(dm, QStringLiteral("RAT_Start"),
             {{"@RMA_ID", db::ParamType::Integer, request},
              {"@RAT_No", db::ParamType::Integer, ordinal},
              {"@RAT_Printer", db::ParamType::String, printer}});
}

// Has no printer parameter, so a confirmation without an earlier start leaves the printer name
// empty.
void confirmTicket(TDM& dm, int request, int ordinal) {
    execProc(dm, QStringLiteral("RAT_Confirm"),
             {{"@RMA_ID", db::ParamType::Integer, request},
              {"@RAT_No", db::ParamType::Integer, ordinal}});
}

// Returns 1 while the request is still claimed by this connection's holder, else 0. One row is
// expected in each case, also for a request that is done or does not exist.
int renew(TDM& dm, int request) {
    auto cmd =
        openProc(dm, QStringLiteral("RMA_Renew"), {{"@RMA_ID", db::ParamType::Integer, request}});
    EXPECT_EQ(cmd->recordCount(), 1);
    return cmd->field(QStringLiteral("RMA_IsOurs")).asInteger();
}

// RMA_Active takes no holder and works from any of the connections used here, also one that does
// not have the claim.
void markDone(TDM& dm, int request) {
    execProc(dm, QStringLiteral("RMA_Active"),
             {{"@RMA_ID", db::ParamType::Integer, request},
              {"@RMA_ActionDate", db::ParamType::String, QStringLiteral("2024/03/20")},
              {"@RMA_ActionTime", db::ParamType::String, QStringLiteral("14:15:00")}});
}

// Moves a claim's time back by the given seconds.
bool ageClaim(TestDatabase& database, int request, int seconds) {
    // The time is set to now minus the seconds, whatever it was before, so calls do not add up:
    // 121 and then 100 gives an age of 100. Holder and count are not touched. The engines store
    // the time differently, hence two statements with the same bound values.
    return database.runSql(
        database.engine() == kestrel::test::TestEngine::Postgres
            ? QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = now() - "
                             "make_interval(secs => ?) WHERE [RMA_ID] = ?")
            : QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimTime] = "
                             "(julianday('now') - 2440587.5) * 86400.0 - ? WHERE [RMA_ID] = ?"),
        {seconds, request});
}

TEST_P(ProcedureContract, TicketsRecordTheirStartAndConfirmationUntilTheRequestIsDone) {
    const QString first = s("kitchen-pc pid 41 /srv/o'brien; DROP TABLE x\n/کسترل/");
    const QString second = s("bar\"pc pid 7 C:\\Kestrel\\");
    Agent a(database().spec(), first);
    Agent b(database().spec(), second);
    const int id = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    const int other = insertAction(dm(), 2, 1, 4, s("تبلت سالن ۱"), QString());
    ASSERT_EQ(a.next(), id);
    EXPECT_TRUE(tickets(a.dm(), id).isEmpty());

    auto empty =
        openProc(a.dm(), QStringLiteral("RAT_Select"), {{"@RMA_ID", db::ParamType::Integer, id}});
    EXPECT_EQ(empty->fieldNames(),
              (QStringList{"RAT_No", "RAT_Printer", "RAT_Started", "RAT_Confirmed", "RAT_Holder",
                           "RAT_StartTime", "RAT_ConfirmTime"}));

    // Started out of order, read back in print order.
    startTicket(a.dm(), id, 2, s("آشپزخانه سرد"));
    startTicket(a.dm(), id, 1, QStringLiteral("Kitchen-Hot"));
    confirmTicket(a.dm(), id, 1);
    // A ticket of another request with the same number 1, to show that records are kept per
    // request.
    startTicket(a.dm(), other, 1, QStringLiteral("Cash"));
    EXPECT_EQ(tickets(dm(), id), (QStringList{"1 Kitchen-Hot 1 1 " + first,
                                              "2 " + s("آشپزخانه سرد") + " 1 0 " + first}));
    auto times =
        openProc(dm(), QStringLiteral("RAT_Select"), {{"@RMA_ID", db::ParamType::Integer, id}});
    // A date and a time with a separator, 10 + 1 + 8 = 19 characters. The value depends on the
    // clock, so its length is checked.
    EXPECT_EQ(times->field(QStringLiteral("RAT_StartTime")).asString().size(), 19);
    EXPECT_EQ(times->field(QStringLiteral("RAT_ConfirmTime")).asString().size(), 19);
    // Ticket 2 is started and not confirmed, so it has no confirmation time.
    times->next();
    EXPECT_TRUE(times->field(QStringLiteral("RAT_ConfirmTime")).isNull());

    // The request went to the second agent (the first one crashed): starting the confirmed
    // ticket again changes nothing; the one in flight is the second agent's now.
    startTicket(b.dm(), id, 1, QStringLiteral("Kitchen-Other"));
    startTicket(b.dm(), id, 2, s("آشپزخانه سرد"));
    confirmTicket(b.dm(), id, 1);
    // A confirmation whose start went unrecorded still keeps the ticket from printing again.
    confirmTicket(b.dm(), id, 3);
    // Ticket 1 keeps its printer and its first holder. Ticket 2 is started again, which leaves
    // RAT_Started at 1 (a flag here, not a count) and changes the holder. Ticket 3 exists by its
    // confirmation alone, counts as started too, and has no printer name.
    EXPECT_EQ(tickets(dm(), id),
              (QStringList{"1 Kitchen-Hot 1 1 " + first,
                           "2 " + s("آشپزخانه سرد") + " 1 0 " + second, "3  1 1 " + second}));

    // Marking a request done removes its ticket records; those of the other request stay.
    markDone(b.dm(), id);
    EXPECT_TRUE(tickets(dm(), id).isEmpty());
    EXPECT_EQ(tickets(dm(), other), (QStringList{"1 Cash 1 0 " + first}));
    // A request marked done, or one that does not exist, gets no records.
    startTicket(a.dm(), id, 2, QStringLiteral("Kitchen-Cold"));
    confirmTicket(a.dm(), id, 4);
    startTicket(a.dm(), 999, 1, QStringLiteral("Kitchen-Cold"));
    EXPECT_TRUE(tickets(dm(), id).isEmpty());
    EXPECT_TRUE(tickets(dm(), 999).isEmpty());
}

TEST_P(ProcedureContract, RenewKeepsOurClaimAndNeverTakesAnotherAgents) {
    Agent a(database().spec(), QStringLiteral("a pid 1"));
    Agent b(database().spec(), QStringLiteral("b pid 2"));
    const int id = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    ASSERT_EQ(a.next(), id);

    // Held past its lease while a printer is in fault, then renewed: nobody else gets it.
    ASSERT_TRUE(ageClaim(database(), id, 121)) << database().error().toStdString();
    // The claim is past its lease, yet nobody has taken it, so its holder may still renew it.
    // Renewing sets the time anew, which is why b gets nothing.
    EXPECT_EQ(renew(a.dm(), id), 1);
    EXPECT_EQ(b.next(), -1);
    EXPECT_EQ(a.claim(id).holder, QStringLiteral("a pid 1"));
    // Renewing is no new hand-out: the count stays at 1.
    EXPECT_EQ(a.claim(id).count, 1);

    // Another agent's renewal of a live claim neither takes nor extends it.
    ASSERT_TRUE(ageClaim(database(), id, 100));
    // At an age of 100 s the claim has 20 s left, and b is not its holder, so the answer is 0.
    EXPECT_EQ(renew(b.dm(), id), 0);
    EXPECT_EQ(a.claim(id).holder, QStringLiteral("a pid 1"));
    ASSERT_TRUE(ageClaim(database(), id, 121));
    EXPECT_EQ(b.next(), id);

    // Lost to the second agent: not ours any more, even once the second one's lease ran out.
    EXPECT_EQ(renew(a.dm(), id), 0);
    ASSERT_TRUE(ageClaim(database(), id, 121));
    // An expired lease lets RMA_Select hand the request on, but does not let a former holder take
    // it back by renewing; b, still the holder, can renew.
    EXPECT_EQ(renew(a.dm(), id), 0);
    EXPECT_EQ(a.claim(id).holder, QStringLiteral("b pid 2"));
    EXPECT_EQ(renew(b.dm(), id), 1);

    markDone(b.dm(), id);
    EXPECT_EQ(renew(b.dm(), id), 0);
    EXPECT_EQ(renew(b.dm(), 999), 0);
}

TEST_P(ProcedureContract, ReleaseFreesOnlyTheClaimsOfEndedAgentsOfThisHostAndFolder) {
    // This host "pos 1" (a blank in its name) and folder "/srv/کسترل/"; the claims in the queue.
    const db::ClaimHolderFrame frame = db::ClaimHolderAround(s("pos 1"), s("/srv/کسترل/"));
    // The first two are this host's and folder's; the rest: another host, another folder, a
    // longer folder, holders that only look alike.
    const QString holders[] = {
        s("pos 1 pid 4711 /srv/کسترل/"),   s("pos 1 pid 7 /srv/کسترل/"),
        s("pos 2 pid 4711 /srv/کسترل/"),   s("pos 1 pid 4711 /srv/other/"),
        s("pos 1 pid 4711 /srv/کسترل/x/"), s("pos 1 pid 4711 /x /srv/کسترل/"),
        s("pos 1 pid  /srv/کسترل/"),       s("xpos 1 pid 4711 /srv/کسترل/"),
        s("pos 1 pid 4711 /srv/کسترل/ "),
    };
    std::vector<int> ids;
    for (const QString& holder : holders) {
        // Each agent goes away at the end of its turn, but its claim stays in the table with a
        // live lease, so the next agent gets the new request and no earlier one.
        Agent agent(database().spec(), holder);
        ids.push_back(insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString()));
        ASSERT_EQ(agent.next(), ids.back());
    }
    // A request already done keeps its claim as it was.
    markDone(dm(), ids[1]);

    // frame holds the text before and after the process number. A holder matches when just a
    // number lies between the two: nothing at all, or 4711 /x, does not count, nor does a holder
    // with text before the start or after the end, such as the trailing blank of the last one.
    auto release = openProc(dm(), QStringLiteral("RMA_Release"),
                            {{"@RMA_HolderStart", db::ParamType::String, frame.start},
                             {"@RMA_HolderEnd", db::ParamType::String, frame.end}});
    // Two holders match, but the second one's request is done, so one is released.
    EXPECT_EQ(release->field(QStringLiteral("RMA_Released")).asInteger(), 1);

    // What RMA_Select hands out now: the released one, as a repeat of its ended holder.
    Agent next(database().spec(), s("pos 1 pid 9 /srv/کسترل/"));
    EXPECT_EQ(next.next(), ids[0]);
    // The claims of the other holders are still within their lease.
    EXPECT_EQ(next.next(), -1);
    const Agent::Claim claim = next.claim(ids[0]);
    // A release keeps the history of the claim: the next hand-out counts as the second and names
    // the ended holder as the earlier one, though no lease ran out.
    EXPECT_EQ(claim.count, 2);
    EXPECT_EQ(claim.earlier, holders[0]);
    // Starts at 1 because request 0 has changed hands; the done one at 1 is checked with the rest.
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(next.claim(ids[i]).holder, holders[i]) << holders[i].toStdString();
}

TEST_P(ProcedureContract, AnOlderDatabaseGainsTheTicketRecordsWhenAnAgentConnects) {
    const int id = insertAction(dm(), 1, 1, 4, s("تبلت سالن ۱"), QString());
    // As made before claims and ticket records.
    QStringList older{QStringLiteral("DROP TABLE [RemoteActionTicket]")};
    // On SQLite the procedures are part of the program and not of the database, so there is
    // nothing to drop.
    if (isPostgres())
        for (const char* function :
             {"RAT_Select", "RAT_Start", "RAT_Confirm", "RMA_Renew", "RMA_Release"})
            older.append(QStringLiteral("DROP FUNCTION [%1]").arg(QString::fromLatin1(function)));
    for (const char* column :
         {"RMA_ClaimHolder", "RMA_ClaimTime", "RMA_ClaimCount", "RMA_PrevClaimHolder"})
        older.append(QStringLiteral("ALTER TABLE [RemoteAction] DROP COLUMN [%1]")
                         .arg(QString::fromLatin1(column)));
    for (const QString& sql : older)
        ASSERT_TRUE(database().runSql(sql))
            << sql.toStdString() << database().error().toStdString();

    // Opening this connection is what has to bring back the table, the columns and, on PostgreSQL,
    // the functions; the calls below depend on them. The request queued before the change then
    // gets its first claim like any new one.
    Agent a(database().spec(), QStringLiteral("a pid 1"));
    EXPECT_EQ(a.next(), id);
    EXPECT_EQ(a.claim(id).holder, QStringLiteral("a pid 1"));
    startTicket(a.dm(), id, 1, QStringLiteral("Kitchen-Hot"));
    confirmTicket(a.dm(), id, 1);
    startTicket(a.dm(), id, 2, QStringLiteral("Kitchen-Cold"));
    EXPECT_EQ(renew(a.dm(), id), 1);

    // The next agent finds the records as they were.
    Agent b(database().spec(), QStringLiteral("b pid 2"));
    // b connects to a database already brought up to date, which must not clear the records.
    EXPECT_EQ(tickets(b.dm(), id),
              (QStringList{"1 Kitchen-Hot 1 1 a pid 1", "2 Kitchen-Cold 1 0 a pid 1"}));
    markDone(b.dm(), id);
    EXPECT_TRUE(tickets(a.dm(), id).isEmpty());
}

// The TEST_P bodies above are templates: they run for the engines their suite is instantiated
// with, and not at all without an instantiation.
KESTREL_INSTANTIATE_ENGINES(ProcedureContract);

} // namespace
