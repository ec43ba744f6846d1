/*
 * Runs the loading and selecting functions for orders against the demo database and checks the
 * results row by row. LoadFactorDetails fills a header whose FCT_ID tells whether it was loaded,
 * and some tests pass that header on to the text functions. The line selectors fill a command
 * object that lineIds and the comment helpers then read. Expected ids and texts mirror the demo
 * rows, so a change to those rows has to be followed here. Some tests alter order 1 or replace a
 * procedure, so the expectations hold only if each test starts from unaltered demo data.
 */
#include "support/TestDatabase.h"

#include "common/AppState.h"
#include "order/FactorHeader.h"
#include "order/FactorLines.h"
#include "order/FactorTexts.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

using test::DatabaseTest;

// The demo restaurant: order 1 (dine-in) has lines on both kitchens in every line status:
//   FCI 1 status 2 hot, 2 status 1 cold, 3 status 4 cold (drink), 4 status 2 cold (drink),
//   5 status 5 cold (dessert), 6 status 3 hot, 7 status 2 hot.
class OrderData : public DatabaseTest {
protected:
    // Collects the ids in result order, so comparing them checks the sorting as well as the
    // selection. It rewinds first and leaves the command at its end; a caller that wants to read
    // fields afterwards must call first() again.
    std::vector<int> lineIds(db::Command& lines) {
        std::vector<int> ids;
        for (lines.first(); !lines.eof(); lines.next())
            ids.push_back(lines.field(QStringLiteral("FCI_ID")).asInteger());
        return ids;
    }

    // The two flags add line statuses to those that are always selected: deleted adds status 3,
    // unchanged adds status 1. Advanced routing is turned off so that a line is found under its
    // plain print line unless a test asks otherwise.
    AppState kitchenSettings(bool deleted, bool unchanged) {
        AppState state;
        state.ShowDeletedItemInKitchen = deleted;
        state.ShowUnchangedItemInKitchen = unchanged;
        state.AdvancedPrintLinesForCommodity = false;
        return state;
    }

    // An order of its own with no lines at all.
    void addOrderWithoutLines(int id) {
        // ASSERT_TRUE returns from this helper only, so if the insert fails the calling test
        // carries on with the failure already recorded.
        ASSERT_TRUE(database().runSql(
            QStringLiteral(
                "INSERT INTO [Factor] ([FCT_ID], [FCT_No], [FCT_Style]) VALUES (?, ?, 1)"),
            {id, QStringLiteral("2001")}))
            << database().error().toStdString();
    }
};

// Compares the header of order 1 field by field, so a column bound to the wrong field shows up.
// The texts composed at the end confirm that the loaded values suit the functions that consume
// them.
TEST_P(OrderData, FullHeaderOfADineInOrder) {
    TFactorDetails d;
    LoadFactorDetails(dm(), 1, d);
    // Stops here if nothing was loaded; otherwise each comparison below would fail and hide the
    // cause.
    ASSERT_EQ(d.FCT_ID, 1);
    EXPECT_EQ(d.FCT_No, QStringLiteral("1001"));
    EXPECT_EQ(d.FCT_Comment, QStringLiteral("میز ۵ - کنار پنجره"));
    EXPECT_EQ(d.FCT_Status, 1);
    EXPECT_EQ(d.FCT_Date, QStringLiteral("1403/09/25"));
    EXPECT_EQ(d.FCT_Time, QStringLiteral("12:30:00"));
    EXPECT_FALSE(d.FCT_IsGuest);
    EXPECT_EQ(d.FCT_Style, 1);
    EXPECT_FALSE(d.FCT_IsChanged);
    EXPECT_TRUE(d.FCT_IsCashPayment);
    EXPECT_FALSE(d.FCT_IsBankCard);
    // The order carries no name or code of its own. The customer's name comes from the customer
    // record and is held in separate fields.
    EXPECT_EQ(d.FCT_CST_Name, QString());
    EXPECT_EQ(d.FCT_CST_Code, QString());
    EXPECT_EQ(d.PPT_CPN_ID, 0);
    EXPECT_EQ(d.CST_Name, QStringLiteral("سارا محمدی"));
    EXPECT_EQ(d.CST_Code, QStringLiteral("1002"));
    EXPECT_EQ(d.CST_LKP_Title, QStringLiteral("خانم"));
    EXPECT_EQ(d.CST_Address1, QStringLiteral("تهران، خیابان شریعتی، کوچه یاس، پلاک ۳"));
    EXPECT_EQ(d.CST_Mobile, QStringLiteral("09187654321"));
    EXPECT_EQ(d.CST_Phone1, QStringLiteral("021-22334455"));
    EXPECT_FALSE(d.CST_IsCredit);
    EXPECT_EQ(d.CST_BirthDate, QStringLiteral("1370/06/15"));
    EXPECT_EQ(d.CST_Description, QString());
    EXPECT_EQ(d.CST_Fax, QString());
    EXPECT_EQ(d.ACN_CurrentAmount, QString()); // a balance of 0
    // Amounts arrive as grouped text: a stored 200000 reads "200,000". An order without such a
    // cost has an empty text rather than "0".
    EXPECT_EQ(d.FCT_Disount, QStringLiteral("200,000"));
    EXPECT_EQ(d.FCT_TransferCost, QString());
    EXPECT_EQ(d.FCT_ServiceCost, QString());
    EXPECT_EQ(d.FCT_Tax, QStringLiteral("328,200"));
    EXPECT_EQ(d.FCT_Toll, QStringLiteral("164,100"));
    EXPECT_EQ(d.FCT_Sum, QStringLiteral("5,762,300"));
    EXPECT_EQ(d.FCT_CustomerCount, QStringLiteral("4"));
    EXPECT_EQ(d.FCT_TempAddress, QString());
    EXPECT_EQ(d.FCT_TempPhone, QString());
    EXPECT_EQ(d.FCT_Hostess, 4);
    EXPECT_EQ(d.FCT_HostessName, QStringLiteral("علی رضایی"));
    EXPECT_EQ(d.FCT_CourierName, QString());
    EXPECT_EQ(d.CST_NationCode, QStringLiteral("0098765432"));
    EXPECT_EQ(d.CST_CommercialCode, QString());
    EXPECT_EQ(d.CST_PostalCode, QStringLiteral("1913456789"));
    EXPECT_EQ(d.CST_HTypePersion, 0);

    AppState state;
    state.StaticTextBeforeFactorNumber = QStringLiteral("شماره: ");
    EXPECT_EQ(ComposeNumberText(d, state), QStringLiteral("شماره: 1001"));
    // Title, blank and name, then the guest count; the name and code parts fall away because both
    // are empty on this order.
    EXPECT_EQ(ComposeCustomerLine(d), QStringLiteral("خانم سارا محمدی (4 نفر)"));
    EXPECT_EQ(ComposeOrderTypeText(d, state), QStringLiteral("ســـالن توسط (علی رضایی)"));
}

// Each order gets a record of its own, so no value from an earlier load can make a later check
// pass.
TEST_P(OrderData, HeadersOfDeliveryCreditAndGuestOrders) {
    TFactorDetails delivery;
    LoadFactorDetails(dm(), 3, delivery);
    ASSERT_EQ(delivery.FCT_ID, 3);
    EXPECT_EQ(delivery.FCT_Style, 3);
    EXPECT_TRUE(delivery.FCT_IsBankCard);
    EXPECT_EQ(delivery.PPT_CPN_ID, 5501);
    EXPECT_EQ(delivery.FCT_CourierName, QStringLiteral("حسن کریمی"));
    // This number is the one that appears in the address line below, in place of the customer's
    // stored phones.
    EXPECT_EQ(delivery.FCT_TempPhone, QStringLiteral("09129998877"));
    EXPECT_EQ(delivery.FCT_TransferCost, QStringLiteral("300,000"));
    EXPECT_EQ(delivery.FCT_Disount, QString());
    AppState state;
    state.PrintAddressInFactor = true;
    state.ShowCSTPhoneInFactor = true;
    state.PrintCustomerDetailInFactor = false;
    EXPECT_EQ(ComposeAddressLine(delivery, state),
              QStringLiteral("تهران، سعادت آباد، میدان کاج، ساختمان نگین، واحد ۸ - 09129998877"));

    TFactorDetails credit;
    LoadFactorDetails(dm(), 2, credit);
    ASSERT_EQ(credit.FCT_ID, 2);
    EXPECT_EQ(credit.ACN_CurrentAmount, QStringLiteral("5,000,000-")); // a debt keeps its sign
    EXPECT_TRUE(credit.CST_IsCredit);
    EXPECT_TRUE(credit.FCT_IsChanged);
    // The guest count is not treated as an amount, so zero stays "0" here; it is the customer line
    // that leaves it out.
    EXPECT_EQ(credit.FCT_CustomerCount, QStringLiteral("0"));

    TFactorDetails legal;
    LoadFactorDetails(dm(), 4, legal);
    ASSERT_EQ(legal.FCT_ID, 4);
    EXPECT_EQ(legal.FCT_Status, 2);
    // A NULL id becomes 0 instead of keeping whatever the record held before, and the matching
    // name is empty.
    EXPECT_EQ(legal.FCT_Hostess, 0); // NULL waiter
    EXPECT_EQ(legal.FCT_HostessName, QString());
    EXPECT_EQ(legal.FCT_CourierName, QStringLiteral("رضا نوری"));
    EXPECT_EQ(legal.ACN_CurrentAmount, QStringLiteral("12,500,000"));
    EXPECT_EQ(legal.CST_Fax, QStringLiteral("021-66554433"));
    EXPECT_EQ(legal.CST_CommercialCode, QStringLiteral("411-1234-5678"));
    EXPECT_EQ(legal.CST_HTypePersion, 1);

    TFactorDetails guest;
    LoadFactorDetails(dm(), 5, guest);
    ASSERT_EQ(guest.FCT_ID, 5);
    EXPECT_EQ(guest.FCT_Status, 5);
    EXPECT_TRUE(guest.FCT_IsGuest);
    EXPECT_EQ(guest.FCT_CST_Name, QStringLiteral(" مهمان ویژه ")); // kept as stored
    EXPECT_EQ(guest.FCT_CST_Code, QStringLiteral(" G-7 "));
    EXPECT_EQ(guest.CST_Name, QString()); // no customer record
    EXPECT_EQ(guest.ACN_CurrentAmount, QString());
    // Title and name are both empty and leave one blank. Then come " « مهمان ویژه »", " ( G-7 )"
    // and " (2 نفر)", with the stored blanks kept inside the marks.
    EXPECT_EQ(ComposeCustomerLine(guest), QStringLiteral("  « مهمان ویژه » ( G-7 ) (2 نفر)"));
}

// LoadFactorDetails returns no result that is checked here; the id left at -1 is how a caller
// learns that the order was not found.
TEST_P(OrderData, AMissingOrderIsNotLoaded) {
    TFactorDetails d;
    LoadFactorDetails(dm(), 999, d);
    EXPECT_EQ(d.FCT_ID, -1);
    // Compares with a fresh record instead of fixed values, so the test keeps holding if a default
    // changes.
    const TFactorDetails fresh;
    EXPECT_EQ(d.FCT_No, fresh.FCT_No);
    EXPECT_EQ(d.CST_Name, fresh.CST_Name);
    EXPECT_EQ(d.FCT_Sum, fresh.FCT_Sum);
    EXPECT_EQ(d.FCT_Style, fresh.FCT_Style);
    EXPECT_EQ(d.FCT_IsCashPayment, fresh.FCT_IsCashPayment);
    EXPECT_EQ(d.FCT_Hostess, fresh.FCT_Hostess);
}

// Follows a NULL from the column to the printed text: it is loaded as 0, which falls into the
// delivery branch.
TEST_P(OrderData, ANullStyleIsADelivery) {
    ASSERT_TRUE(database().runSql(
        QStringLiteral("UPDATE [Factor] SET [FCT_Style] = NULL WHERE [FCT_ID] = 1")));
    TFactorDetails d;
    LoadFactorDetails(dm(), 1, d);
    ASSERT_EQ(d.FCT_ID, 1);
    EXPECT_EQ(d.FCT_Style, 0);
    AppState state;
    // The plain text is expected whatever the courier setting is, because order 1 has no courier
    // name.
    EXPECT_EQ(ComposeOrderTypeText(d, state), QStringLiteral("بیـرون بر پیـک"));
}

// Covers the path from a stored value through grouping, where a fraction has no valid text.
TEST_P(OrderData, AnAmountThatIsNotWholeGivesAnEmptyField) {
    if (isPostgres())
        GTEST_SKIP() << "amount columns are whole numbers on PostgreSQL";
    // SQLite keeps a fraction even in an integer column.
    ASSERT_TRUE(database().runSql(QStringLiteral(
        "UPDATE [Factor] SET [FCT_Sum] = 1250.5, [FCT_Tax] = 1000.0 WHERE [FCT_ID] = 1")));
    TFactorDetails d;
    LoadFactorDetails(dm(), 1, d);
    ASSERT_EQ(d.FCT_ID, 1);
    EXPECT_EQ(d.FCT_Sum, QString());
    // SQLite turns 1000.0 into the integer 1000 when storing it in an integer column, as nothing
    // is lost, so it can be grouped. The value 1250.5 cannot be converted that way and ends up as
    // an empty field.
    EXPECT_EQ(d.FCT_Tax, QStringLiteral("1,000"));
}

// Replaces the header procedure with one that returns only two columns, to see what the loader
// leaves behind when it meets a column that is not there.
TEST_P(OrderData, AHeaderResultMissingAColumnIsNotLoaded) {
    if (!isPostgres())
        GTEST_SKIP() << "the SQLite procedures are built into the program";
    // Statements of their own, not prepared: PostgreSQL cannot prepare DDL.
    QSqlQuery ddl(database().connection().database());
    // The old function has to be dropped first, because PostgreSQL does not let a replacement
    // change the columns of the result.
    ASSERT_TRUE(ddl.exec(QStringLiteral("DROP FUNCTION \"FCT_Details\"(integer)")))
        << ddl.lastError().text().toStdString();
    // The argument is addressed as $1 because its name, FCT_ID, is also the name of a result
    // column.
    ASSERT_TRUE(ddl.exec(QStringLiteral(
        "CREATE FUNCTION \"FCT_Details\"(\"FCT_ID\" integer) "
        "RETURNS TABLE (\"FCT_ID\" integer, \"FCT_No\" text) LANGUAGE sql AS "
        "$$ SELECT f.\"FCT_ID\", f.\"FCT_No\" FROM \"Factor\" f WHERE f.\"FCT_ID\" = $1 $$")))
        << ddl.lastError().text().toStdString();
    TFactorDetails d;
    LoadFactorDetails(dm(), 1, d);
    // The row did contain id 1, yet the record keeps -1. A filled FCT_No is therefore no proof of
    // a complete header; only the id is.
    EXPECT_EQ(d.FCT_ID, -1);
    EXPECT_EQ(d.FCT_No, QStringLiteral("1001")); // the procedure ran; the columns were short
}

// ---- lines

struct KitchenLinesCase {
    bool deleted;
    bool unchanged;
    // Zero means no restriction to a print line; 1 is the hot kitchen and 2 the cold one.
    int printLine;
    // Zero means every group. In order 1, group 31 covers the drinks and group 32 the dessert.
    int recGroup;
    // Expected FCI ids in the order in which the rows come back.
    std::vector<int> lines;
};

TEST_P(OrderData, KitchenLinesUnderEachStatusList) {
    const std::vector<KitchenLinesCase> cases{
        {false, false, 0, 0, {1, 3, 4, 5, 7}},
        {true, false, 0, 0, {1, 3, 4, 5, 6, 7}},
        {false, true, 0, 0, {1, 2, 3, 4, 5, 7}},
        {true, true, 0, 0, {1, 2, 3, 4, 5, 6, 7}},
        {false, false, 1, 0, {1, 7}},
        {true, true, 1, 0, {1, 6, 7}},
        {true, true, 2, 0, {2, 3, 4, 5}},
        {true, true, 0, 31, {3, 4}},
        {true, true, 2, 32, {5}},
        {true, true, 1, 31, {}},
    };
    // One command object serves all the cases, which also shows that a new selection replaces the
    // parameters and rows of the one before.
    auto lines = dm().NewStoredProc();
    for (const KitchenLinesCase& c : cases) {
        // Adds the inputs to a failure message, since the loop gives no other hint of the case.
        SCOPED_TRACE(::testing::Message()
                     << "deleted " << c.deleted << " unchanged " << c.unchanged << " print line "
                     << c.printLine << " group " << c.recGroup);
        const AppState state = kitchenSettings(c.deleted, c.unchanged);
        // True means that the selection ran, not that it found rows; the case with no lines must
        // pass here too. The last number is the order style, which has no effect while advanced
        // routing is off.
        ASSERT_TRUE(SelectFactorLines(state, 1, c.printLine, c.recGroup, 1, *lines));
        EXPECT_EQ(lineIds(*lines), c.lines);
    }
}

TEST_P(OrderData, KitchenLinesCarryTheColumnsTheTicketBinds) {
    auto lines = dm().NewStoredProc();
    ASSERT_TRUE(SelectFactorLines(kitchenSettings(true, true), 1, 1, 0, 1, *lines));
    ASSERT_EQ(lines->recordCount(), 3);
    lines->first();
    EXPECT_EQ(lines->field(QStringLiteral("CMD_Name")).asString(),
              QStringLiteral("چلو کباب کوبیده"));
    EXPECT_EQ(lines->field(QStringLiteral("FCI_PrintableCount")).asInteger(), 2);
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Status")).asInteger(), 2);
    // Only the presence of a status text is required, so its wording can change without touching
    // this test.
    EXPECT_FALSE(lines->field(QStringLiteral("FCI_StatusText")).asString().isEmpty());
    EXPECT_EQ(lines->field(QStringLiteral("FCI_Comment")).asString(), QStringLiteral("بدون پیاز"));

    EXPECT_TRUE(HasChangedLines(*lines));
    EXPECT_TRUE(HasLineComments(*lines));
    QStringList comments;
    EXPECT_TRUE(CollectLineComments(&comments, *lines));
    EXPECT_EQ(comments, (QStringList{QStringLiteral("بدون پیاز"), QStringLiteral("مشتری منصرف شد"),
                                     QString()}));
}

// Complements the previous test: here the checks for changes and comments must both answer no
// while rows are present.
TEST_P(OrderData, UnchangedLinesOnly) {
    // Order 6 has two unchanged lines and no comments.
    auto lines = dm().NewStoredProc();
    ASSERT_TRUE(SelectFactorLines(kitchenSettings(false, true), 6, 0, 0, 1, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{22, 23}));
    EXPECT_FALSE(HasChangedLines(*lines));
    EXPECT_FALSE(HasLineComments(*lines));

    // The deleted flag does not help an order that has only unchanged lines. The selection
    // succeeds with no rows, and the check for changes must cope with that.
    ASSERT_TRUE(SelectFactorLines(kitchenSettings(true, false), 6, 0, 0, 1, *lines));
    EXPECT_EQ(lines->recordCount(), 0);
    EXPECT_FALSE(HasChangedLines(*lines));
}

TEST_P(OrderData, AdvancedPrintLinesRouteByStyle) {
    // Order 3 is a delivery: with advanced print lines its salad and doogh go to the hot kitchen.
    auto lines = dm().NewStoredProc();
    AppState state = kitchenSettings(true, true);
    ASSERT_TRUE(SelectFactorLines(state, 3, 1, 0, 3, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{13}));
    state.AdvancedPrintLinesForCommodity = true;
    ASSERT_TRUE(SelectFactorLines(state, 3, 1, 0, 3, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{13, 14, 15}));
    // The same order asked for with style 1 loses the two extra lines again: routing follows the
    // argument, not the style stored with the order. Callers must pass the right one.
    ASSERT_TRUE(SelectFactorLines(state, 3, 1, 0, 1, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{13}));
}

TEST_P(OrderData, CustomerLines) {
    auto lines = dm().NewStoredProc();
    ASSERT_TRUE(SelectFactorLinesForCustomer(1, 0, 0, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{1, 2, 3, 4, 5, 7})); // never the deleted line
    // Checks that the columns exist rather than what they hold; a misspelt or dropped column would
    // be named in the failure.
    for (const char* column : {"CMD_Name", "FCI_Count", "FCI_Price", "FCI_TaxAmount",
                               "FCI_TollAmount", "FCI_Total", "FCI_Comment"})
        EXPECT_TRUE(lines->hasField(QString::fromLatin1(column))) << column;

    ASSERT_TRUE(SelectFactorLinesForCustomer(1, 2, 0, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{2, 3, 4, 5}));
    ASSERT_TRUE(SelectFactorLinesForCustomer(1, 0, 32, *lines));
    EXPECT_EQ(lineIds(*lines), (std::vector<int>{5}));
    // An unknown order is not an error: the call succeeds and gives no rows.
    ASSERT_TRUE(SelectFactorLinesForCustomer(999, 0, 0, *lines));
    EXPECT_EQ(lines->recordCount(), 0);
}

// ---- printers

TEST_P(OrderData, PrintersOfAnOrderWithTwoKitchens) {
    // The three lists belong together by position: entry 0 is the id, printer and display name of
    // one print line.
    QStringList ids, printers, names;
    ASSERT_TRUE(GetFactorPrinters(dm(), kitchenSettings(false, false), 1, ids, printers, names, 1));
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(printers,
              (QStringList{QStringLiteral("Kitchen-Hot"), QStringLiteral("Kitchen-Cold")}));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("آشپزخانه گرم"), QStringLiteral("آشپزخانه سرد و بار")}));

    EXPECT_EQ(GetPrintLineCount(dm(), 1), 1);
    EXPECT_EQ(GetPrintLineCount(dm(), 2), 2);
    // A print line id that is not in the data gives -1, so a caller has to check for it before
    // using the result as a number of copies.
    EXPECT_EQ(GetPrintLineCount(dm(), 99), -1);

    // Installed printers are found whatever the letter case of the print line's setting.
    const QStringList installed{QStringLiteral("CashBox"), QStringLiteral("kitchen-hot"),
                                QStringLiteral("KITCHEN-COLD")};
    // The index counts from 0 in the installed list, so "Kitchen-Hot" is found at 1 as
    // "kitchen-hot", after the cash box.
    EXPECT_EQ(PrinterIndexByName(installed, printers.at(0)), 1);
    EXPECT_EQ(PrinterIndexByName(installed, printers.at(1)), 2);
}

TEST_P(OrderData, PrintersOfAnOrderWithoutLines) {
    addOrderWithoutLines(50);
    QStringList ids, printers, names;
    // Having no lines is a success with three empty lists, so callers must look at the lists and
    // not only at the result.
    ASSERT_TRUE(GetFactorPrinters(dm(), kitchenSettings(true, true), 50, ids, printers, names, 1));
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(printers.isEmpty());
    EXPECT_TRUE(names.isEmpty());

    // Lines only in statuses not asked for count as none.
    ASSERT_TRUE(GetFactorPrinters(dm(), kitchenSettings(true, false), 6, ids, printers, names, 1));
    // Order 6 has only unchanged lines, and these settings ask for deleted but not unchanged ones.
    EXPECT_TRUE(ids.isEmpty());

    auto lines = dm().NewStoredProc();
    ASSERT_TRUE(SelectFactorLines(kitchenSettings(true, true), 50, 0, 0, 1, *lines));
    EXPECT_EQ(lines->recordCount(), 0);
    // The old entry proves that the list is cleared even when there are no rows to collect from.
    QStringList comments{QStringLiteral("old")};
    EXPECT_TRUE(CollectLineComments(&comments, *lines));
    EXPECT_TRUE(comments.isEmpty());
}

TEST_P(OrderData, PrinterListsStayParallel) {
    // Each list starts with an unrelated entry. A size of 2 afterwards shows that the lists are
    // refilled and not appended to.
    QStringList ids{QStringLiteral("x")}, printers{QStringLiteral("y")}, names{QStringLiteral("z")};
    ASSERT_TRUE(GetFactorPrinters(dm(), kitchenSettings(true, true), 3, ids, printers, names, 3));
    EXPECT_EQ(ids.size(), 2);
    EXPECT_EQ(printers.size(), ids.size());
    EXPECT_EQ(names.size(), ids.size());
}

// Gives the TEST_P bodies above their engines to run on; GoogleTest would not run them without an
// instantiation. The checks on isPostgres() skip the tests that suit only one engine.
KESTREL_INSTANTIATE_ENGINES(OrderData);

} // namespace
} // namespace kestrel
