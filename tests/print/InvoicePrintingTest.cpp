/*
 * Sends customer invoice requests through ops->CustomerPrintSameAsButton and checks what came of
 * them: the reports the fake printer recorded, the dialogs and balloons shown to the operator, the
 * log lines and the order's print count in the database. A test first changes the settings in
 * state, then makes the request, then reads the recorders. These recorders and the print count
 * carry on from one request to the next within a test, so the loops clear them, reset them or
 * compare with the value before. Failed print attempts are recorded too, which lets a test see
 * where a request stopped.
 */
#include "print/PrintOperationsFixture.h"

#include "common/Operator.h"
#include "print/InvoicePrinting.h"
#include "print/RequestValues.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

using Invoice = PrintOperationsTest;

// Headings of receipt groups 30, 31 and 32, in that order. Receipts follow the group ids, so the
// expected lists below keep this order except where the base group's receipt carries the
// restaurant's name instead.
const QString Food = QStringLiteral("غذا");
const QString Drinks = QStringLiteral("نوشیدنی");
const QString Dessert = QStringLiteral("دسر");

// Compared with the complete list from msgTexts(), so a second dialog for the same failure would
// also fail the test.
QString PrintFailed() {
    return QStringLiteral("خطایی در چاپ رخ داده است.");
}

// Order 1 has lines in groups 30, 31 and 32. With 31 as the base, the whole-invoice receipt must
// come out second, in its group's place, and not be moved to the front.
TEST_P(Invoice, BaseGroupInTheMiddleGivesThreeReceiptsAndOneMark) {
    state.BasicRecGroup = 31;
    ops->CustomerPrintSameAsButton(1, 4, QStringLiteral("تبلت سالن ۱"));

    // An ASSERT, because the references taken next index the first three reports and would be out
    // of range with fewer.
    ASSERT_EQ(reports.Reports.size(), 3u);
    EXPECT_EQ(reports.PrinterNames(), (QStringList{"CashBox", "CashBox", "CashBox"}));
    // These references point into the recorder's own list, so no further request may be made while
    // they are in use.
    const auto& food = reports.Reports[0].Inputs;
    const auto& drinks = reports.Reports[1].Inputs;
    const auto& dessert = reports.Reports[2].Inputs;
    // Group receipts: the group's name as heading, no title, address or money.
    for (const auto* group : {&food, &dessert}) {
        EXPECT_FALSE(group->IsCustomerCopy);
        EXPECT_FALSE(group->MultiSlip);
        EXPECT_TRUE(group->ReportTitle.isEmpty());
        EXPECT_TRUE(group->SumText.isEmpty());
        EXPECT_TRUE(group->AddressText.isEmpty());
        EXPECT_TRUE(group->TaxText.isEmpty());
        EXPECT_EQ(group->PaymentText, QStringLiteral("نقـد"));
        EXPECT_EQ(group->DateText, QStringLiteral("1403/09/25"));
    }
    EXPECT_EQ(food.HeaderTitle, Food);
    EXPECT_EQ(dessert.HeaderTitle, Dessert);
    EXPECT_EQ(reports.Reports[0].LineNames,
              (QStringList{QStringLiteral("چلو کباب کوبیده"), QStringLiteral("سالاد شیرازی"),
                           QStringLiteral("کشک بادمجان")}));
    // The base group's receipt is the whole invoice with only its own lines.
    EXPECT_TRUE(drinks.IsCustomerCopy);
    EXPECT_TRUE(drinks.MultiSlip);
    EXPECT_EQ(drinks.HeaderTitle, QStringLiteral("رستوران دلیجه"));
    EXPECT_EQ(drinks.ReportTitle, QStringLiteral("صورتحساب"));
    // The sum is that of the complete order although only two of its lines are listed here. The
    // (*) goes with that: the same order printed without the split shows 5,762,300 without the
    // mark.
    EXPECT_EQ(drinks.SumText, QStringLiteral("5,762,300 ریال(*)"));
    EXPECT_EQ(drinks.TaxText, QStringLiteral("328,200 ریال"));
    EXPECT_EQ(
        drinks.AddressText,
        QStringLiteral("تهران، خیابان شریعتی، کوچه یاس، پلاک ۳ - 021-22334455 - 09187654321 - "
                       "کد پستی: 1913456789 - کد ملی: 0098765432"));
    EXPECT_EQ(reports.Reports[1].LineNames,
              (QStringList{QStringLiteral("دوغ محلی"), QStringLiteral("چای")}));
    for (const auto& r : reports.Reports) {
        EXPECT_EQ(r.Inputs.ReportKind, ReportKind::Order);
        EXPECT_EQ(r.Inputs.PrintLineID, 3);
        EXPECT_EQ(r.Inputs.FactorID, 1);
        EXPECT_FALSE(r.Inputs.IsKitchen);
        EXPECT_EQ(r.Inputs.PDA_Title, QStringLiteral("تبلت سالن ۱"));
    }
    EXPECT_TRUE(op.Msgs.empty());
    // Three receipts of one copy add one to the count, not three.
    EXPECT_EQ(printCount(1), 1);
}

// Covers where the whole-invoice receipt lands when the base group is absent, comes first or is
// the sole group, and when splitting is off.
TEST_P(Invoice, ReceiptKindsByGroupsAndSplit) {
    struct Case {
        const char* name;
        int factorId;
        int basic;
        bool split;
        // One heading per receipt in print order: the restaurant's name marks the whole invoice, a
        // group's name marks a group receipt.
        QStringList headings;
        QStringList sums;
    };
    const QString title = QStringLiteral("رستوران دلیجه");
    // Base 99 matches no group of the orders used, so the first group takes the whole invoice:
    // order 2 gives the title for group 30, then Dessert for group 32. A single group leaves
    // nothing split off, so its sum has no (*). The unsplit case must stay last, because the check
    // after the loop reads the report it leaves behind.
    const Case cases[] = {
        // Order 2 has groups 30 and 32, neither of them the base: the first is the whole one.
        {"two groups, none the base", 2, 99, true, {title, Dessert}, {"7,477,400 ریال(*)", ""}},
        {"base group first", 1, 30, true, {title, Drinks, Dessert}, {"5,762,300 ریال(*)", "", ""}},
        {"a single group", 6, 99, true, {title}, {"305,200 ریال"}},
        {"no split", 1, 31, false, {title}, {"5,762,300 ریال"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        state.BasicRecGroup = c.basic;
        state.PrintDescritizeFactor = c.split;
        // Order 1 is printed by two cases, so its count is already above zero the second time; the
        // check therefore measures the increase.
        const int before = printCount(c.factorId);
        ops->CustomerPrintSameAsButton(c.factorId, 4, QString());
        EXPECT_EQ(headerTitles(), c.headings);
        QStringList sums;
        for (const auto& r : reports.Reports)
            sums.append(r.Inputs.SumText);
        EXPECT_EQ(sums, c.sums);
        EXPECT_EQ(printCount(c.factorId), before + 1);
    }
    // Without the split every live line is on the one invoice.
    EXPECT_EQ(reports.Reports[0].RowCount, 6);
}

// The two modes count differently. A split request adds one after its last receipt, whatever the
// number of copies, while an unsplit one adds one for each copy that came out.
TEST_P(Invoice, CopiesAndMarking) {
    struct Case {
        const char* name;
        bool split;
        int copies;
        // Outcomes handed to the print attempts in turn; once the list is used up, further
        // attempts succeed.
        std::deque<bool> results;
        QStringList headings;
        int marks;
    };
    const QString title = QStringLiteral("رستوران دلیجه");
    // With {true, false} split, the second receipt fails and the request stops there: Dessert and
    // the second copy are not tried, and nothing is counted. With {false, true} unsplit, the
    // failed first copy does not stop the second, so two attempts are recorded and one is counted.
    const Case cases[] = {
        {"two copies split: A, B, C, A, B, C",
         true,
         2,
         {},
         {title, Drinks, Dessert, title, Drinks, Dessert},
         1},
        // Fewer than one copy prints one: the order is never marked printed with nothing out.
        {"copies 0 split", true, 0, {}, {title, Drinks, Dessert}, 1},
        {"copies 0 no split", false, 0, {}, {title}, 1},
        {"copies -5 no split", false, -5, {}, {title}, 1},
        {"two copies no split", false, 2, {}, {title, title}, 2},
        {"second receipt of the first copy fails", true, 2, {true, false}, {title, Drinks}, 0},
        {"first copy fails without split", false, 2, {false, true}, {title, title}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to zero for each case, so that marks can be an absolute count.
        ASSERT_TRUE(
            sql(QStringLiteral("UPDATE [Factor] SET [FCT_PrintCount] = 0 WHERE [FCT_ID] = 1")));
        reports.Reports.clear();
        op.Msgs.clear();
        reports.Results = c.results;
        logLines.clear();
        state.PrintDescritizeFactor = c.split;
        state.NumberOfPrintFactor = c.copies;
        ops->CustomerPrintSameAsButton(1, 4, QString());
        EXPECT_EQ(headerTitles(), c.headings);
        EXPECT_EQ(printCount(1), c.marks);
        // The log must name the configured value as it was, for example -5, and not the 1 that is
        // used in its place.
        const QStringList said = logLines.filter(
            QStringLiteral("NumberOfPrintFactor is %1; printing 1 copy").arg(c.copies));
        EXPECT_EQ(said.size(), c.copies < 1 ? 1 : 0);
        const bool failed = std::find(c.results.begin(), c.results.end(), false) != c.results.end();
        // A failure gives exactly one dialog, also when a later copy succeeds.
        EXPECT_EQ(msgTexts(), failed ? QStringList{PrintFailed()} : QStringList{});
    }
}

// One request, one drawer opening per printer: after the last ticket the request prints there.
TEST_P(Invoice, TheDrawerOpensOnceAfterTheRequestsLastTicketOnEachPrinter) {
    using Flags = std::vector<bool>;
    // Traced for a second cash box: the three receipts alternate CashBox, Hall, so the last ticket
    // of each printer is at index 4 and 5 and both open their drawer. When the second name is
    // again CashBox, all six tickets go to one printer and index 5 alone opens it.
    const struct {
        const char* name;
        bool split;
        int copies;
        const char* second; // the second cash-box printer; none when empty
        // One flag per report, in print order.
        Flags drawer;
    } cases[] = {
        {"whole invoice and two receipts", true, 1, "", {false, false, true}},
        {"two copies of each", true, 2, "", {false, false, false, false, false, true}},
        {"two copies unsplit", false, 2, "", {false, true}},
        {"a second cash box", true, 1, "Hall", {false, false, false, false, true, true}},
        {"the second cash box is the first",
         true,
         1,
         "CashBox",
         {false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        state.PrintDescritizeFactor = c.split;
        state.NumberOfPrintFactor = c.copies;
        state.CashBoxPriterName2 = QString::fromLatin1(c.second);
        state.FactorPrintLineID2 = *c.second ? 4 : 0;
        state.PrintFishGroupInBaseFactor = *c.second != '\0';
        ops->CustomerPrintSameAsButton(1, 4, QString());
        Flags drawer;
        for (const auto& r : reports.Reports)
            drawer.push_back(r.Inputs.OpensCashDrawer);
        EXPECT_EQ(drawer, c.drawer);
    }
    // A receipt printed alone still opens it.
    reports.Reports.clear();
    state.FactorPrintLineID2 = 0;
    // Built directly on the environment, past ops, so no request surrounds this receipt to work
    // out which ticket is the last. It must then count as the last one itself.
    print::InvoicePrinting alone(*env);
    ASSERT_TRUE(
        alone.PrintCustomerInvoice(1, 0, false, QString(), false, false, *lines, 4, QString()));
    ASSERT_EQ(reports.Reports.size(), 1u);
    EXPECT_TRUE(reports.Reports[0].Inputs.OpensCashDrawer);
}

// The user id passed with the request selects the waiter's own settings, which can replace the
// cash-box printer and its print line.
TEST_P(Invoice, ThePrinterByWaiter) {
    // User 5 has the hall printer of its own; user 6 asks for its own printer but names none.
    sql(QStringLiteral("INSERT INTO [SystemSetting] ([SST_ID], [SST_Title], [SST_UserID], "
                       "[SST_Value]) VALUES (90, 'UsePDAPrintLine', 6, 'True'), "
                       "(91, 'PDAPrinterName', 6, '  ')"));
    struct Case {
        int user;
        const char* printer;
        int printLine;
        bool usePda;
    };
    const Case cases[] = {{4, "CashBox", 3, false}, {5, "Hall", 4, true}, {6, "CashBox", 3, true}};
    // One report per request, so the printer can be read from the first one.
    state.PrintDescritizeFactor = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        reports.Reports.clear();
        ops->CustomerPrintSameAsButton(1, c.user, QString());
        ASSERT_EQ(reports.Reports.size(), 1u);
        EXPECT_EQ(reports.Reports[0].PrinterName, QString::fromLatin1(c.printer));
        EXPECT_EQ(reports.Reports[0].Inputs.PrintLineID, c.printLine);
        // The waiter's values stay in the process-wide settings until the next reload.
        EXPECT_EQ(state.UsePDAPrintLine, c.usePda);
    }
}

// The two printers take turns receipt by receipt; the second does not wait for the first one's
// full set. Six tickets still count as one print of the order.
TEST_P(Invoice, SecondCashBoxPrinterGetsEveryReceipt) {
    state.CashBoxPriterName2 = QStringLiteral("Hall");
    state.FactorPrintLineID2 = 4;
    state.PrintFishGroupInBaseFactor = true;
    ops->CustomerPrintSameAsButton(1, 4, QString());
    EXPECT_EQ(reports.PrinterNames(),
              (QStringList{"CashBox", "Hall", "CashBox", "Hall", "CashBox", "Hall"}));
    EXPECT_EQ(reports.Reports[1].Inputs.PrintLineID, 4);
    // The second printer's ticket repeats the first with the same sum; its own print line is what
    // differs.
    EXPECT_EQ(reports.Reports[1].Inputs.SumText, reports.Reports[0].Inputs.SumText);
    EXPECT_EQ(printCount(1), 1);

    // Not installed: the dialog names it, the first receipt is out, the order stays unmarked.
    reports.Reports.clear();
    state.CashBoxPriterName2 = QStringLiteral("Bar-Printer");
    ops->CustomerPrintSameAsButton(1, 4, QString());
    // The first receipt reaches CashBox before the second printer is looked at, so one report is
    // recorded and the other two groups are not started.
    EXPECT_EQ(reports.PrinterNames(), QStringList{"CashBox"});
    EXPECT_EQ(msgTexts(), QStringList{QStringLiteral("چاپگر صندوق(Bar-Printer) در دسترس نمی باشد."
                                                     "\rلطفا تنظیمات چاپگر خود را در برنامه بررسی "
                                                     "نمایید.")});
    // Still the 1 from the successful request above; the broken one added nothing.
    EXPECT_EQ(printCount(1), 1);
}

// In this mode the total moves into the note and the lines, date, customer and order id are left
// out, but a successful print still counts for the order.
TEST_P(Invoice, AmountOnlyInvoiceAndItsFailure) {
    state.FactorOnlyPrintAmount = true;
    state.PrintDescritizeFactor = false;
    ops->CustomerPrintSameAsButton(1, 4, QString());
    ASSERT_EQ(reports.Reports.size(), 1u);
    const auto& r = reports.Reports[0];
    EXPECT_EQ(r.Inputs.ReportKind, ReportKind::AmountOnly);
    EXPECT_FALSE(r.Inputs.ShowLines);
    EXPECT_FALSE(r.Inputs.IsCustomerCopy);
    EXPECT_TRUE(r.Inputs.ColumnFields.isEmpty());
    // The count of the invoice's own columns: item, count, price, tax, toll, total, comment.
    EXPECT_EQ(r.Inputs.ColumnCount, 7);
    EXPECT_EQ(r.Inputs.NoteText, QStringLiteral("* مبلغ کل: 5,762,300 ریال *"));
    // The report carries 0 in place of the order id, so the order cannot be told from it.
    EXPECT_EQ(r.Inputs.FactorID, 0);
    EXPECT_EQ(r.Inputs.ReportTitle, QStringLiteral("صورتحساب"));
    EXPECT_TRUE(r.Inputs.CustomerText.isEmpty());
    EXPECT_TRUE(r.Inputs.DateText.isEmpty());
    // The report still gets an open data set, one without rows.
    EXPECT_TRUE(r.DataSetOpen);
    EXPECT_EQ(r.RowCount, 0);
    EXPECT_EQ(printCount(1), 1);

    // Nothing came out: the order must not be marked.
    reports.Reports.clear();
    reports.Results = {false};
    ops->CustomerPrintSameAsButton(1, 4, QString());
    // The failed attempt is recorded, which shows that printing was tried and not skipped.
    EXPECT_EQ(reports.Reports.size(), 1u);
    EXPECT_EQ(msgTexts(), QStringList{PrintFailed()});
    EXPECT_EQ(printCount(1), 1);
}

TEST_P(Invoice, BirthdayGreetingInTheBirthMonthAndTheRapportPutBack) {
    // Customer 2 (order 1) was born on 1370/06/15.
    state.PrintDescritizeFactor = false;
    // Switched off on purpose: if the text shows on a report, the birthday alone has turned it on.
    state.ShowRapport = false;
    const QString rapport = state.RapportText;
    struct Case {
        QDate today;
        bool greeting;
    };
    // In the Persian calendar 2024-09-01 is 1403/06/11, the same month as the birth date, and
    // 2024-12-15 is 1403/09/25, which is not.
    const Case cases[] = {{QDate(2024, 9, 1), true}, {QDate(2024, 12, 15), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString().toStdString());
        reports.Reports.clear();
        clock.set(QDateTime(c.today, QTime(12, 0)));
        ops->CustomerPrintSameAsButton(1, 4, QString());
        ASSERT_EQ(reports.Reports.size(), 1u);
        EXPECT_EQ(reports.Reports[0].ShowRapport, c.greeting);
        EXPECT_EQ(reports.Reports[0].RapportText,
                  c.greeting ? QStringLiteral("مشترک گرامی تولدتان مبارک") : rapport);
        // The greeting borrows the shared settings during the request. Left there, it would appear
        // on the next customer's invoice.
        EXPECT_FALSE(state.ShowRapport);
        EXPECT_EQ(state.RapportText, rapport);
    }
}

TEST(BirthMonth, ShortOrBrokenBirthDatesNeverCrashOrMatch) {
    struct Case {
        const char* birth;
        const char* today;
        bool match;
    };
    // Month alone decides, so year and day may differ, and a single-digit month matches its
    // two-digit form. The three parts must be separated by slashes with nothing after the day: a
    // trailing blank, dashes or a missing part give no match.
    const Case cases[] = {
        {"1360/05/20", "1402/05/01", true},   {"1360/06/20", "1402/05/01", false},
        {"1360/5/2", "1402/05/01", true},     {"60/5/2", "1402/05/01", true},
        {"1360/5/2", "1402/06/01", false},    {"", "1402/05/01", false},
        {"abc", "1402/05/01", false},         {"1360/", "1402/05/01", false},
        {"1360/05/20 ", "1402/05/01", false}, {"1360-05-20", "1402/05/01", false},
        {"13", "1402/05/01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birth);
        EXPECT_EQ(print::InvoicePrinting::IsBirthMonth(QString::fromLatin1(c.birth),
                                                       QString::fromLatin1(c.today)),
                  c.match);
    }
}

TEST_P(Invoice, BadInputIsToldAndNothingIsMarked) {
    state.PrintDescritizeFactor = false;
    struct Case {
        const char* name;
        // Run before the request. Its change to state stays for the cases that follow, so the ones
        // that break the printer setting come after those that need it intact.
        std::function<void()> setup;
        int factorId;
        QString msg;
        QString balloon;
        // The line the log must hold for it.
        QString log = {};
    };
    const QString cannot = QStringLiteral("سیستم قادر به انجام عملیات مورد نظر نیست.");
    // An id of 1 or more that is not found gets a balloon, an id below 1 gets a log line and no
    // message on screen, and a printer problem gets a dialog.
    const Case cases[] = {
        {"order that does not exist", [] {}, 999, QString(), cannot,
         QStringLiteral("order 999 does not exist")},
        {"order id 0", [] {}, 0, QString(), QString(),
         QStringLiteral("order 0 is no order id (ids start at 1); nothing printed")},
        {"order id -1", [] {}, -1, QString(), QString(),
         QStringLiteral("order -1 is no order id (ids start at 1); nothing printed")},
        {"cash-box printer not set", [this] { state.CashBoxPriterName.clear(); }, 1,
         QStringLiteral("چاپگر صندوق مشخص نشده است.\rلطفا چاپگر مورد نظر را در تنظیمات برنامه "
                        "مشخص کنید."),
         QString()},
        {"cash-box printer not installed", [this] { state.CashBoxPriterName = "Gone"; }, 1,
         QStringLiteral("چاپگر صندوق(Gone) در دسترس نمی باشد.\rلطفا تنظیمات چاپگر خود را در "
                        "برنامه بررسی نمایید."),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op.Msgs.clear();
        op.Balloons.clear();
        logLines.clear();
        c.setup();
        ops->CustomerPrintSameAsButton(c.factorId, 4, QString());
        if (!c.log.isEmpty()) {
            EXPECT_EQ(logLines.filter(c.log).size(), 1) << logLines.join(u'\n').toStdString();
        }
        // The reports are not cleared in this loop, so one print from an earlier case would fail
        // the later ones as well.
        EXPECT_TRUE(reports.Reports.empty());
        EXPECT_EQ(msgTexts(), c.msg.isEmpty() ? QStringList{} : QStringList{c.msg});
        ASSERT_EQ(op.Balloons.size(), c.balloon.isEmpty() ? 0u : 1u);
        if (!c.balloon.isEmpty()) {
            EXPECT_EQ(op.Balloons[0].Text, c.balloon);
            EXPECT_EQ(op.Balloons[0].Kind, BalloonKind::Error);
            EXPECT_EQ(op.Balloons[0].X, 900);
        }
        EXPECT_EQ(printCount(1), 0);
    }
}

// With MarkOrdersPrinted off the reports are produced as usual and the count stays at 0, in both
// modes.
TEST_P(Invoice, APreviewLeavesTheOrderUnmarked) {
    env->MarkOrdersPrinted = false;
    for (bool split : {true, false}) {
        state.PrintDescritizeFactor = split;
        ops->CustomerPrintSameAsButton(1, 4, QString());
    }
    // Three receipts with the split plus one invoice without it.
    EXPECT_EQ(reports.Reports.size(), 4u);
    EXPECT_EQ(printCount(1), 0);
}

TEST_P(Invoice, ADeletedOrderPrintsWithItsMark) {
    state.PrintDescritizeFactor = false;
    ops->CustomerPrintSameAsButton(4, 4, QString());
    ASSERT_EQ(reports.Reports.size(), 1u);
    // The mark is added to the usual title; the order is not refused.
    EXPECT_EQ(reports.Reports[0].Inputs.ReportTitle, QStringLiteral("صورتحساب  (** حـذف شـده **)"));
}

TEST_P(Invoice, ReceiptGroupsThatCannotBeReadLeaveTheOrderUnmarked) {
    if (isPostgres())
        GTEST_SKIP() << "the fault is forced by renaming the procedure's table on SQLite";
    // Without the Lookup table the groups cannot be determined. The request must then end with a
    // balloon instead of printing a guess at the receipts.
    ASSERT_TRUE(sql(QStringLiteral("ALTER TABLE [Lookup] RENAME TO [LookupGone]")));
    ops->CustomerPrintSameAsButton(1, 4, QString());
    EXPECT_TRUE(reports.Reports.empty());
    EXPECT_EQ(printCount(1), 0);
    ASSERT_EQ(op.Balloons.size(), 1u);
    EXPECT_EQ(logLines.filter(QStringLiteral("receipt groups could not be read")).size(), 1);
}

TEST_P(Invoice, ANonIntegerValueEndsTheRequestNamingIt) {
    struct Case {
        const char* name;
        QString setup;
        bool split;
        QString error;
    };
    // Setting 68 holds the print line of user 5, which is why the request below is made as that
    // user. The message must name the setting, the user and the value.
    const Case cases[] = {
        {"waiter's print line", "UPDATE [SystemSetting] SET [SST_Value] = 'x4' WHERE [SST_ID] = 68",
         false, "print line PDAPrintLineID of user 5 \"x4\" is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sql(c.setup));
        state.PrintDescritizeFactor = c.split;
        try {
            ops->CustomerPrintSameAsButton(1, 5, QString());
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const print::PrintRequestError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
        EXPECT_TRUE(reports.Reports.empty());
        EXPECT_EQ(printCount(1), 0);
    }
}

TEST_P(Invoice, ANonIntegerReceiptGroupEndsTheRequestNamingIt) {
    if (isPostgres())
        GTEST_SKIP() << "PostgreSQL's integer column cannot hold the text";
    QSqlQuery pragma(database().connection().database());
    // The column refers to another table, so the text can be stored only while foreign keys are
    // not enforced.
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
    ASSERT_TRUE(sql(
        QStringLiteral("UPDATE [Commodity] SET [CMD_LKP_RecGrpID] = '3x' WHERE [CMD_ID] = 10")));
    try {
        ops->CustomerPrintSameAsButton(1, 4, QString());
        ADD_FAILURE() << "no error";
    } catch (const print::PrintRequestError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("receipt group \"3x\" is not an integer"));
    }
    // The groups sort 30, 31, "3x": two receipts are out when the third stops the request.
    EXPECT_EQ(headerTitles(), (QStringList{QStringLiteral("رستوران دلیجه"), Drinks}));
    // Receipts already on paper do not count as a print: the order is marked after the last one,
    // which was not reached.
    EXPECT_EQ(printCount(1), 0);
}

// Runs the TEST_P cases above on the database engines; BirthMonth is a plain TEST and needs none.
// The alias Invoice gives these cases a suite name of their own, apart from other suites on the
// same fixture.
KESTREL_INSTANTIATE_ENGINES(Invoice);

} // namespace
} // namespace kestrel::test
