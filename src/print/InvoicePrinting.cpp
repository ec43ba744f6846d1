/*
 * Turns a request for an order's invoice into printed tickets and then marks the order printed.
 * The entry method settles how many copies and which receipt groups to print, and hands each
 * receipt to PrintCustomerInvoice, which reads the order's header and lines, picks the printer,
 * composes texts and columns into a PrintReportInputs and passes that to PrintReport. The receipts
 * share the caller's LinesDataSet and the AppState, both written anew on each receipt, so they
 * must run one after another. lastReceipt_ has to be set before each receipt, because it decides
 * whether the cash drawer may open.
 */
#include "print/InvoicePrinting.h"

#include "calendar/SolarCalendar.h"
#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "common/Text.h"
#include "db/Command.h"
#include "db/SettingConversion.h"
#include "db/SystemSettings.h"
#include "layout/ReportPrinter.h"
#include "order/FactorHeader.h"
#include "order/FactorLines.h"
#include "order/FactorReceipts.h"
#include "order/FactorTexts.h"
#include "order/NothingDataSet.h"
#include "print/ColumnSets.h"
#include "print/OrderTicketInputs.h"
#include "print/PrintTexts.h"
#include "print/RequestValues.h"
#include "printer/RequestPrinters.h"

#include <QRegularExpression>

#include <memory>

namespace kestrel::print {

namespace {

QString RecGroupName() {
    return QStringLiteral("receipt group");
}

// The rapport text and flag as they were before the greeting replaced them, put back on
// every way out of the receipt.
class RapportOverride {
public:
    explicit RapportOverride(AppState& state) : state_(state) {}
    // A copy would put the saved values back a second time, when it is destroyed in its turn.
    RapportOverride(const RapportOverride&) = delete;
    RapportOverride& operator=(const RapportOverride&) = delete;
    ~RapportOverride() {
        // Without set() nothing was saved, and restoring would write an empty text and false over
        // the state.
        if (!active_)
            return;
        state_.RapportText = text_;
        state_.ShowRapport = show_;
    }

    // Saves first, then overwrites. It is meant for one call per object: a second would save the
    // greeting as if it were the earlier text.
    void set(const QString& text) {
        text_ = state_.RapportText;
        show_ = state_.ShowRapport;
        active_ = true;
        state_.RapportText = text;
        state_.ShowRapport = true;
    }

private:
    AppState& state_;
    QString text_;
    bool show_ = false;
    bool active_ = false;
};

} // namespace

void InvoicePrinting::showError(const QString& text) {
    env_.op.ShowMsg(text, MsgKind::Error, MsgButtons::Ok, MsgLayout::CentredRightToLeft);
}

void InvoicePrinting::showBalloon(const QString& text) {
    env_.op.ShowBalloonMsg(env_.BalloonPoint.x(), env_.BalloonPoint.y(), text, BalloonKind::Error);
}

// Does nothing when MarkOrdersPrinted is off. A failed mark goes to the log and brings no message
// to the operator.
void InvoicePrinting::markPrinted(std::int32_t FactorID) {
    if (!env_.MarkOrdersPrinted)
        return;
    if (!SetFactorPrinted(env_.dm, FactorID))
        env_.log.write(
            QStringLiteral("order %1: marking it printed failed (FCT_SetPrinted)").arg(FactorID));
}

// Works in one of two ways. With PrintDescritizeFactor off, each copy is one invoice for the whole
// order; a failed copy does not stop the next one, and each copy that succeeds marks the order.
// With it on, each copy is a run through the receipt groups, the first failure ends the request,
// and the mark waits until the loops are done.
void InvoicePrinting::CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                                const QString& PDA_Title) {
    if (FactorID <= 0) {
        env_.log.write(QStringLiteral("order %1 is no order id (ids start at 1); nothing printed")
                           .arg(FactorID));
        return;
    }
    int wanted = env_.state.NumberOfPrintFactor;
    if (wanted < 1) {
        // No copies at all would mark the order printed with nothing on paper.
        env_.log.write(QStringLiteral("order %1: NumberOfPrintFactor is %2; printing 1 copy of "
                                      "the invoice")
                           .arg(FactorID)
                           .arg(wanted));
        wanted = 1;
    }
    const int copies = BoundedCopies(
        env_, wanted, QStringLiteral("order %1: the invoice (NumberOfPrintFactor)").arg(FactorID));
    // Set for the request's last receipt only, and back to its default on every way out.
    struct LastReceipt {
        // Refers to the member itself. StrictInteger and PrintCustomerInvoice can raise out of the
        // loops below, and the destructor then still sets the flag back, so that a later direct
        // call of PrintCustomerInvoice counts as its own last receipt.
        bool& flag;
        ~LastReceipt() { flag = true; }
    } lastReceipt{lastReceipt_};
    if (!env_.state.PrintDescritizeFactor) {
        for (int copy = 0; copy < copies; ++copy) {
            // With 3 copies the flag is false for copies 0 and 1 and true for copy 2, as 2 + 1 ==
            // 3.
            lastReceipt_ = copy + 1 == copies;
            // Group 0 makes PrintCustomerInvoice treat the receipt as whole, and the empty group
            // name is then not used as its title.
            if (PrintCustomerInvoice(FactorID, 0, false, QString(), false, false, env_.LinesDataSet,
                                     UserID, PDA_Title))
                markPrinted(FactorID);
        }
        return;
    }

    // Parallel lists: names[i] belongs to ids[i], and the loop below indexes both with the same i.
    QStringList ids;
    QStringList names;
    const bool groupsRead = GetRecGroups(env_.dm, FactorID, ids, names);
    if (!groupsRead) {
        // Without its groups the order cannot be known to be printed in full.
        env_.log.write(QStringLiteral("order %1: its receipt groups could not be read "
                                      "(FCI_GetRecGroup); printing the %2 read, the order stays "
                                      "unmarked")
                           .arg(FactorID)
                           .arg(ids.size()));
        showBalloon(CannotPerformText());
    }
    if (!ids.isEmpty()) {
        const bool MultiSlip = ids.size() >= 2;
        // When no group is BasicRecGroup, the first one stands in for it, so that some receipt
        // carries the totals. With BasicRecGroup 1 and groups 3 and 5, group 3 gets AsBaseReceipt
        // and group 5 prints as a plain receipt; with groups 1 and 5 nothing is promoted.
        const bool base = IsBaseRecGroup(ids);
        for (int copy = 0; copy < copies; ++copy) {
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const std::int32_t group = StrictInteger(ids[i], RecGroupName());
                const bool AsBaseReceipt = !base && i == 0;
                // Both loops must be at their end: 2 copies of 2 groups give four receipts, and
                // the flag is true for copy 1 with i 1 alone.
                lastReceipt_ = copy + 1 == copies && i + 1 == ids.size();
                if (!PrintCustomerInvoice(FactorID, group, AsBaseReceipt, names[i], MultiSlip,
                                          false, env_.LinesDataSet, UserID, PDA_Title)) {
                    env_.log.write(QStringLiteral("order %1: receipt of group %2 failed; the "
                                                  "request ends here, the order stays unmarked")
                                       .arg(FactorID)
                                       .arg(ids[i]));
                    return;
                }
            }
        }
    } else if (groupsRead) {
        // No groups at all most often means no such order.
        TFactorDetails header;
        QString headerError;
        LoadFactorDetails(env_.dm, FactorID, header, &headerError);
        // A failed read can leave FCT_ID at -1 too, so the order is called missing only when no
        // error text came with it.
        if (header.FCT_ID == -1 && headerError.isEmpty()) {
            env_.log.write(
                QStringLiteral("order %1 does not exist; nothing printed").arg(FactorID));
            return;
        }
        env_.log.write(
            QStringLiteral("order %1: it has no receipt groups; nothing printed").arg(FactorID));
    }
    if (groupsRead)
        markPrinted(FactorID);
}

bool InvoicePrinting::IsBaseRecGroup(const QStringList& RecGroups) const {
    for (const QString& group : RecGroups) {
        // Stops at the first match, so ids after it are not parsed here. An empty list gives
        // false.
        if (StrictInteger(group, RecGroupName()) == env_.state.BasicRecGroup)
            return true;
    }
    return false;
}

// Compares months as text, which works because both dates must have two-digit months by then. A
// birth date of 1365/04/09 and a today of 1403/04/21 both yield "04" and match; year and day play
// no part.
bool InvoicePrinting::IsBirthMonth(const QString& CST_BirthDate, const QString& TodaySolar) {
    static const QRegularExpression date(QStringLiteral("^[0-9]{4}/[0-9]{2}/[0-9]{2}$"));
    QString padded = CST_BirthDate;
    PadSolarDate(CST_BirthDate, padded);
    // Both dates must fit the pattern before characters are cut out of them, or the two compared
    // pieces need not be months at all.
    if (!date.match(padded).hasMatch() || !date.match(TodaySolar).hasMatch())
        return false;
    // Characters 6 and 7: the month.
    return padded.mid(5, 2) == TodaySolar.mid(5, 2);
}

// The header, the lines and the printer are checked first, each with its own log line and message,
// and a failure there returns before any column list exists. After that the texts and columns are
// composed, the ticket goes to the first printer and, if set up, to the second.
bool InvoicePrinting::PrintCustomerInvoice(std::int32_t FactorID, std::int32_t RecGroupID,
                                           bool AsBaseReceipt, const QString& RecGroupName,
                                           bool MultiSlip, bool HideStatusMark,
                                           db::Command& LinesDataSet, std::int32_t UserID,
                                           const QString& PDA_Title) {
    // Counts as nothing failed: no ticket, no message. CustomerPrintSameAsButton turns such ids
    // away before it gets here.
    if (FactorID <= 0)
        return true;
    AppState& state = env_.state;
    TFactorDetails details;
    QString headerError;
    LoadFactorDetails(env_.dm, FactorID, details, &headerError);
    if (details.FCT_ID == -1) {
        env_.log.write(FactorHeaderProblem(FactorID, headerError));
        showBalloon(CannotPerformText());
        return false;
    }
    // Fills the dataset that the comment checks and the ticket below read. AsBaseReceipt does not
    // widen the selection: a promoted receipt still asks for the lines of its own group.
    if (!SelectFactorLinesForCustomer(FactorID, 0, RecGroupID, LinesDataSet)) {
        env_.log.write(QStringLiteral("order %1: the lines of receipt group %2 could not be read")
                           .arg(FactorID)
                           .arg(RecGroupID));
        showBalloon(CannotPerformText());
        return false;
    }

    // The waiter's own printer, else the cash box's.
    state.UsePDAPrintLine =
        db::settingToBool(env_.settings.ReadUserSetting(QStringLiteral("UsePDAPrintLine"), UserID),
                          false, env_.regional.decimalSeparator());
    // Both waiter settings are written into the shared state, so they stay there after the call as
    // the values of the last UserID printed for.
    state.PDAPrinterName = env_.settings.ReadUserSetting(QStringLiteral("PDAPrinterName"), UserID);
    QString printerName;
    std::int32_t printLineID = 0;
    if (state.UsePDAPrintLine && !Trim(state.PDAPrinterName).isEmpty()) {
        printerName = state.PDAPrinterName;
        // Parsed only when the waiter's printer is used, so a PDAPrintLineID that is no integer
        // cannot stop an invoice bound for the cash box.
        printLineID =
            StrictInteger(env_.settings.ReadUserSetting(QStringLiteral("PDAPrintLineID"), UserID),
                          QStringLiteral("print line PDAPrintLineID of user %1").arg(UserID));
    } else {
        if (state.CashBoxPriterName.isEmpty()) {
            env_.log.write(QStringLiteral("order %1: no cash-box printer is set "
                                          "(CashBoxPriterName)")
                               .arg(FactorID));
            showError(CashBoxNotSetText());
            return false;
        }
        printerName = state.CashBoxPriterName;
        printLineID = state.FactorPrintLineID;
    }
    const int index = env_.printers.PrinterIndexByName(printerName);
    // Has to be caught before the index is narrowed to std::uint8_t below, where -1 would turn
    // into printer 255.
    if (index < 0) {
        env_.log.write(QStringLiteral("order %1: invoice printer \"%2\" is not installed")
                           .arg(FactorID)
                           .arg(printerName));
        showError(CashBoxPrinterUnavailableText(printerName));
        return false;
    }

    const QString reportTitle = ComposeReportTitle(details, state, HideStatusMark);

    // Lives until the method ends, so the greeting is in the state for both prints and is taken
    // out again even when the amount-only branch raises.
    RapportOverride rapport(state);
    if (state.ShowHappyBirthDay && !details.CST_BirthDate.isEmpty() &&
        IsBirthMonth(details.CST_BirthDate, TodaySolarText(env_.clock)))
        rapport.set(BirthdayGreetingText());

    const bool hasComments = HasLineComments(LinesDataSet);
    // The list is created on first use and then stays in the state, where the kitchen tickets use
    // it as well.
    if (!state.LineComments)
        state.LineComments = std::make_unique<QStringList>();
    CollectLineComments(state.LineComments.get(), LinesDataSet);
    ColumnLists columns = InvoiceColumns(state, hasComments);

    QString sumText = ComposeSumText(details, state);
    // Decides most of what follows: totals, credit and sum texts, title, ticket name and whether
    // amount-only applies. With BasicRecGroup 1, groups 1 and 0 are whole, and group 5 is whole
    // only when promoted.
    const bool whole = RecGroupID == state.BasicRecGroup || RecGroupID == 0 || AsBaseReceipt;
    if (whole && MultiSlip)
        sumText += MultiSlipMark();
    // Receipts of single groups keep their lines even when FactorOnlyPrintAmount is on.
    const bool amountOnly = whole && state.FactorOnlyPrintAmount;

    PrintReportInputs in;
    // Declared outside the branch because in.DataSet holds a bare pointer to it, which must stay
    // valid through both prints.
    std::unique_ptr<db::Command> nothing;
    if (amountOnly) {
        // The column count stays that of the invoice's own columns; the lists go out empty.
        ReleaseColumnLists(state, columns.ColumnFields, columns.ColumnCaptions);
        QString error;
        nothing = OpenNothingDataSet(env_.dm, &error);
        // Raising ends the whole request, remaining copies included, where a false would let an
        // ungrouped request go on to its next copy.
        if (!nothing)
            throw PrintRequestError(
                QStringLiteral("order %1: SYS_Nothing could not be opened for the amount-only "
                               "invoice: %2")
                    .arg(FactorID)
                    .arg(error));
        in.DataSet = nothing.get();
        in.ColumnCount = columns.ColumnCount;
        in.PrinterIndex = static_cast<std::uint8_t>(index);
        in.ReportKind = ReportKind::AmountOnly;
        in.PrintLineID = printLineID;
        in.ShowLines = false;
        in.NumberText = ComposeNumberText(details, state);
        in.NoteText = ComposeTotalLine(details, state);
        in.FactorID = 0;
        in.FactorDetails = details;
        in.PDA_Title = PDA_Title;
    } else {
        in =
            OrderTicketInputs(details, state, LinesDataSet, columns, index, printLineID, PDA_Title);
        in.PaymentText = ComposePaymentText(details);
        // A plain group receipt gets the payment text but no totals, credit or sum.
        if (whole) {
            in.IsCustomerCopy = true;
            in.MultiSlip = MultiSlip;
            AddCustomerTotals(in, details, state);
            in.CreditText = ComposeCreditText(details, state);
            in.SumText = sumText;
        }
    }
    // A promoted receipt therefore loses its group's name and carries the invoice title instead.
    in.HeaderTitle = whole ? state.FactorTitle : RecGroupName;
    if (whole)
        in.ReportTitle = reportTitle;
    // The drawer opens after the request's last ticket on each printer: on the second cash-box
    // printer when both are one.
    const bool toSecond = state.FactorPrintLineID2 > 0 && state.PrintFishGroupInBaseFactor;
    // When both cash-box names lead to one printer, this ticket leaves the drawer shut and the
    // second one opens it. With two different printers, both tickets of the last receipt carry the
    // flag.
    in.OpensCashDrawer =
        lastReceipt_ &&
        !(toSecond && env_.printers.PrinterIndexByName(state.CashBoxPriterName2) == index);
    in.TicketName = QStringLiteral("%1_order-%2")
                        .arg(whole ? QStringLiteral("invoice") : QStringLiteral("receipt"))
                        .arg(FactorID);

    const QString receipt = amountOnly ? QStringLiteral("amount-only invoice")
                            : whole    ? QStringLiteral("invoice")
                                       : QStringLiteral("receipt of group %1").arg(RecGroupID);
    // A failure on the first printer does not keep the second from being tried, but one failure of
    // the two is enough to report the receipt as failed.
    bool result = true;
    if (!PrintReport(env_, in)) {
        // The amount-only invoice too: nothing came out, so the order must not be marked.
        env_.log.write(QStringLiteral("order %1: the %2 on \"%3\" was not printed")
                           .arg(FactorID)
                           .arg(receipt, printerName));
        showError(PrintFailedText());
        result = false;
    }

    if (state.FactorPrintLineID2 > 0 && state.PrintFishGroupInBaseFactor) {
        const int index2 = env_.printers.PrinterIndexByName(state.CashBoxPriterName2);
        if (index2 < 0) {
            env_.log.write(QStringLiteral("order %1: second cash-box printer \"%2\" is not "
                                          "installed")
                               .arg(FactorID)
                               .arg(state.CashBoxPriterName2));
            showError(CashBoxPrinterUnavailableText(state.CashBoxPriterName2));
            result = false;
        } else {
            // The copy points to the same DataSet as the first ticket, so that must stay open
            // until this print is done too.
            PrintReportInputs second = in;
            second.PrinterIndex = static_cast<std::uint8_t>(index2);
            second.OpensCashDrawer = lastReceipt_;
            second.PrintLineID = state.FactorPrintLineID2;
            if (!PrintReport(env_, second)) {
                env_.log.write(QStringLiteral("order %1: the %2 on the second cash-box printer "
                                              "\"%3\" was not printed")
                                   .arg(FactorID)
                                   .arg(receipt, state.CashBoxPriterName2));
                showError(PrintFailedText());
                result = false;
            }
        }
    }

    if (nothing)
        nothing->close();
    // The early returns stand before InvoiceColumns and have no lists to release. A return added
    // after it would have to release them itself.
    ReleaseColumnLists(state, columns.ColumnFields, columns.ColumnCaptions);
    return result;
}

} // namespace kestrel::print
