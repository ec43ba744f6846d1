/*
 * Checks how one row of an order's header becomes a TFactorDetails: which texts are trimmed, how
 * amounts are written, and what NULL, missing or malformed columns lead to. Most tests start from
 * the complete row of fullRow, change or drop a column, and let selectOf turn the map into a
 * one-row SELECT of plain expressions, so no table has to exist. ReadFactorDetails then fills the
 * record from that open result, and a fault in the row comes out as a DbError. The last two tests
 * go through LoadFactorDetails instead, which reports failure in the record and an optional error
 * text rather than by throwing.
 */
#include "ScratchSqlite.h"

#include "db/DbError.h"
#include "order/FactorHeader.h"

#include <QMap>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrel {
namespace {

using testing::ScratchSqlite;

// One "FCT_Details" row as SQL expressions per column, in the procedure's column set.
QMap<QString, QString> fullRow() {
    // The values are SQL source text, so strings bring their own quotes and the blanks inside them
    // are test data. FCT_No, for example, reaches the reader as 1024 with two blanks before it and
    // one after. The \t in FCT_Comment is a real tab, which shows that trimming takes more than
    // spaces.
    return {
        {"FCT_ID", "17"},
        {"FCT_No", "'  1024 '"},
        {"FCT_Comment", "' بدون نمک\t'"},
        {"FCT_Status", "5"},
        {"FCT_Date", "' 1403/01/01 '"},
        {"FCT_Time", "'14:15 '"},
        {"FCT_IsGuest", "1"},
        {"FCT_Style", "3"},
        {"FCT_IsChanged", "1"},
        {"FCT_IsCashPayment", "1"},
        {"FCT_IsBankCard", "0"},
        {"FCT_CST_Name", "'  علی  '"},
        {"FCT_CST_Code", "' 42 '"},
        {"PPT_CPN_ID", "8"},
        {"CST_Name", "' رضایی '"},
        {"CST_Code", "' C7 '"},
        {"CST_LKP_Title", "' آقای '"},
        {"CST_Address1", "' خیابان آزادی '"},
        {"CST_Mobile", "' 0912 '"},
        {"CST_Phone1", "' 021 '"},
        {"CST_IsCredit", "1"},
        {"CST_BirthDate", "' 1370/05/02 '"},
        {"CST_Description", "' مشتری ثابت '"},
        {"CST_Fax", "' 029 '"},
        {"ACN_CurrentAmount", "-5000"},
        {"FCT_Disount", "1000"},
        {"FCT_TransferCost", "15000"},
        {"FCT_ServiceCost", "2500"},
        {"FCT_Tax", "900"},
        {"FCT_Toll", "600"},
        {"FCT_Sum", "1234567"},
        {"FCT_CustomerCount", "' 3 '"},
        {"FCT_TempAddress", "' میدان ونک '"},
        {"FCT_TempPhone", "' 0935 '"},
        {"FCT_Hostess", "4"},
        {"FCT_HostessName", "' مریم '"},
        {"CourierName", "' حسن '"},
        {"CST_NationCode", "' 0011 '"},
        {"CST_CommercialCode", "' 4111 '"},
        {"CST_PostalCode", "' 1234 '"},
        {"CST_HTypePersion", "1"},
    };
}

// Turns each entry into an expression with its alias, such as "900 AS FCT_Tax". QMap iterates in
// key order, so the columns arrive sorted by name and their positions say nothing about the order
// in which the reader asks for them.
QString selectOf(const QMap<QString, QString>& row) {
    QStringList columns;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        columns.append(it.value() + QStringLiteral(" AS ") + it.key());
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "));
}

// Gives back a fresh record, so nothing carries over between reads. An exception would lose that
// record, which is why the tests for failing reads call ReadFactorDetails themselves and keep
// their own.
TFactorDetails read(ScratchSqlite& db, const QMap<QString, QString>& row) {
    auto cmd = db.rows(selectOf(row));
    TFactorDetails d;
    ReadFactorDetails(*cmd, d);
    return d;
}

// Each expectation pairs with one expression in fullRow; a column added there needs its line here,
// or its rule goes unchecked.
TEST(FactorHeader, ReadsEveryFieldWithItsTrimmingRule) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    // A column named like the field is not the courier's column.
    row.insert(QStringLiteral("FCT_CourierName"), QStringLiteral("'wrong'"));
    const TFactorDetails d = read(db, row);

    EXPECT_EQ(d.FCT_ID, 17);
    EXPECT_EQ(d.FCT_No, QStringLiteral("1024"));
    EXPECT_EQ(d.FCT_Comment, QStringLiteral("بدون نمک"));
    EXPECT_EQ(d.FCT_Status, 5);
    EXPECT_EQ(d.FCT_Date, QStringLiteral("1403/01/01"));
    EXPECT_EQ(d.FCT_Time, QStringLiteral("14:15"));
    EXPECT_TRUE(d.FCT_IsGuest);
    EXPECT_EQ(d.FCT_Style, 3);
    EXPECT_TRUE(d.FCT_IsChanged);
    EXPECT_TRUE(d.FCT_IsCashPayment);
    EXPECT_FALSE(d.FCT_IsBankCard);
    // The name and code stored with the order keep their blanks, unlike CST_Name and CST_Code
    // below, which are trimmed.
    EXPECT_EQ(d.FCT_CST_Name, QStringLiteral("  علی  "));
    EXPECT_EQ(d.FCT_CST_Code, QStringLiteral(" 42 "));
    EXPECT_EQ(d.PPT_CPN_ID, 8);
    EXPECT_EQ(d.CST_Name, QStringLiteral("رضایی"));
    EXPECT_EQ(d.CST_Code, QStringLiteral("C7"));
    EXPECT_EQ(d.CST_LKP_Title, QStringLiteral("آقای"));
    EXPECT_EQ(d.CST_Address1, QStringLiteral("خیابان آزادی"));
    EXPECT_EQ(d.CST_Mobile, QStringLiteral("0912"));
    EXPECT_EQ(d.CST_Phone1, QStringLiteral("021"));
    EXPECT_TRUE(d.CST_IsCredit);
    EXPECT_EQ(d.CST_BirthDate, QStringLiteral("1370/05/02"));
    EXPECT_EQ(d.CST_Description, QStringLiteral("مشتری ثابت"));
    EXPECT_EQ(d.CST_Fax, QStringLiteral("029"));
    // Amounts are held as grouped text, not numbers. A negative balance carries its minus at the
    // end: -5000 becomes "5,000-".
    EXPECT_EQ(d.ACN_CurrentAmount, QStringLiteral("5,000-"));
    EXPECT_EQ(d.FCT_Disount, QStringLiteral("1,000"));
    EXPECT_EQ(d.FCT_TransferCost, QStringLiteral("15,000"));
    EXPECT_EQ(d.FCT_ServiceCost, QStringLiteral("2,500"));
    EXPECT_EQ(d.FCT_Tax, QStringLiteral("900"));
    EXPECT_EQ(d.FCT_Toll, QStringLiteral("600"));
    EXPECT_EQ(d.FCT_Sum, QStringLiteral("1,234,567"));
    // The customer count is text as well, and it is not trimmed.
    EXPECT_EQ(d.FCT_CustomerCount, QStringLiteral(" 3 "));
    EXPECT_EQ(d.FCT_TempAddress, QStringLiteral("میدان ونک"));
    EXPECT_EQ(d.FCT_TempPhone, QStringLiteral("0935"));
    EXPECT_EQ(d.FCT_Hostess, 4);
    EXPECT_EQ(d.FCT_HostessName, QStringLiteral("مریم"));
    EXPECT_EQ(d.FCT_CourierName, QStringLiteral("حسن"));
    EXPECT_EQ(d.CST_NationCode, QStringLiteral("0011"));
    EXPECT_EQ(d.CST_CommercialCode, QStringLiteral("4111"));
    EXPECT_EQ(d.CST_PostalCode, QStringLiteral("1234"));
    EXPECT_EQ(d.CST_HTypePersion, 1);
}

// Values above 255 wrap instead of failing: 258 is 256 + 2 and reads as 2, 257 is 256 + 1 and
// reads as 1.
TEST(FactorHeader, StatusAndStyleKeepTheLowEightBits) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    row[QStringLiteral("FCT_Status")] = QStringLiteral("258");
    row[QStringLiteral("FCT_Style")] = QStringLiteral("257");
    const TFactorDetails d = read(db, row);
    EXPECT_EQ(d.FCT_Status, 2);
    EXPECT_EQ(d.FCT_Style, 1);
}

TEST(FactorHeader, NullColumnsReadAsEmptyZeroOrFalse) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    // Only the values change, so every column is still in the result. That matters because a NULL
    // is accepted, while an absent column makes the read throw. The id stays real to show that the
    // rest of the row does not decide it.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() != QLatin1String("FCT_ID"))
            it.value() = QStringLiteral("NULL");
    }
    const TFactorDetails d = read(db, row);
    EXPECT_EQ(d.FCT_ID, 17);
    EXPECT_EQ(d.FCT_Style, 0); // a missing style is a delivery
    EXPECT_EQ(d.FCT_Status, 0);
    EXPECT_FALSE(d.FCT_IsCashPayment);
    EXPECT_TRUE(d.FCT_CST_Name.isEmpty());
    EXPECT_TRUE(d.FCT_CourierName.isEmpty());
    // A NULL amount gives an empty text, not "0".
    EXPECT_TRUE(d.ACN_CurrentAmount.isEmpty());
    EXPECT_TRUE(d.FCT_Sum.isEmpty());
    EXPECT_EQ(d.CST_HTypePersion, 0);
}

// One amount column, the SQL expression put in it, and the text expected in the record; despite
// its name, the last member holds that text and not the name of a field.
struct AmountCase {
    const char* column;
    const char* sql;
    const char* field;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as AmountCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const AmountCase& c, std::ostream* os) {
    *os << c.column << " = " << c.sql << " -> \"" << c.field << '"';
}

class AmountRules : public ::testing::TestWithParam<AmountCase> {};

// Maps a column name to the member it fills. A column not handled here yields "?", which no case
// expects, so a new case fails until its column is added instead of passing unnoticed.
QString amountField(const TFactorDetails& d, const QString& column) {
    if (column == QLatin1String("ACN_CurrentAmount"))
        return d.ACN_CurrentAmount;
    if (column == QLatin1String("FCT_Disount"))
        return d.FCT_Disount;
    if (column == QLatin1String("FCT_TransferCost"))
        return d.FCT_TransferCost;
    if (column == QLatin1String("FCT_Sum"))
        return d.FCT_Sum;
    return QStringLiteral("?");
}

// Only the tested column is replaced; the others keep the good values of fullRow, so they cannot
// be what makes a case fail.
TEST_P(AmountRules, GroupOrEmpty) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    const QString column = QString::fromLatin1(GetParam().column);
    row[column] = QString::fromUtf8(GetParam().sql);
    const TFactorDetails d = read(db, row);
    EXPECT_EQ(amountField(d, column), QString::fromUtf8(GetParam().field));
}

// The two rules differ on negative amounts: -5000 as a balance shows as "5,000-", but -1000 as a
// discount shows nothing. Both leave out an amount with a fraction, so -2.5 and 1250.5 give an
// empty text, while 120500.00 counts as whole and gives "120,500". The nine-trillion case does not
// fit in 32 bits and guards against a narrower integer on the way.
INSTANTIATE_TEST_SUITE_P(
    Order, AmountRules,
    ::testing::Values(
        // Rule A: any balance but 0, a debt with its trailing minus.
        AmountCase{"ACN_CurrentAmount", "-5000", "5,000-"},
        AmountCase{"ACN_CurrentAmount", "0", ""}, AmountCase{"ACN_CurrentAmount", "NULL", ""},
        AmountCase{"ACN_CurrentAmount", "25000", "25,000"},
        AmountCase{"ACN_CurrentAmount", "-5000.0", "5,000-"},
        AmountCase{"ACN_CurrentAmount", "-2.5", ""},
        // Rule B: positive amounts only.
        AmountCase{"FCT_Sum", "0", ""}, AmountCase{"FCT_Sum", "NULL", ""},
        AmountCase{"FCT_Disount", "-1000", ""}, AmountCase{"FCT_Disount", "1000", "1,000"},
        AmountCase{"FCT_Sum", "1250.5", ""}, AmountCase{"FCT_Sum", "'1250.5'", ""},
        // Whole amounts group whatever type the engine hands them in.
        AmountCase{"FCT_Sum", "120500.0", "120,500"},
        AmountCase{"FCT_Sum", "'120500.00'", "120,500"},
        AmountCase{"FCT_Sum", "'120500'", "120,500"},
        AmountCase{"FCT_TransferCost", "9000000000000", "9,000,000,000,000"},
        AmountCase{"FCT_TransferCost", "0.0", ""}));

// The record is declared outside the throwing call so that what was read before the failure can be
// looked at. It is left partly filled, so a caller that catches the error cannot take the record
// as complete.
TEST(FactorHeader, AMissingColumnFailsTheRead) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    row.remove(QStringLiteral("CourierName"));
    auto cmd = db.rows(selectOf(row));
    TFactorDetails d;
    EXPECT_THROW(ReadFactorDetails(*cmd, d), db::DbError);
    // Read in order: what came before the missing column is there.
    EXPECT_EQ(d.FCT_HostessName, QStringLiteral("مریم"));
    // The row does hold a sum of 1234567, so an empty field proves that reading stopped before it.
    EXPECT_TRUE(d.FCT_Sum.isEmpty());
}

// Text is accepted as an amount if it is a number, as '120500' is in the cases above. Other text
// is an error and not an empty amount, unlike NULL or a fraction.
TEST(FactorHeader, AnAmountThatIsNotANumberFailsTheRead) {
    ScratchSqlite db;
    QMap<QString, QString> row = fullRow();
    row[QStringLiteral("FCT_Tax")] = QStringLiteral("'abc'");
    auto cmd = db.rows(selectOf(row));
    TFactorDetails d;
    EXPECT_THROW(ReadFactorDetails(*cmd, d), db::DbError);
}

// An id of -1 is the mark of a header that was not loaded. The call does not throw here, so the id
// is what a caller has to check; the error argument may be left out.
TEST(FactorHeader, LoadWithoutADatabaseAnswersNotLoaded) {
    db::TDM dm; // never connected
    TFactorDetails d;
    LoadFactorDetails(dm, 1, d);
    EXPECT_EQ(d.FCT_ID, -1);
    EXPECT_TRUE(d.FCT_No.isEmpty());
}

TEST(FactorHeader, LoadWithoutTheProcedureAnswersNotLoaded) {
    ScratchSqlite db; // an empty file: no tables behind the procedure
    TFactorDetails d;
    // A leftover id shows that a failed load writes the -1 itself and does not leave an earlier
    // order's id standing.
    d.FCT_ID = 99;
    QString error;
    LoadFactorDetails(db.dm, 1, d, &error);
    EXPECT_EQ(d.FCT_ID, -1);
    // The log says why, not only that the header could not be read.
    EXPECT_FALSE(error.isEmpty());
    // The reason decides the wording: a text is appended after the order number, and an empty one
    // means that nothing went wrong except that the order was not found.
    const QString line = FactorHeaderProblem(1, error);
    EXPECT_TRUE(line.startsWith(QStringLiteral("order 1: its header could not be read: ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("no such table"))) << line.toStdString();
    EXPECT_EQ(FactorHeaderProblem(7, QString()), QStringLiteral("order 7 does not exist"));
}

} // namespace
} // namespace kestrel
