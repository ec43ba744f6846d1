/*
 * Sends kitchen requests through ops->KitchenPrintSameAsButton and checks the tickets, dialogs,
 * tray messages and log lines they leave in the fixture's recorders. One request either prints the
 * order's lines on the printers of its kitchens or, with its fourth argument true, a free text
 * message. The two differ on trouble: an order request ends at the first printer that is missing
 * or fails, while a message goes on to the next kitchen. Settings in state decide copies, columns
 * and layout, and loops clear the recorders between cases because these keep adding up. The last
 * tests call the text and number helpers directly.
 */
#include "print/PrintOperationsFixture.h"

#include "common/Operator.h"
#include "print/PrintTexts.h"
#include "print/RequestValues.h"
#include "print/TicketTracker.h"

#include <gtest/gtest.h>

#include <deque>

namespace kestrel::test {
namespace {

using Kitchen = PrintOperationsTest;

// Names three kitchens, hot, cold and bar, although the tickets of order 1 come out on two
// printers. The text is therefore not a list of the printers used.
QString KitchensOfOrder1() {
    return QStringLiteral("در این آشپزخانه ها غذا دارد (آشپزخانه گرم، آشپزخانه سرد و بار)");
}

// A request handed out again after its holder stopped: every ticket and receipt of it says so,
// and the next request prints plainly again.
TEST_P(Kitchen, AReprintCarriesTheRepeatMarkOnEveryReportOfTheRequestOnly) {
    // Copies come from NumberOfPrintKitchen and not from the print lines' own counts, so each
    // kitchen prints one ticket.
    state.UsePrintLineCountForKitchenPrint = false;
    state.NumberOfPrintKitchen = 1;
    ops->Repeat = true;
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    // An invoice is printed under the same flag, since the mark has to reach receipts as well as
    // kitchen tickets.
    ops->CustomerPrintSameAsButton(1, 4, QString());
    // The recorder is not cleared here, so this is the index at which the plain reports of the
    // next request begin.
    const auto reprinted = reports.Reports.size();
    // Guards the loop below, which would pass without checking anything if no report had been
    // made.
    ASSERT_GE(reprinted, 3u);
    for (const QString& title : headerTitles())
        EXPECT_TRUE(title.endsWith(QStringLiteral(" (تکرار)"))) << title.toStdString();

    ops->Repeat = false;
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    ASSERT_GT(reports.Reports.size(), reprinted);
    // Looks for the word anywhere in the heading, not just at its end, so a mark left over in
    // another form is caught too.
    for (auto i = reprinted; i < reports.Reports.size(); ++i)
        EXPECT_FALSE(reports.Reports[i].Inputs.HeaderTitle.contains(QStringLiteral("تکرار")));
}

// The ticket records of a request printed before: a fixed past for each ticket in turn.
class PastTickets final : public print::TicketTracker {
public:
    explicit PastTickets(std::deque<Past> past) : past_(std::move(past)) {}
    // Ignores the ticket's name and answers by position alone, so a case lists its pasts in print
    // order. When the list runs out the answer is NotStarted, which is why an empty list behaves
    // like a first print.
    Past nextTicket(const QString&) override {
        if (past_.empty())
            return Past::NotStarted;
        const Past next = past_.front();
        past_.pop_front();
        return next;
    }
    // Nothing is recorded by this or by printed(): the past is fixed by the case and must not
    // change while the request runs.
    void outputStarts() override {}
    void printed() override {}

private:
    std::deque<Past> past_;
};

// The tray says "sent to the kitchen" for a ticket that went to its printer now, not for one
// that came out before (a held request's re-run) nor for a preview's files.
TEST_P(Kitchen, TheTraySaysSentOnlyForTicketsThatLeftNow) {
    using Past = print::TicketTracker::Past;
    struct Case {
        const char* name;
        // One entry per ticket, in the order hot, hot, cold, cold.
        std::deque<Past> past;
        bool tell;
        std::size_t printed;
        std::size_t said;
    };
    // Two kitchens with two copies make four tickets. Confirmed tickets alone are skipped: with
    // NotStarted, Started, Confirmed, Confirmed the first two are printed, the Started one again
    // because nothing confirms that it came out. The preview prints four reports and announces
    // none.
    const Case cases[] = {
        {"first print", {}, true, 4, 4},
        {"two came out before", {Past::Confirmed, Past::Confirmed}, true, 2, 2},
        {"the second started before",
         {Past::NotStarted, Past::Started, Past::Confirmed, Past::Confirmed},
         true,
         2,
         2},
        {"all came out before",
         {Past::Confirmed, Past::Confirmed, Past::Confirmed, Past::Confirmed},
         true,
         0,
         0},
        {"a preview", {}, false, 4, 0},
    };
    state.UsePrintLineCountForKitchenPrint = false;
    state.NumberOfPrintKitchen = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        op.TrayMsgs.clear();
        PastTickets past(c.past);
        // The environment keeps a plain pointer to this local object, so it must be set back to
        // null before the object ends with the loop pass.
        env->tickets = &past;
        env->TellSentToKitchen = c.tell;
        ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
        env->tickets = nullptr;
        EXPECT_EQ(reports.Reports.size(), c.printed);
        EXPECT_EQ(op.TrayMsgs.size(), c.said);
    }
}

// Copies are grouped by kitchen, hot, hot, cold, cold, so that each printer gets its tickets
// together.
TEST_P(Kitchen, TwoKitchensTwoCopiesComeOutAABBWithTheKitchensText) {
    state.UsePrintLineCountForKitchenPrint = false;
    state.NumberOfPrintKitchen = 2;
    ops->KitchenPrintSameAsButton(1, 1, QStringLiteral("تبلت سالن ۱"), false, QString());

    ASSERT_EQ(reports.Reports.size(), 4u);
    EXPECT_EQ(reports.PrinterNames(),
              (QStringList{"Kitchen-Hot", "Kitchen-Hot", "Kitchen-Cold", "Kitchen-Cold"}));
    EXPECT_EQ(headerTitles(),
              (QStringList{HotKitchen(), HotKitchen(), ColdKitchen(), ColdKitchen()}));
    // The second dish is on the kitchen ticket but missing from the live lines of the invoice
    // layout further down. The kitchen has to hear of a line that was given up, while the bill
    // leaves it out.
    const QStringList hot{QStringLiteral("چلو کباب کوبیده"), QStringLiteral("قورمه سبزی"),
                          QStringLiteral("کشک بادمجان")};
    EXPECT_EQ(reports.Reports[0].LineNames, hot);
    EXPECT_EQ(reports.Reports[2].LineNames,
              (QStringList{QStringLiteral("سالاد شیرازی"), QStringLiteral("دوغ محلی"),
                           QStringLiteral("چای"), QStringLiteral("بستنی سنتی")}));
    for (const auto& r : reports.Reports) {
        const PrintReportInputs& in = r.Inputs;
        // The order's own comment comes first, then the kitchens text, joined by a dash.
        EXPECT_EQ(in.NoteText, QStringLiteral("میز ۵ - کنار پنجره - ") + KitchensOfOrder1());
        EXPECT_EQ(in.ReportKind, ReportKind::Order);
        EXPECT_TRUE(in.IsKitchen);
        EXPECT_FALSE(in.IsCustomerCopy);
        EXPECT_TRUE(in.ShowLines);
        EXPECT_TRUE(in.HasStatusColumn);
        // The comment counts as a fourth column although its caption is empty and its weight is 0,
        // so it gets no width of its own beside the others.
        EXPECT_EQ(in.ColumnCount, 4);
        EXPECT_EQ(in.ColumnFields,
                  (QStringList{"CMD_Name", "FCI_PrintableCount", "FCI_StatusText", "FCI_Comment"}));
        EXPECT_EQ(in.ColumnCaptions, (QStringList{QStringLiteral("عنـوان"), QStringLiteral("تعداد"),
                                                  QStringLiteral("وضعیت"), QString()}));
        EXPECT_EQ(r.ColumnWeights[0], 4.0);
        EXPECT_EQ(r.ColumnWeights[1], 1.0);
        EXPECT_EQ(r.ColumnWeights[2], 1.0);
        EXPECT_EQ(r.ColumnWeights[3], 0.0);
        EXPECT_EQ(r.ColumnAlign[0], 1);
        EXPECT_EQ(r.ColumnAlign[2], 2);
        EXPECT_EQ(in.NumberText, QStringLiteral("د-1001"));
        EXPECT_EQ(in.OrderTypeText, QStringLiteral("ســـالن توسط (علی رضایی)"));
        EXPECT_EQ(in.CustomerText, QStringLiteral("خانم سارا محمدی (4 نفر)"));
        EXPECT_EQ(in.OrderLabel, QStringLiteral("سفارش:"));
        EXPECT_EQ(in.CustomerCode, QStringLiteral("1002"));
        EXPECT_EQ(in.DateText, QStringLiteral("1403/09/25"));
        EXPECT_EQ(in.TimeText, QStringLiteral("12:30:00"));
        EXPECT_EQ(in.FactorID, 1);
        EXPECT_EQ(in.PDA_Title, QStringLiteral("تبلت سالن ۱"));
        // Kitchen tickets carry neither sums nor the way of payment.
        EXPECT_TRUE(in.SumText.isEmpty());
        EXPECT_TRUE(in.PaymentText.isEmpty());
    }
    // Comments run parallel to the line names, with an empty entry for a line that has none;
    // dropping it would shift later comments to the wrong dish.
    EXPECT_EQ(
        reports.Reports[0].LineComments,
        (QStringList{QStringLiteral("بدون پیاز"), QStringLiteral("مشتری منصرف شد"), QString()}));
    // One tray message per ticket, so two copies for two kitchens give four.
    ASSERT_EQ(op.TrayMsgs.size(), 4u);
    EXPECT_EQ(op.TrayMsgs[0].Text, QStringLiteral("فاکتور شماره 1 به آشپزخانه ارسال شد"));
    EXPECT_EQ(op.TrayMsgs[0].Kind, TrayKind::Message);
    EXPECT_TRUE(op.Msgs.empty());
    // Every weight is cleared after the last ticket; the alignments stay.
    for (double w : state.ColumnWeights)
        EXPECT_EQ(w, 0.0);
    // The alignment set for the tickets is still there, unlike the weights. Code that runs after a
    // kitchen request cannot rely on the weights it had before.
    EXPECT_EQ(state.ColumnAlign[0], 1);
}

// Two sources for the number of copies, with different rules for zero. A print line's count of 0
// still prints one ticket, while NumberOfPrintKitchen of 0 or less prints none.
TEST_P(Kitchen, CopiesFollowTheSettings) {
    struct Case {
        const char* name;
        // True takes the count of each print line and leaves numberOfPrintKitchen unused; false
        // does the reverse.
        bool byPrintLine;
        int hotCount;
        int coldCount;
        int numberOfPrintKitchen;
        QStringList expected;
    };
    // Counts 3 and 0 give three hot tickets and one cold. A count of 1000000 is cut to 10 for the
    // hot kitchen and leaves the cold one at 1, so the limit applies to each kitchen and not to
    // the request as a whole.
    const Case cases[] = {
        {"print counts 3 and 0",
         true,
         3,
         0,
         1,
         {"Kitchen-Hot", "Kitchen-Hot", "Kitchen-Hot", "Kitchen-Cold"}},
        {"demo print counts 1 and 2",
         true,
         1,
         2,
         0,
         {"Kitchen-Hot", "Kitchen-Cold", "Kitchen-Cold"}},
        {"NumberOfPrintKitchen 0", false, 3, 3, 0, {}},
        {"NumberOfPrintKitchen -1", false, 3, 3, -1, {}},
        // Bounded by [Agent] MaxCopies (10): a runaway count cannot hold the queue.
        {"a print count of a million", true, 1000000, 1, 1,
         QStringList(10, QStringLiteral("Kitchen-Hot")) + QStringList{"Kitchen-Cold"}},
        {"NumberOfPrintKitchen 500", false, 3, 3, 500,
         QStringList(10, QStringLiteral("Kitchen-Hot")) +
             QStringList(10, QStringLiteral("Kitchen-Cold"))},
    };
    int beats = 0;
    // Stays in place for the whole loop; the counter is set back to 0 before each request.
    env->Heartbeat = [&beats] { ++beats; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        op.TrayMsgs.clear();
        // The counts are written to the database before each request, so a case does not depend on
        // what the previous one left.
        sql(QStringLiteral("UPDATE [PrintLine] SET [PTL_PrintCount] = ? WHERE [PTL_ID] = 1"),
            {c.hotCount});
        sql(QStringLiteral("UPDATE [PrintLine] SET [PTL_PrintCount] = ? WHERE [PTL_ID] = 2"),
            {c.coldCount});
        state.UsePrintLineCountForKitchenPrint = c.byPrintLine;
        state.NumberOfPrintKitchen = c.numberOfPrintKitchen;
        beats = 0;
        logLines.clear();
        ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
        const QStringList& expected = c.expected;
        // An empty list is expected for the cases without copies, which must pass without any
        // dialog.
        EXPECT_EQ(reports.PrinterNames(), expected);
        // The service watchdog hears of the agent before every ticket.
        EXPECT_EQ(beats, static_cast<int>(expected.size()));
        const bool cut = c.hotCount > 10 || c.numberOfPrintKitchen > 10;
        // The limit is logged once per kitchen that exceeds it: with print line counts just the
        // hot kitchen does, giving 1, with NumberOfPrintKitchen at 500 both do, giving 2.
        EXPECT_EQ(logLines.filter(QStringLiteral("copies; printing 10 ([Agent] MaxCopies)")).size(),
                  cut ? (c.byPrintLine ? 1 : 2) : 0)
            << logLines.join(u'\n').toStdString();
        EXPECT_EQ(op.TrayMsgs.size(), static_cast<std::size_t>(expected.size()));
        EXPECT_TRUE(op.Msgs.empty());
    }
}

// The columns follow the content of the lines: a changed line brings the status column, a comment
// brings the comment column.
TEST_P(Kitchen, ColumnSetFollowsChangedLinesAndComments) {
    // Order 6: two unchanged drinks on the cold kitchen, no comments.
    state.UsePrintLineCountForKitchenPrint = false;
    struct Case {
        const char* name;
        const char* setup;
        int columns;
        bool statusColumn;
    };
    // The changes add up, since nothing is undone between cases. The third one therefore has both
    // a comment and a changed line, which makes 4 columns. A comment of three blanks already
    // counts as a comment.
    const Case cases[] = {
        {"unchanged lines without comments", nullptr, 2, false},
        {"a comment", "UPDATE [FactorItem] SET [FCI_Comment] = '   ' WHERE [FCI_ID] = 22", 3,
         false},
        {"a changed line", "UPDATE [FactorItem] SET [FCI_Status] = 2 WHERE [FCI_ID] = 23", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        if (c.setup != nullptr)
            sql(QString::fromLatin1(c.setup));
        ops->KitchenPrintSameAsButton(6, 1, QString(), false, QString());
        ASSERT_EQ(reports.Reports.size(), 1u);
        const auto& r = reports.Reports[0];
        EXPECT_EQ(r.Inputs.ColumnCount, c.columns);
        EXPECT_EQ(r.Inputs.HasStatusColumn, c.statusColumn);
        // The comment field stays in the list even when it is not counted: without comments there
        // are 3 fields but a ColumnCount of 2. Code that walks the columns must go by the count.
        EXPECT_EQ(r.Inputs.ColumnFields.size(), c.statusColumn ? 4 : 3);
        // One kitchen: no kitchens text, and order 6 has no comment of its own.
        EXPECT_TRUE(r.Inputs.NoteText.isEmpty());
        // For this order the customer text is a single blank, not an empty string.
        EXPECT_EQ(r.Inputs.CustomerText, QStringLiteral(" "));
    }
}

TEST_P(Kitchen, APrinterNotInstalledShowsTheDialogAndNothingFollows) {
    // The cold kitchen's printer is present, yet it gets nothing: the hot kitchen comes first and
    // its missing printer ends the request.
    installOnly({"Kitchen-Cold", "CashBox"});
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    EXPECT_TRUE(reports.Reports.empty());
    EXPECT_TRUE(op.TrayMsgs.empty());
    ASSERT_EQ(op.Msgs.size(), 1u);
    // The dialog gives the printer's name, so the operator knows which setting to correct.
    EXPECT_EQ(op.Msgs[0].Text,
              QStringLiteral("چاپگر آشپزخانه(Kitchen-Hot) در دسترس نمی باشد.\rلطفا تنظیمات "
                             "چاپگر خود را در برنامه بررسی نمایید."));
    EXPECT_EQ(op.Msgs[0].Kind, MsgKind::Error);
    EXPECT_EQ(op.Msgs[0].Buttons, MsgButtons::Ok);
    EXPECT_EQ(op.Msgs[0].Layout, MsgLayout::CentredRightToLeft);
}

// The failed hot ticket is the only attempt. The cold kitchen is not tried, and no tray message
// claims that the order was sent.
TEST_P(Kitchen, AFailedTicketEndsTheRequest) {
    reports.Results = {false};
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    EXPECT_EQ(reports.PrinterNames(), QStringList{"Kitchen-Hot"});
    EXPECT_EQ(msgTexts(), QStringList{QStringLiteral("خطایی در چاپ رخ داده است.")});
    EXPECT_TRUE(op.TrayMsgs.empty());
}

TEST_P(Kitchen, PrintersAreResolvedOnOneSnapshotPerRequest) {
    // A queue added in front while the request runs must not move its tickets.
    reports.OnPrint = [&](const fake::RecordingReportPrinter::Report&) {
        platform::InstalledPrinter added;
        added.name = QStringLiteral("New-Queue");
        // Runs at every ticket and pushes the existing printers one place down, so an index looked
        // up again in the middle of a request would point to another queue.
        installed.entries.prepend(added);
    };
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    // By default the copies come from the print lines, 1 for hot and 2 for cold, which makes three
    // tickets.
    EXPECT_EQ(reports.PrinterNames(), (QStringList{"Kitchen-Hot", "Kitchen-Cold", "Kitchen-Cold"}));
    EXPECT_EQ(reports.Reports[0].Inputs.PrinterIndex, 0);
    // The cold printer keeps index 1 for both its copies although the list has already grown by
    // then.
    EXPECT_EQ(reports.Reports[2].Inputs.PrinterIndex, 1);
    // The next request sees the new list.
    reports.Reports.clear();
    // Stops the additions, so that the list holds still during the second request.
    reports.OnPrint = nullptr;
    ops->KitchenPrintSameAsButton(6, 1, QString(), false, QString());
    ASSERT_EQ(reports.Reports.size(), 2u);
    EXPECT_EQ(reports.Reports[0].PrinterName, QStringLiteral("Kitchen-Cold"));
    // Three tickets put three queues in front, so the cold printer has moved from index 1 to 1 + 3
    // = 4.
    EXPECT_EQ(reports.Reports[0].Inputs.PrinterIndex, 4);
}

// Order 1 serves here just to find the kitchens. The missing hot printer costs a dialog, and the
// cold kitchen still gets the message.
TEST_P(Kitchen, MessageTicketOnTwoKitchensWithOneMissing) {
    installOnly({"CashBox", "Kitchen-Cold"});
    state.UsePrintLineCountForKitchenPrint = false;
    // Quotes, a semicolon and SQL words are ordinary text here and have to reach the ticket
    // unchanged.
    const QString text = QStringLiteral("مشتری عجله دارد '; DROP TABLE \"Factor\"; --");
    ops->KitchenPrintSameAsButton(1, 1, QStringLiteral("تبلت حیاط"), true, text);

    ASSERT_EQ(reports.Reports.size(), 1u);
    const auto& r = reports.Reports[0];
    EXPECT_EQ(r.PrinterName, QStringLiteral("Kitchen-Cold"));
    // The position in the reduced list of installed printers, where CashBox is 0. It is separate
    // from the print line id 2 checked below.
    EXPECT_EQ(r.Inputs.PrinterIndex, 1);
    EXPECT_EQ(r.Inputs.ReportKind, ReportKind::Message);
    EXPECT_EQ(r.Inputs.PrintLineID, 2);
    // The heading says that this is a message and the kitchen's name moves to the report title; on
    // an order ticket the kitchen's name is the heading.
    EXPECT_EQ(r.Inputs.HeaderTitle, QStringLiteral("ارسال پیام"));
    EXPECT_EQ(r.Inputs.ReportTitle, ColdKitchen());
    EXPECT_EQ(r.Inputs.NoteText, text);
    EXPECT_EQ(r.Inputs.ColumnCount, 0);
    EXPECT_FALSE(r.Inputs.ShowLines);
    EXPECT_FALSE(r.Inputs.IsKitchen);
    // Nothing on the ticket points back to the order: id, number and the tablet's title stay empty
    // although the request passed a title.
    EXPECT_EQ(r.Inputs.FactorID, 0);
    EXPECT_TRUE(r.Inputs.PDA_Title.isEmpty());
    EXPECT_TRUE(r.Inputs.NumberText.isEmpty());
    EXPECT_TRUE(r.DataSetOpen);
    EXPECT_EQ(r.RowCount, 0);
    // Unlike the dialog for an order ticket, this one does not name the missing printer.
    EXPECT_EQ(msgTexts(),
              QStringList{QStringLiteral("چاپگر جاری در دسترس نمی باشد.\rلطفا "
                                         "تنظیمات چاپگر خود را در برنامه بررسی نمایید.")});
    // A message is not an order sent to the kitchen, so the tray stays silent even for the ticket
    // that came out.
    EXPECT_TRUE(op.TrayMsgs.empty());
    EXPECT_EQ(printCount(1), 0);
}

// A 100 KB message would print as metres of paper on every kitchen: it is cut to 2,000
// characters, said once in the log.
TEST_P(Kitchen, AMessageTicketIsBoundedInLength) {
    state.UsePrintLineCountForKitchenPrint = false;
    state.NumberOfPrintKitchen = 1;
    // Five characters repeated 20000 times make 100000; the 2000 that are kept hold 400 whole
    // repeats.
    const QString text = QString(QStringLiteral("کباب ")).repeated(20000);
    ops->KitchenPrintSameAsButton(1, 1, QString(), true, text);
    ASSERT_EQ(reports.Reports.size(), 2u);
    for (const auto& r : reports.Reports)
        EXPECT_EQ(r.Inputs.NoteText, text.left(2000));
    // The text is cut once for the whole request, so there is one log line although two kitchens
    // print it.
    EXPECT_EQ(logLines
                  .filter(QStringLiteral("order 1: the message has 100000 characters; its "
                                         "tickets print the first 2000"))
                  .size(),
              1)
        << logLines.join(u'\n').toStdString();
}

TEST_P(Kitchen, AMessageTicketThatFailsDoesNotStopTheOthers) {
    state.UsePrintLineCountForKitchenPrint = false;
    // The hot kitchen's ticket fails and the cold kitchen's succeeds.
    reports.Results = {false, true};
    ops->KitchenPrintSameAsButton(1, 1, QString(), true, QStringLiteral("پیام"));
    // Both printers are tried, where an order request would have ended after the first.
    EXPECT_EQ(reports.PrinterNames(), (QStringList{"Kitchen-Hot", "Kitchen-Cold"}));
    EXPECT_EQ(msgTexts(), QStringList{QStringLiteral("خطایی در چاپ رخ داده است.")});
}

TEST_P(Kitchen, AMessageTicketWithoutItsEmptyDataSetFailsAloneAndTheOthersFollow) {
    if (!isPostgres())
        GTEST_SKIP() << "the empty data set's procedure can be dropped on PostgreSQL only";
    // A message ticket has no lines but still needs an open data set, which this procedure
    // supplies. Dropping it makes the preparation fail before anything reaches the printer, so no
    // report is recorded.
    ASSERT_TRUE(sql(QStringLiteral("DROP FUNCTION \"SYS_Nothing\"()")));
    state.UsePrintLineCountForKitchenPrint = false;
    state.NumberOfPrintKitchen = 1;
    ops->KitchenPrintSameAsButton(1, 1, QString(), true, QStringLiteral("پیام"));
    EXPECT_TRUE(reports.Reports.empty());
    // One print-failure dialog per kitchen: the request went on to the second one.
    EXPECT_EQ(msgTexts(), (QStringList{QStringLiteral("خطایی در چاپ رخ داده است."),
                                       QStringLiteral("خطایی در چاپ رخ داده است.")}));
    // One entry per kitchen: the data set is tried again for the second one.
    EXPECT_EQ(logLines.filter(QStringLiteral("SYS_Nothing could not be opened")).size(), 2);
}

// With KitchenSameAsCustomer on, every kitchen of the order gets the full invoice, prices and
// lines of other kitchens included, instead of a ticket with its own dishes.
TEST_P(Kitchen, KitchenCopyInTheInvoiceLayout) {
    state.KitchenSameAsCustomer = true;
    state.UsePrintLineCountForKitchenPrint = false;
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    ASSERT_EQ(reports.Reports.size(), 2u);
    EXPECT_EQ(reports.PrinterNames(), (QStringList{"Kitchen-Hot", "Kitchen-Cold"}));
    const QStringList everyLiveLine{
        QStringLiteral("چلو کباب کوبیده"), QStringLiteral("سالاد شیرازی"),
        QStringLiteral("دوغ محلی"),        QStringLiteral("چای"),
        QStringLiteral("بستنی سنتی"),      QStringLiteral("کشک بادمجان")};
    for (int i = 0; i < 2; ++i) {
        const auto& r = reports.Reports[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.Inputs.PrintLineID, i + 1);
        EXPECT_EQ(r.LineNames, everyLiveLine);
        // These flags follow the layout and not the destination: the report counts as a customer
        // copy although a kitchen printer prints it.
        EXPECT_FALSE(r.Inputs.IsKitchen);
        EXPECT_TRUE(r.Inputs.IsCustomerCopy);
        EXPECT_FALSE(r.Inputs.MultiSlip);
        // The count and price columns of the invoice replace the kitchen's status and comment
        // columns. Comments are still collected for all six lines, as checked below.
        EXPECT_EQ(r.Inputs.ColumnFields,
                  (QStringList{"CMD_Name", "FCI_Count", "FCI_Price", "FCI_Total"}));
        EXPECT_EQ(r.Inputs.ColumnCount, 4);
        EXPECT_EQ(r.ColumnWeights[2], 1.5);
        EXPECT_EQ(r.ColumnWeights[3], 2.0);
        EXPECT_EQ(r.Inputs.HeaderTitle, QStringLiteral("رستوران دلیجه"));
        EXPECT_EQ(r.Inputs.ReportTitle, QStringLiteral("صورتحساب"));
        EXPECT_EQ(r.Inputs.SumText, QStringLiteral("5,762,300 ریال"));
        EXPECT_EQ(r.Inputs.DiscountText, QStringLiteral("200,000 ریال"));
        EXPECT_TRUE(r.Inputs.CreditText.isEmpty());
        EXPECT_TRUE(r.Inputs.NoteText.isEmpty());
        EXPECT_EQ(r.Inputs.PaymentText, QStringLiteral("نقـد"));
        EXPECT_EQ(r.LineComments.size(), 6);
    }
    // The tray announces these copies like ordinary kitchen tickets.
    EXPECT_EQ(op.TrayMsgs.size(), 2u);
}

TEST_P(Kitchen, KitchenCopyInTheInvoiceLayoutNeedsTheCashBoxPrinter) {
    state.KitchenSameAsCustomer = true;
    // The invoice layout goes through the cash-box check, so an unset cash-box printer stops the
    // request although the copies would go to the kitchens' own printers.
    state.CashBoxPriterName.clear();
    ops->KitchenPrintSameAsButton(1, 1, QString(), false, QString());
    EXPECT_TRUE(reports.Reports.empty());
    EXPECT_EQ(msgTexts(), QStringList{QStringLiteral("چاپگر صندوق مشخص نشده است.\rلطفا چاپگر "
                                                     "مورد نظر را در تنظیمات برنامه مشخص کنید.")});
}

// With AdvancedPrintLinesForCommodity on, the kitchen of a dish depends on the order's style, so
// the printers must be chosen by that same rule.
TEST_P(Kitchen, RequestStyleChoosesThePrintersWithAdvancedPrintLines) {
    // A delivery of salad and doogh alone: by the order's style both are packed in the hot
    // kitchen, which must be the printer listed, not the cold kitchen with no lines.
    sql(QStringLiteral("INSERT INTO [Factor] ([FCT_ID], [FCT_No], [FCT_Style], [FCT_Status]) "
                       "VALUES (20, '2020', 3, 1)"));
    sql(QStringLiteral("INSERT INTO [FactorItem] ([FCI_ID], [FCI_FCT_ID], [FCI_CMD_ID], "
                       "[FCI_Status], [FCI_Count]) VALUES (90, 20, 5, 2, 1), (91, 20, 7, 2, 1)"));
    state.AdvancedPrintLinesForCommodity = true;
    state.UsePrintLineCountForKitchenPrint = false;
    // The second argument is the style, 3, the same as stored with the order. In the ordinary
    // requests above these two dishes belong to the cold kitchen.
    ops->KitchenPrintSameAsButton(20, 3, QString(), false, QString());
    ASSERT_EQ(reports.Reports.size(), 1u);
    EXPECT_EQ(reports.Reports[0].PrinterName, QStringLiteral("Kitchen-Hot"));
    // Both lines are on the one ticket, so the rows and the printer were selected by the same
    // style.
    EXPECT_EQ(reports.Reports[0].RowCount, 2);
}

TEST_P(Kitchen, BadRequestsEndQuietlyWithAClearLog) {
    struct Case {
        const char* name;
        int factorId;
        int reports;
        // The report title expected on the first ticket; null when nothing is printed.
        const char* mark;
    };
    sql(QStringLiteral(
        "INSERT INTO [Factor] ([FCT_ID], [FCT_No], [FCT_Style]) VALUES (30, '3030', 1)"));
    // A deleted order is still printed for its two kitchens, with the mark in place of the title
    // that a kitchen ticket does not have. The other three cases print nothing and show no dialog.
    const Case cases[] = {
        {"order that does not exist", 999, 0, nullptr},
        {"order without lines", 30, 0, nullptr},
        {"order id 0", 0, 0, nullptr},
        {"deleted order", 4, 2, "  (** حـذف شـده **)"},
    };
    state.UsePrintLineCountForKitchenPrint = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reports.clear();
        ops->KitchenPrintSameAsButton(c.factorId, 1, QString(), false, QString());
        // An ASSERT, since the title check below reads the first report.
        ASSERT_EQ(static_cast<int>(reports.Reports.size()), c.reports);
        if (c.mark != nullptr) {
            EXPECT_EQ(reports.Reports[0].Inputs.ReportTitle, QString::fromUtf8(c.mark));
        }
        EXPECT_TRUE(op.Msgs.empty());
    }
    // An order that is not there is said to be missing, not to lack kitchens.
    EXPECT_EQ(logLines.filter(QStringLiteral("order 999 does not exist; nothing printed")).size(),
              1)
        << logLines.join(u'\n').toStdString();
    // A missing order must not be logged a second time as one without kitchens, which would send
    // the reader to the printer settings.
    EXPECT_EQ(logLines.filter(QStringLiteral("order 999: no kitchen printer")).size(), 0);
    EXPECT_EQ(logLines.filter(QStringLiteral("order 30: no kitchen printer has lines")).size(), 1)
        << logLines.join(u'\n').toStdString();
    EXPECT_EQ(logLines
                  .filter(QStringLiteral("order 0 is no order id (ids start at 1); nothing "
                                         "printed"))
                  .size(),
              1)
        << logLines.join(u'\n').toStdString();
}

// Calls the two text helpers directly, without an order or a printer.
TEST_P(Kitchen, KitchensTextAndOrderNote) {
    struct Case {
        const char* name;
        QStringList kitchens;
        bool setting;
        QString comment;
        QString description;
        QString note;
    };
    const QString two = QStringLiteral("در این آشپزخانه ها غذا دارد (الف، ب)");
    // The kitchens text needs at least two kitchens and the setting turned on. A description used
    // without a comment keeps one leading blank, as in " d - ", and the dash appears only between
    // two parts that are both present.
    const Case cases[] = {
        {"one kitchen", {"الف"}, true, "c", "", "c"},
        {"setting off", {"الف", "ب"}, false, "c", "", "c"},
        {"comment and kitchens", {"الف", "ب"}, true, "c", "", "c - " + two},
        {"description alone", {"الف"}, true, "", "d", " d"},
        {"description and kitchens", {"الف", "ب"}, true, "", "d", " d - " + two},
        {"kitchens alone", {"الف", "ب"}, true, "", "", two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kitchens = print::ComposeKitchensText(c.kitchens, c.setting);
        EXPECT_EQ(print::ComposeOrderNote(c.comment, c.description, kitchens), c.note);
    }
}

// The label passed in becomes the start of the error, so whoever reads it learns which value was
// wrong.
TEST(RequestValues, StrictIntegerNamesTheValueItRefuses) {
    EXPECT_EQ(print::StrictInteger(QStringLiteral("42"), QStringLiteral("print line id")), 42);
    EXPECT_EQ(print::StrictInteger(QStringLiteral("-3"), QStringLiteral("print line id")), -3);
    // No partial reading: digits followed by letters, a fraction and the empty text are refused,
    // and so is 99999999999, which does not fit a 32-bit integer.
    for (const char* bad : {"", "x1", "1.5", "12abc", "99999999999"}) {
        SCOPED_TRACE(bad);
        try {
            print::StrictInteger(QString::fromLatin1(bad), QStringLiteral("print line id"));
            // Reached only if the value was accepted, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const print::PrintRequestError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("print line id \"%1\" is not an integer")
                          .arg(QString::fromLatin1(bad)));
        }
    }
}

// Runs the TEST_P cases on the database engines. Those that need a fault which one engine alone
// can produce skip themselves on the other.
KESTREL_INSTANTIATE_ENGINES(Kitchen);

} // namespace
} // namespace kestrel::test
