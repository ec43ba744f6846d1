/*
 * Checks the functions that turn a TFactorDetails record and the AppState switches into the
 * Persian texts of a printed order: marks, title, number, customer, order type, payment, address
 * and amounts. Four suites are driven by tables, where a case holds its inputs, or a step that
 * sets them, next to the exact string expected. The test body puts those inputs into fresh objects
 * and calls the composing function, with no database involved. Strings are compared character by
 * character, so blanks, stretched letters and separators in the expected texts are part of what is
 * being fixed.
 */
#include "order/FactorTexts.h"
#include "common/AppState.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace kestrel {
namespace {

// A mark brings its own two leading blanks, so it can be appended straight to another text. The
// stretching strokes inside the words are characters of their own and count in the comparison.
const QString Deleted = QStringLiteral("  (** حـذف شـده **)");
const QString Returned = QStringLiteral("  (** مـرجـوعـی **)");
const QString KitchenEdited = QStringLiteral("  (** اصـلاحی **)");
// The edited mark of the invoice differs from the kitchen one: single stars and no stretched
// letters. Swapping the two constants would therefore make the tests fail.
const QString InvoiceEdited = QStringLiteral("  (* اصلاحی *)");
const QString Invoice = QStringLiteral("صورتحساب");

// ---- status marks and report title

struct MarkCase {
    // Kept as int so that PrintTo shows a number; a std::uint8_t would be streamed as a character.
    int status;
    bool changed;
    bool showEdited;
    // Passed as an argument to the invoice mark and the title; the kitchen mark does not take it.
    bool hide;
    QString kitchen;
    QString invoice;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay in the
// same namespace as the case type. Without it a failing case would be reported as raw bytes.
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << "status " << c.status << (c.changed ? " changed" : "")
        << (c.showEdited ? " show-edited" : "") << (c.hide ? " hidden" : "");
}

class StatusMarks : public ::testing::TestWithParam<MarkCase> {};

// Runs the three functions on the same record, so that the title cannot drift away from the
// invoice mark. The status decides first: 2 and 5 have marks of their own, and for the other
// listed values (0, 1, 3) the changed flag decides.
TEST_P(StatusMarks, FollowStatusChangeAndSetting) {
    const MarkCase& c = GetParam();
    TFactorDetails d;
    d.FCT_Status = static_cast<std::uint8_t>(c.status);
    d.FCT_IsChanged = c.changed;
    AppState state;
    state.ShowEditedFactorToCustomer = c.showEdited;
    EXPECT_EQ(ComposeKitchenStatusMark(d), c.kitchen);
    EXPECT_EQ(ComposeInvoiceStatusMark(d, state, c.hide), c.invoice);
    // The title is plain concatenation, because the blanks come with the mark. With an empty mark
    // it ends right after the word, without trailing blanks.
    EXPECT_EQ(ComposeReportTitle(d, state, c.hide), Invoice + c.invoice);
}

// The kitchen mark ignores the show-edited setting, while the invoice mark needs it. With status 1
// and a changed order, the setting off gives the kitchen its edited mark and the invoice nothing;
// the setting on gives both their mark.
INSTANTIATE_TEST_SUITE_P(
    Order, StatusMarks,
    ::testing::Values(MarkCase{1, false, true, false, QString(), QString()},
                      MarkCase{1, true, false, false, KitchenEdited, QString()},
                      MarkCase{1, true, true, false, KitchenEdited, InvoiceEdited},
                      MarkCase{2, false, false, false, Deleted, Deleted},
                      // A deleted or returned order shows only that mark.
                      MarkCase{2, true, true, false, Deleted, Deleted},
                      MarkCase{2, true, false, false, Deleted, Deleted},
                      MarkCase{5, true, true, false, Returned, Returned},
                      MarkCase{5, false, false, false, Returned, Returned},
                      MarkCase{3, true, true, false, KitchenEdited, InvoiceEdited},
                      MarkCase{0, false, true, false, QString(), QString()},
                      // Hiding touches only the invoice mark.
                      MarkCase{2, false, false, true, Deleted, QString()},
                      MarkCase{1, true, true, true, KitchenEdited, QString()}));

// Spells out the whole title instead of building it from the constants above, so a mistake in
// those constants would show here.
TEST(FactorTexts, ReportTitleCarriesTheMarkDirectly) {
    TFactorDetails d;
    d.FCT_Status = 2;
    AppState state;
    // The hide argument is left out, and the mark is still expected: the default must be not to
    // hide.
    EXPECT_EQ(ComposeReportTitle(d, state), QStringLiteral("صورتحساب  (** حـذف شـده **)"));
    // Only the status is reset, so this also relies on a fresh record not counting as changed.
    d.FCT_Status = 1;
    EXPECT_EQ(ComposeReportTitle(d, state), QStringLiteral("صورتحساب"));
}

// The number text is the configured prefix followed directly by the stored number. No separator is
// added, so the blank in the result comes from the setting itself.
TEST(FactorTexts, NumberTextAndOrderLabel) {
    TFactorDetails d;
    d.FCT_No = QStringLiteral("1024");
    AppState state;
    EXPECT_EQ(ComposeNumberText(d, state), QStringLiteral("1024"));
    state.StaticTextBeforeFactorNumber = QStringLiteral("شماره ");
    EXPECT_EQ(ComposeNumberText(d, state), QStringLiteral("شماره 1024"));
    // An empty number does not suppress the prefix; the result is the prefix alone, with its
    // trailing blank.
    d.FCT_No.clear();
    EXPECT_EQ(ComposeNumberText(d, state), QStringLiteral("شماره "));
    EXPECT_EQ(ComposeOrderLabel(), QStringLiteral("سفارش:"));
}

// ---- customer line

struct CustomerCase {
    // Only a label for failure output; it does not reach the record.
    const char* name;
    QString factorName;
    QString factorCode;
    QString count;
    // The complete expected line, including the title and name that the test body sets for all
    // cases.
    QString line;
};

void PrintTo(const CustomerCase& c, std::ostream* os) {
    *os << c.name;
}

class CustomerLine : public ::testing::TestWithParam<CustomerCase> {};

// Title and customer name stay the same while the three optional parts vary. A part is left out
// when it holds nothing but blanks, yet a part that is shown keeps its blanks as stored.
TEST_P(CustomerLine, AppendsPartsAsStored) {
    const CustomerCase& c = GetParam();
    TFactorDetails d;
    d.CST_LKP_Title = QStringLiteral("آقای");
    d.CST_Name = QStringLiteral("رضایی");
    d.FCT_CST_Name = c.factorName;
    d.FCT_CST_Code = c.factorCode;
    d.FCT_CustomerCount = c.count;
    EXPECT_EQ(ComposeCustomerLine(d), c.line);
}

// Title, one blank, name. Each optional part below starts with its own blank, so the pieces join
// without further separators.
const QString Base = QStringLiteral("آقای رضایی");

// Trimming serves only to decide. A count of " 3 " is shown as "( 3  نفر)", with the stored
// trailing blank and the fixed one side by side, whereas " 0 " is recognised as zero and dropped.
// The last case fixes the order: name, code, guests.
INSTANTIATE_TEST_SUITE_P(
    Order, CustomerLine,
    ::testing::Values(
        CustomerCase{"bare", QString(), QString(), QString(), Base},
        CustomerCase{"order name", QStringLiteral("علی"), QString(), QString(),
                     Base + QStringLiteral(" «علی»")},
        CustomerCase{"order name of blanks", QStringLiteral("   "), QString(), QString(), Base},
        CustomerCase{"order name with its blanks", QStringLiteral(" علی "), QString(), QString(),
                     Base + QStringLiteral(" « علی »")},
        CustomerCase{"code", QString(), QStringLiteral("C-7"), QString(),
                     Base + QStringLiteral(" (C-7)")},
        CustomerCase{"code of blanks", QString(), QStringLiteral("  "), QString(), Base},
        CustomerCase{"three guests", QString(), QString(), QStringLiteral("3"),
                     Base + QStringLiteral(" (3 نفر)")},
        CustomerCase{"guests untrimmed", QString(), QString(), QStringLiteral(" 3 "),
                     Base + QStringLiteral(" ( 3  نفر)")},
        CustomerCase{"zero guests", QString(), QString(), QStringLiteral("0"), Base},
        CustomerCase{"zero guests padded", QString(), QString(), QStringLiteral(" 0 "), Base},
        CustomerCase{"blank guests", QString(), QString(), QStringLiteral("  "), Base},
        CustomerCase{"all parts", QStringLiteral("علی"), QStringLiteral("12"), QStringLiteral("4"),
                     Base + QStringLiteral(" «علی» (12) (4 نفر)")}));

// The blank between title and name is written even if both are empty. A guest name then adds its
// own leading blank, which gives two blanks before the quote mark.
TEST(FactorTexts, CustomerLineWithoutCustomerRecordKeepsItsBlank) {
    TFactorDetails d;
    EXPECT_EQ(ComposeCustomerLine(d), QStringLiteral(" "));
    d.FCT_CST_Name = QStringLiteral("مهمان");
    EXPECT_EQ(ComposeCustomerLine(d), QStringLiteral("  «مهمان»"));
}

// ---- order type

struct TypeCase {
    // An int for the same reason as the status above: PrintTo has to show digits.
    int style;
    QString hostess;
    QString courier;
    bool printCourier;
    QString text;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << "style " << c.style << (c.printCourier ? " print-courier" : "");
}

class OrderTypeText : public ::testing::TestWithParam<TypeCase> {};

// Style 1 is dine-in and may name the waiter, style 2 is collected in person and names nobody, and
// the remaining styles tested here are treated as delivery.
TEST_P(OrderTypeText, ByStyle) {
    const TypeCase& c = GetParam();
    TFactorDetails d;
    d.FCT_Style = static_cast<std::uint8_t>(c.style);
    d.FCT_HostessName = c.hostess;
    d.FCT_CourierName = c.courier;
    AppState state;
    // Governs only whether the courier's name follows the delivery text; the delivery text itself
    // appears either way.
    state.PrintCourierInCAssignFactor = c.printCourier;
    EXPECT_EQ(ComposeOrderTypeText(d, state), c.text);
}

const QString Courier = QStringLiteral("بیـرون بر پیـک");

// Names are filled in where they must be ignored, for example a courier on a dine-in order, to
// show that the style picks which name counts. Unlike the customer line, the courier's name is
// trimmed before printing: " حسن " gives "(حسن)". The value 255 is the largest that fits the cast
// and still reads as delivery.
INSTANTIATE_TEST_SUITE_P(
    Order, OrderTypeText,
    ::testing::Values(
        TypeCase{1, QString(), QStringLiteral("پیک"), true, QStringLiteral("ســـالن")},
        TypeCase{1, QStringLiteral("  "), QString(), true, QStringLiteral("ســـالن")},
        TypeCase{1, QStringLiteral("مریم"), QString(), true, QStringLiteral("ســـالن توسط (مریم)")},
        TypeCase{2, QStringLiteral("مریم"), QStringLiteral("حسن"), true,
                 QStringLiteral("بیـرون بر حضــوری")},
        TypeCase{3, QString(), QStringLiteral("حسن"), true, Courier + QStringLiteral(" (حسن)")},
        TypeCase{3, QString(), QStringLiteral(" حسن "), true, Courier + QStringLiteral(" (حسن)")},
        TypeCase{3, QString(), QStringLiteral("حسن"), false, Courier},
        TypeCase{3, QString(), QStringLiteral("   "), true, Courier},
        // A missing style reads as 0 and is a delivery, like 3.
        TypeCase{0, QStringLiteral("مریم"), QStringLiteral("حسن"), true,
                 Courier + QStringLiteral(" (حسن)")},
        TypeCase{255, QString(), QString(), true, Courier}));

// ---- payment

TEST(FactorTexts, PaymentText) {
    // Local to the test because a plain loop over four combinations needs no suite or printer.
    struct Case {
        bool cash, card;
        QString text;
    };
    // The cash flag is looked at first. The card flag matters only when it is set: cash with card
    // gives the card reader text, but without cash both card values give the same non-cash text.
    for (const Case& c :
         {Case{true, false, QStringLiteral("نقـد")}, Case{true, true, QStringLiteral("کارت خوان")},
          Case{false, false, QStringLiteral("غيـر نقـد")},
          Case{false, true, QStringLiteral("غيـر نقـد")}}) {
        TFactorDetails d;
        d.FCT_IsCashPayment = c.cash;
        d.FCT_IsBankCard = c.card;
        // The two flags are streamed into the message, since the loop would otherwise not tell
        // which combination failed.
        EXPECT_EQ(ComposePaymentText(d), c.text) << c.cash << c.card;
    }
}

// ---- address line

struct AddressCase {
    const char* name;
    // Changes the common starting point of the suite instead of listing every field, so a case
    // shows only what makes it special.
    std::function<void(TFactorDetails&, AppState&)> arrange;
    QString line;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressLine : public ::testing::TestWithParam<AddressCase> {};

// Fills every piece the address line can print. A piece absent from an expected line was thus left
// out by a rule or cleared by the case, not simply missing from the data.
TFactorDetails addressDetails() {
    TFactorDetails d;
    d.CST_Address1 = QStringLiteral("خیابان آزادی");
    d.CST_Phone1 = QStringLiteral("021-1");
    d.CST_Mobile = QStringLiteral("0912");
    d.CST_Fax = QStringLiteral("021-9");
    d.CST_PostalCode = QStringLiteral("1234567890");
    d.CST_NationCode = QStringLiteral("0011223344");
    d.CST_CommercialCode = QStringLiteral("4111");
    return d;
}

// Starts from address and phones on and customer details off, then lets the case adjust both
// objects. The call to arrange must come after these defaults, or they would overwrite what the
// case sets.
TEST_P(AddressLine, JoinsPieces) {
    TFactorDetails d = addressDetails();
    AppState state;
    state.PrintAddressInFactor = true;
    state.ShowCSTPhoneInFactor = true;
    state.PrintCustomerDetailInFactor = false;
    GetParam().arrange(d, state);
    EXPECT_EQ(ComposeAddressLine(d, state), GetParam().line);
}

const QString Street = QStringLiteral("خیابان آزادی");
// Stands only between pieces that are present, so an empty piece must not leave a doubled, leading
// or trailing separator.
const QString Sep = QStringLiteral(" - ");
// In this and the next three constants the label belongs to its value: if the value is empty, the
// label goes with it.
const QString Fax = QStringLiteral("نمابر: 021-9");
const QString Postal = QStringLiteral("کد پستی: 1234567890");
const QString Nation = QStringLiteral("کد ملی: 0011223344");
const QString Commercial = QStringLiteral("کد اقتصادی: 4111");

// The order of the pieces is fixed: address, phones, fax, postal code, then one code that depends
// on the kind of person. Switching off the address setting empties the whole line, although the
// phones are still switched on.
INSTANTIATE_TEST_SUITE_P(
    Order, AddressLine,
    ::testing::Values(
        AddressCase{"off", [](TFactorDetails&, AppState& s) { s.PrintAddressInFactor = false; },
                    QString()},
        AddressCase{"address and phones", [](TFactorDetails&, AppState&) {},
                    Street + Sep + QStringLiteral("021-1") + Sep + QStringLiteral("0912")},
        AddressCase{"no phones",
                    [](TFactorDetails&, AppState& s) { s.ShowCSTPhoneInFactor = false; }, Street},
        AddressCase{"temporary address and phone",
                    [](TFactorDetails& d, AppState&) {
                        // The temporary address takes the place of the stored one instead of being
                        // added to it.
                        d.FCT_TempAddress = QStringLiteral("میدان ونک");
                        // A single temporary phone replaces both the stored phone and the mobile
                        // number.
                        d.FCT_TempPhone = QStringLiteral("0935");
                    },
                    QStringLiteral("میدان ونک") + Sep + QStringLiteral("0935")},
        AddressCase{"mobile only", [](TFactorDetails& d, AppState&) { d.CST_Phone1.clear(); },
                    Street + Sep + QStringLiteral("0912")},
        AddressCase{"no address starts with the phone",
                    [](TFactorDetails& d, AppState&) {
                        // With no address the first phone opens the line, without a separator
                        // before it.
                        d.CST_Address1.clear();
                        d.CST_Mobile.clear();
                    },
                    QStringLiteral("021-1")},
        AddressCase{"nothing at all",
                    [](TFactorDetails& d, AppState&) {
                        d.CST_Address1.clear();
                        d.CST_Phone1.clear();
                        d.CST_Mobile.clear();
                    },
                    QString()},
        AddressCase{"a blank address is a piece",
                    [](TFactorDetails& d, AppState&) {
                        // The address is tested for emptiness without trimming, so one blank still
                        // counts as a piece and gets its separator.
                        d.CST_Address1 = QStringLiteral(" ");
                        d.CST_Mobile.clear();
                    },
                    QStringLiteral(" ") + Sep + QStringLiteral("021-1")},
        AddressCase{"natural person details",
                    [](TFactorDetails& d, AppState& s) {
                        s.PrintCustomerDetailInFactor = true;
                        s.ShowCSTPhoneInFactor = false;
                        // Kind 0 prints the national code and leaves out the commercial code,
                        // although both are filled.
                        d.CST_HTypePersion = 0;
                    },
                    Street + Sep + Fax + Sep + Postal + Sep + Nation},
        AddressCase{"legal person details",
                    [](TFactorDetails& d, AppState& s) {
                        s.PrintCustomerDetailInFactor = true;
                        s.ShowCSTPhoneInFactor = false;
                        // Kind 1 is the reverse: the commercial code is printed and the national
                        // code is not.
                        d.CST_HTypePersion = 1;
                    },
                    Street + Sep + Fax + Sep + Postal + Sep + Commercial},
        AddressCase{"other person kind",
                    [](TFactorDetails& d, AppState& s) {
                        s.PrintCustomerDetailInFactor = true;
                        s.ShowCSTPhoneInFactor = false;
                        // Any further kind gets neither code, but fax and postal code do not
                        // depend on the kind and remain.
                        d.CST_HTypePersion = 2;
                    },
                    Street + Sep + Fax + Sep + Postal},
        AddressCase{"natural person without national code",
                    [](TFactorDetails& d, AppState& s) {
                        s.PrintCustomerDetailInFactor = true;
                        s.ShowCSTPhoneInFactor = false;
                        // An empty national code does not fall back to the commercial code, which
                        // is still set here.
                        d.CST_NationCode.clear();
                        d.CST_Fax.clear();
                    },
                    Street + Sep + Postal},
        AddressCase{"everything",
                    [](TFactorDetails& d, AppState& s) {
                        // Phones stay on from the starting point, and the person kind is left at
                        // its default, which has to act as 0 for the national code to appear.
                        s.PrintCustomerDetailInFactor = true;
                        d.FCT_TempPhone = QStringLiteral("0935");
                    },
                    Street + Sep + QStringLiteral("0935") + Sep + Fax + Sep + Postal + Sep +
                        Nation}));

// ---- money texts

TEST(FactorTexts, MoneyTextsCarryTheCurrency) {
    // The amounts are already grouped texts at this stage. The composing functions only add a
    // blank and the currency, so the minus sign of "5,000-" stays behind the digits.
    TFactorDetails d;
    d.FCT_TransferCost = QStringLiteral("15,000");
    d.FCT_ServiceCost = QStringLiteral("2,000");
    d.FCT_Disount = QStringLiteral("1,000");
    d.FCT_Tax = QStringLiteral("900");
    d.FCT_Toll = QStringLiteral("600");
    d.FCT_Sum = QStringLiteral("120,500");
    d.ACN_CurrentAmount = QStringLiteral("5,000-");
    AppState state;
    state.CurrencySymbol = QStringLiteral("ریال");
    state.RemainAmountCreditPerson = true;
    EXPECT_EQ(ComposeTransferCostText(d, state), QStringLiteral("15,000 ریال"));
    EXPECT_EQ(ComposeServiceCostText(d, state), QStringLiteral("2,000 ریال"));
    EXPECT_EQ(ComposeDiscountText(d, state), QStringLiteral("1,000 ریال"));
    EXPECT_EQ(ComposeTaxText(d, state), QStringLiteral("900 ریال"));
    EXPECT_EQ(ComposeTollText(d, state), QStringLiteral("600 ریال"));
    EXPECT_EQ(ComposeCreditText(d, state), QStringLiteral("5,000- ریال"));
    EXPECT_EQ(ComposeSumText(d, state), QStringLiteral("120,500 ریال"));
    // The total line wraps the sum text, currency included, between stars.
    EXPECT_EQ(ComposeTotalLine(d, state), QStringLiteral("* مبلغ کل: 120,500 ریال *"));

    // The credit text has its own switch: the same stored balance now yields nothing.
    state.RemainAmountCreditPerson = false;
    EXPECT_EQ(ComposeCreditText(d, state), QString());
}

// Optional amounts vanish when empty, so no lone currency is printed for them. The sum has no such
// check: empty amount, blank and currency give " تومان", and the total line then shows two blanks
// after its colon.
TEST(FactorTexts, EmptyAmountsGiveEmptyMoneyTextsButTheSumKeepsItsCurrency) {
    TFactorDetails d;
    AppState state;
    state.CurrencySymbol = QStringLiteral("تومان");
    state.RemainAmountCreditPerson = true;
    EXPECT_EQ(ComposeTransferCostText(d, state), QString());
    EXPECT_EQ(ComposeServiceCostText(d, state), QString());
    EXPECT_EQ(ComposeDiscountText(d, state), QString());
    EXPECT_EQ(ComposeTaxText(d, state), QString());
    EXPECT_EQ(ComposeTollText(d, state), QString());
    EXPECT_EQ(ComposeCreditText(d, state), QString());
    EXPECT_EQ(ComposeSumText(d, state), QStringLiteral(" تومان"));
    EXPECT_EQ(ComposeTotalLine(d, state), QStringLiteral("* مبلغ کل:  تومان *"));
}

// Blanks alone count as no delivery cost, but as an amount for the service cost. There two stored
// blanks plus the joining one give three before the currency.
TEST(FactorTexts, OnlyTheDeliveryCostIsTrimmed) {
    TFactorDetails d;
    d.FCT_TransferCost = QStringLiteral("  ");
    d.FCT_ServiceCost = QStringLiteral("  ");
    AppState state;
    state.CurrencySymbol = QStringLiteral("ریال");
    EXPECT_EQ(ComposeTransferCostText(d, state), QString());
    EXPECT_EQ(ComposeServiceCostText(d, state), QStringLiteral("   ریال"));
    d.FCT_TransferCost = QStringLiteral(" 7,000 ");
    EXPECT_EQ(ComposeTransferCostText(d, state), QStringLiteral("7,000 ریال"));
}

} // namespace
} // namespace kestrel
