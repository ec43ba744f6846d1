/*
 * Checks the steps around an order's lines: choosing the statuses to ask for, sending the line
 * queries, inspecting the rows that come back, and small helpers for printer names, joined lists
 * and column lists. The query tests have no stored procedure to call, so the call fails and they
 * examine the command it leaves behind: its text, its parameters and whether it is still open. The
 * inspection tests feed hand-written SELECTs from a ScratchSqlite to the same kind of command.
 * Rules with many cases are tables of parameters, each with a PrintTo that makes a failing case
 * readable.
 */
#include "ScratchSqlite.h"

#include "common/AppState.h"
#include "order/FactorLines.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kestrel {
namespace {

using testing::ScratchSqlite;

// ---- status lists

struct StatusListCase {
    bool deleted;
    bool unchanged;
    const char* list;
};

// Shows the expected list as the case's value in failure messages, in place of its raw bytes.
void PrintTo(const StatusListCase& c, std::ostream* os) {
    *os << c.list;
}

class KitchenStatusListTable : public ::testing::TestWithParam<StatusListCase> {};

// The list is compared as text, so the order of the numbers counts as well as which ones are
// there.
TEST_P(KitchenStatusListTable, FollowsTheSettings) {
    AppState state;
    state.ShowDeletedItemInKitchen = GetParam().deleted;
    state.ShowUnchangedItemInKitchen = GetParam().unchanged;
    EXPECT_EQ(KitchenStatusList(state), QString::fromLatin1(GetParam().list));
}

// 4,2,5 is the fixed start. The deleted setting appends 3, then the unchanged setting appends 1,
// so with both on the list ends in 3,1.
INSTANTIATE_TEST_SUITE_P(Order, KitchenStatusListTable,
                         ::testing::Values(StatusListCase{false, false, "4,2,5"},
                                           StatusListCase{true, false, "4,2,5,3"},
                                           StatusListCase{false, true, "4,2,5,1"},
                                           StatusListCase{true, true, "4,2,5,3,1"}));

// Changing a setting between two calls must show at once: switching off deleted items drops the 3
// and keeps the 1. The customer list takes no settings and leaves out 3.
TEST(FactorLines, KitchenStatusListIsBuiltAfreshAtEachCall) {
    AppState state;
    state.ShowDeletedItemInKitchen = true;
    state.ShowUnchangedItemInKitchen = true;
    EXPECT_EQ(KitchenStatusList(state), QStringLiteral("4,2,5,3,1"));
    state.ShowDeletedItemInKitchen = false;
    EXPECT_EQ(KitchenStatusList(state), QStringLiteral("4,2,5,1"));
    EXPECT_EQ(CustomerStatusList(), QStringLiteral("1,2,4,5"));
}

// ---- the parameters the line queries send

struct Sent {
    // One expected parameter. A value left as {} is an invalid QVariant and stands for NULL,
    // whereas 0 is a valid value; the two must not be mixed up, since some filters turn 0 into
    // NULL and the style does not.
    QString name;
    db::ParamType type;
    QVariant value; // invalid: NULL
};

// Compares the parameters in order. The ASSERT on the size leaves this helper at once, so the loop
// cannot index past the end of a shorter list, but the calling test goes on. Values are compared
// as text, which is enough because the type is checked separately.
void expectParameters(const db::Command& cmd, const std::vector<Sent>& expected) {
    const db::ParameterList& sent = cmd.parameters();
    ASSERT_EQ(sent.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const db::Parameter& p = sent.at(static_cast<qsizetype>(i));
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.type, expected[i].type);
        if (expected[i].value.isValid()) {
            EXPECT_FALSE(p.isNull());
            EXPECT_EQ(p.value.toString(), expected[i].value.toString());
        } else {
            EXPECT_TRUE(p.isNull());
        }
    }
}

TEST(FactorLines, KitchenLineQuerySendsFiltersOrNulls) {
    // No such procedure here: the call fails, and the parameters it sent stay to be read.
    db::TDM dm;
    // The same command serves all three calls below. The exact count of five after each shows that
    // a call replaces the earlier parameters and does not add to them.
    auto lines = dm.NewStoredProc();
    AppState state;
    state.ShowDeletedItemInKitchen = true;
    state.ShowUnchangedItemInKitchen = false;
    state.AdvancedPrintLinesForCommodity = false;

    // Style 3 is passed but goes out as NULL, because the advanced setting is off. The two ids of
    // 0 mean no filter and go out as NULL too. All five parameters are sent in any case.
    EXPECT_FALSE(SelectFactorLines(state, 42, 0, 0, 3, *lines));
    EXPECT_EQ(lines->commandText(), QStringLiteral("FCI_SelectFactorID;1"));
    expectParameters(
        *lines, {{QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, 42},
                 {QStringLiteral("@FCI_Status"), db::ParamType::String, QStringLiteral("4,2,5,3")},
                 {QStringLiteral("@CMD_PTL_ID"), db::ParamType::Integer, {}},
                 {QStringLiteral("@CMD_LKP_RecGrpID"), db::ParamType::Integer, {}},
                 {QStringLiteral("@FCT_Style"), db::ParamType::Integer, {}}});

    state.AdvancedPrintLinesForCommodity = true;
    state.ShowUnchangedItemInKitchen = true;
    // With the advanced setting on, the same style 3 is sent as it is, and the positive ids 7 and
    // 2 become filters.
    EXPECT_FALSE(SelectFactorLines(state, 42, 7, 2, 3, *lines));
    expectParameters(*lines, {{QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, 42},
                              {QStringLiteral("@FCI_Status"), db::ParamType::String,
                               QStringLiteral("4,2,5,3,1")},
                              {QStringLiteral("@CMD_PTL_ID"), db::ParamType::Integer, 7},
                              {QStringLiteral("@CMD_LKP_RecGrpID"), db::ParamType::Integer, 2},
                              {QStringLiteral("@FCT_Style"), db::ParamType::Integer, 3}});

    // A negative id is no filter either; a style of 0 is still sent when advanced.
    EXPECT_FALSE(SelectFactorLines(state, 42, -1, -5, 0, *lines));
    expectParameters(*lines, {{QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, 42},
                              {QStringLiteral("@FCI_Status"), db::ParamType::String,
                               QStringLiteral("4,2,5,3,1")},
                              {QStringLiteral("@CMD_PTL_ID"), db::ParamType::Integer, {}},
                              {QStringLiteral("@CMD_LKP_RecGrpID"), db::ParamType::Integer, {}},
                              {QStringLiteral("@FCT_Style"), db::ParamType::Integer, 0}});
}

// The customer query takes no AppState: its statuses are fixed and it has no style parameter. An
// id of 0 is again sent as NULL, here beside a group id of 4 that is sent as given.
TEST(FactorLines, CustomerLineQuerySendsFourParameters) {
    db::TDM dm;
    auto lines = dm.NewStoredProc();
    EXPECT_FALSE(SelectFactorLinesForCustomer(9, 0, 4, *lines));
    EXPECT_EQ(lines->commandText(), QStringLiteral("FCI_SelectFactorIDForCustomer"));
    expectParameters(
        *lines, {{QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, 9},
                 {QStringLiteral("@FCI_Status"), db::ParamType::String, QStringLiteral("1,2,4,5")},
                 {QStringLiteral("@CMD_PTL_ID"), db::ParamType::Integer, {}},
                 {QStringLiteral("@CMD_LKP_RecGrpID"), db::ParamType::Integer, 4}});
}

// Each command starts open on a row of another query. If a failed call left it open, the caller
// could go on to read that old row as a line of the order.
TEST(FactorLines, AFailedLineQueryLeavesTheDataSetClosed) {
    ScratchSqlite db;
    auto lines = db.rows(QStringLiteral("SELECT 1 AS FCI_Status"));
    ASSERT_TRUE(lines->isOpen());
    AppState state;
    EXPECT_FALSE(SelectFactorLines(state, 1, 0, 0, 1, *lines));
    EXPECT_FALSE(lines->isOpen());

    // A new open command is needed, since the first call has closed the other one and the check
    // would prove nothing.
    lines = db.rows(QStringLiteral("SELECT 1 AS FCI_Status"));
    EXPECT_FALSE(SelectFactorLinesForCustomer(1, 0, 0, *lines));
    EXPECT_FALSE(lines->isOpen());
}

// A failure shows in the return value and leaves the three lists empty. The line count answers -1,
// which a caller must tell apart from a real number of lines.
TEST(FactorLines, PrinterQueriesAnswerNeutrallyWithoutADatabase) {
    db::TDM dm; // never connected
    AppState state;
    QStringList ids, printers, names;
    EXPECT_FALSE(GetFactorPrinters(dm, state, 1, ids, printers, names, 1));
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(printers.isEmpty());
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(GetPrintLineCount(dm, 1), -1);
}

// ---- inspecting the selected lines

TEST(FactorLines, ChangedLines) {
    ScratchSqlite db;
    // WHERE 0 gives a result that has the column but no rows. The command from db.rows is a
    // temporary that lives to the end of the full expression, long enough for the call that reads
    // it.
    EXPECT_FALSE(HasChangedLines(*db.rows(QStringLiteral("SELECT 1 AS FCI_Status WHERE 0"))));
    EXPECT_FALSE(HasChangedLines(
        *db.rows(QStringLiteral("SELECT 1 AS FCI_Status UNION ALL SELECT 1 UNION ALL SELECT 1"))));

    // Only the third row has a status other than 1. The column n numbers the rows, so the test can
    // tell where the search stopped.
    auto lines = db.rows(
        QStringLiteral("SELECT 1 AS n, 1 AS FCI_Status UNION ALL SELECT 2, 1 UNION ALL SELECT 3, 4 "
                       "UNION ALL SELECT 4, 1 ORDER BY n"));
    // The search ends at the first changed line and leaves the cursor there, so code that then
    // wants all the lines has to go back to the first row.
    EXPECT_TRUE(HasChangedLines(*lines));
    EXPECT_EQ(lines->field(QStringLiteral("n")).asInteger(), 3); // stays on the changed line

    // Deleted lines are changes too; a text status is read as its number.
    EXPECT_TRUE(HasChangedLines(*db.rows(QStringLiteral("SELECT 3 AS FCI_Status"))));
    EXPECT_FALSE(HasChangedLines(*db.rows(QStringLiteral("SELECT '1' AS FCI_Status"))));
}

// A missing column, a status that is not a number and a command that was never opened all answer
// false without throwing. False therefore does not prove that the lines were read and found
// unchanged.
TEST(FactorLines, ChangedLinesAnswerFalseOnBadData) {
    ScratchSqlite db;
    EXPECT_FALSE(HasChangedLines(*db.rows(QStringLiteral("SELECT 2 AS Other"))));
    EXPECT_FALSE(HasChangedLines(*db.rows(QStringLiteral("SELECT 'x' AS FCI_Status"))));
    db::TDM never;
    EXPECT_FALSE(HasChangedLines(*never.NewStoredProc()));
}

// NULL and the empty string are no comment, but blanks are, although CollectLineComments trims
// them to an empty entry. So this can answer true for an order whose collected comments are all
// empty.
TEST(FactorLines, LineComments) {
    ScratchSqlite db;
    EXPECT_FALSE(HasLineComments(*db.rows(QStringLiteral("SELECT 'a' AS FCI_Comment WHERE 0"))));
    EXPECT_FALSE(HasLineComments(
        *db.rows(QStringLiteral("SELECT NULL AS FCI_Comment UNION ALL SELECT ''"))));
    // A comment of blanks counts as a comment.
    EXPECT_TRUE(HasLineComments(
        *db.rows(QStringLiteral("SELECT '' AS FCI_Comment UNION ALL SELECT '   '"))));
    EXPECT_FALSE(HasLineComments(*db.rows(QStringLiteral("SELECT 1 AS Other"))));
}

TEST(FactorLines, CollectLineCommentsKeepsOneEntryPerLine) {
    ScratchSqlite db;
    // Four rows covering a text to trim, a NULL, blanks only and a plain text.
    auto lines = db.rows(
        QStringLiteral("SELECT 1 AS n, '  بدون پیاز ' AS FCI_Comment UNION ALL SELECT 2, NULL "
                       "UNION ALL SELECT 3, '   ' UNION ALL SELECT 4, 'تند' ORDER BY n"));
    QStringList comments{QStringLiteral("old")};
    EXPECT_TRUE(CollectLineComments(&comments, *lines));
    // Lines without a comment still get an empty entry, which keeps entry i matched to line i. The
    // "old" entry is gone because the list is replaced, not extended.
    EXPECT_EQ(comments, (QStringList{QStringLiteral("بدون پیاز"), QString(), QString(),
                                     QStringLiteral("تند")}));
    // The whole result has been walked, so another pass over the lines has to rewind first.
    EXPECT_TRUE(lines->eof());

    // An order without lines is a success with an empty list, and the comments of the previous
    // call are cleared.
    EXPECT_TRUE(CollectLineComments(&comments,
                                    *db.rows(QStringLiteral("SELECT 'x' AS FCI_Comment WHERE 0"))));
    EXPECT_TRUE(comments.isEmpty());
}

TEST(FactorLines, CollectLineCommentsFailsQuietly) {
    ScratchSqlite db;
    QStringList comments{QStringLiteral("old")};
    // The old entries are cleared even when the read fails, so an empty list alone does not tell
    // failure from an order without lines; only the return value does.
    EXPECT_FALSE(CollectLineComments(&comments, *db.rows(QStringLiteral("SELECT 1 AS Other"))));
    EXPECT_TRUE(comments.isEmpty());
    // A null list is refused with false, even though the data itself could be read.
    EXPECT_FALSE(
        CollectLineComments(nullptr, *db.rows(QStringLiteral("SELECT 'a' AS FCI_Comment"))));

    // A data set that was never opened is a failure, not an order without lines.
    comments = QStringList{QStringLiteral("old")};
    db::TDM never;
    EXPECT_FALSE(CollectLineComments(&comments, *never.NewStoredProc()));
}

// ---- installed printers

struct PrinterCase {
    QString name;
    // Position in the installed list, counted from 0, or -1 if there is no match.
    int index;
};

void PrintTo(const PrinterCase& c, std::ostream* os) {
    *os << '"' << c.name.toStdString() << "\" -> " << c.index;
}

class PrinterIndexTable : public ::testing::TestWithParam<PrinterCase> {};

// The list holds both "Kitchen" at 1 and "kitchen" at 4, so a search that ignores case has two
// candidates and the order of the list decides.
TEST_P(PrinterIndexTable, FindsByNameIgnoringCase) {
    const QStringList installed{QStringLiteral("HP_LaserJet"), QStringLiteral("Kitchen"),
                                QStringLiteral("Bar"),         QStringLiteral("آشپزخانه"),
                                QStringLiteral("kitchen"),     QStringLiteral("Cash Box")};
    EXPECT_EQ(PrinterIndexByName(installed, GetParam().name), GetParam().index);
}

// The whole name has to match: "Cash" does not find "Cash Box", and the leading blank in " Bar" is
// not trimmed away. An empty name finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Order, PrinterIndexTable,
    ::testing::Values(PrinterCase{QStringLiteral("HP_LaserJet"), 0},
                      PrinterCase{QStringLiteral("hp_laserjet"), 0},
                      PrinterCase{QStringLiteral("KITCHEN"), 1}, // the first of equal names
                      PrinterCase{QStringLiteral("bar"), 2},
                      PrinterCase{QStringLiteral("آشپزخانه"), 3},
                      PrinterCase{QStringLiteral("cash box"), 5},
                      PrinterCase{QStringLiteral("Cash"), -1},
                      PrinterCase{QStringLiteral(" Bar"), -1}, PrinterCase{QString(), -1},
                      PrinterCase{QStringLiteral("Missing"), -1}));

TEST(FactorLines, NoInstalledPrinters) {
    EXPECT_EQ(PrinterIndexByName({}, QStringLiteral("Kitchen")), -1);
}

// ---- joining and releasing lists

struct JoinCase {
    QStringList list;
    // How many items to take from the front of the list; it may be negative or larger than the
    // list.
    int count;
    QString separator;
    QString joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.list.join(u'|').toStdString() << " count " << c.count << " -> "
        << c.joined.toStdString();
}

class JoinListItemsTable : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinListItemsTable, Joins) {
    EXPECT_EQ(JoinListItems(GetParam().list, GetParam().count, GetParam().separator),
              GetParam().joined);
}

const QStringList ABC{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// A count beyond the list takes what there is, so 9 gives "A-B-C", and 0 or less gives an empty
// text. A separator is written only once there is text before it: an empty first item vanishes and
// gives "B-C", while an empty middle item gives "A--C". QStringList::join would give "-B-C" for
// the first, so it cannot simply take this function's place.
INSTANTIATE_TEST_SUITE_P(
    Order, JoinListItemsTable,
    ::testing::Values(JoinCase{ABC, 2, QStringLiteral("-"), QStringLiteral("A-B")},
                      JoinCase{ABC, 3, QStringLiteral("-"), QStringLiteral("A-B-C")},
                      JoinCase{ABC, 1, QStringLiteral("-"), QStringLiteral("A")},
                      JoinCase{ABC, 0, QStringLiteral("-"), QString()},
                      JoinCase{ABC, -2, QStringLiteral("-"), QString()},
                      JoinCase{ABC, 9, QStringLiteral("-"), QStringLiteral("A-B-C")},
                      JoinCase{ABC, 3, QStringLiteral(", "), QStringLiteral("A, B, C")},
                      JoinCase{ABC, 3, QString(), QStringLiteral("ABC")},
                      JoinCase{{QString(), QStringLiteral("B"), QStringLiteral("C")},
                               3,
                               QStringLiteral("-"),
                               QStringLiteral("B-C")},
                      JoinCase{{QStringLiteral("A"), QString(), QStringLiteral("C")},
                               3,
                               QStringLiteral("-"),
                               QStringLiteral("A--C")},
                      JoinCase{{QString(), QString(), QStringLiteral("C")},
                               3,
                               QStringLiteral("-"),
                               QStringLiteral("C")},
                      JoinCase{{}, 2, QStringLiteral("-"), QString()}));

// Both arrays are filled with values other than zero first, so that a cleared array can be told
// from an untouched one. The weights go back to 0 and the two lists are emptied, but the
// alignments keep their 2, and whoever uses the state next still finds them.
TEST(FactorLines, ReleaseColumnListsClearsWeightsButNotAlignment) {
    AppState state;
    state.ColumnWeights.fill(1.5);
    state.ColumnAlign.fill(2);
    QStringList fields{QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count")};
    QStringList captions{QStringLiteral("شرح"), QStringLiteral("تعداد")};
    ReleaseColumnLists(state, fields, captions);
    for (double weight : state.ColumnWeights)
        EXPECT_EQ(weight, 0.0);
    for (std::uint8_t align : state.ColumnAlign)
        EXPECT_EQ(align, 2);
    EXPECT_TRUE(fields.isEmpty());
    EXPECT_TRUE(captions.isEmpty());
}

} // namespace
} // namespace kestrel
