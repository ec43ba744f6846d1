/*
 * Prints an order's tickets on the printers of its kitchens. The entry method resolves the
 * printers and the copies for each, then sends every copy down one of three paths: a message
 * ticket, a copy in the invoice layout or a kitchen ticket with that kitchen's own lines. Each
 * path fills a PrintReportInputs and hands it to PrintReport. The two paths that print order lines
 * refill the caller's LinesDataSet and report success, which decides whether the request goes on;
 * the message path returns nothing, so the loop carries on after it. SendMessage takes the order's
 * id from messageOrderID_, which must be set beforehand.
 */
#include "print/KitchenPrinting.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "db/Command.h"
#include "layout/ReportPrinter.h"
#include "order/FactorHeader.h"
#include "order/FactorLines.h"
#include "order/FactorTexts.h"
#include "order/NothingDataSet.h"
#include "print/ColumnSets.h"
#include "print/OrderTicketInputs.h"
#include "print/PrintTexts.h"
#include "print/RequestValues.h"
#include "printer/PrinterWaits.h"
#include "printer/RequestPrinters.h"

#include <memory>

namespace kestrel::print {

namespace {

QString PrintLineIdName() {
    return QStringLiteral("print line id");
}

} // namespace

void KitchenPrinting::showError(const QString& text) {
    env_.op.ShowMsg(text, MsgKind::Error, MsgButtons::Ok, MsgLayout::CentredRightToLeft);
}

void KitchenPrinting::showBalloon(const QString& text) {
    env_.op.ShowBalloonMsg(env_.BalloonPoint.x(), env_.BalloonPoint.y(), text, BalloonKind::Error);
}

// FactorStyle serves to find the printers, and Description is printed only when IsChangedTable is
// set. PrintKitchenTicket and PrintKitchenAsInvoice read the order again for each copy.
void KitchenPrinting::KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                               const QString& PDA_Title, bool IsChangedTable,
                                               const QString& Description) {
    if (FactorID <= 0) {
        env_.log.write(QStringLiteral("order %1 is no order id (ids start at 1); nothing printed")
                           .arg(FactorID));
        return;
    }
    // Set before the loop because SendMessage has no order parameter and names its ticket after
    // this id.
    messageOrderID_ = FactorID;
    // Three parallel lists: entry i of each describes the same print line, and the loop below
    // reads them with one index.
    QStringList PrintLineIDs;
    QStringList PrinterNames;
    QStringList PrintLineNames;
    // The request's own style: the printers then agree with the lines each one is given when
    // lines are routed by the order's style.
    if (!GetFactorPrinters(env_.dm, env_.state, FactorID, PrintLineIDs, PrinterNames,
                           PrintLineNames, FactorStyle))
        env_.log.write(QStringLiteral("order %1: the kitchen printers could not be read "
                                      "(FCI_GetPrinters); serving the %2 read before the failure")
                           .arg(FactorID)
                           .arg(PrintLineIDs.size()));
    if (PrintLineIDs.isEmpty()) {
        // No printers at all most often means no such order.
        TFactorDetails header;
        QString headerError;
        LoadFactorDetails(env_.dm, FactorID, header, &headerError);
        // An FCT_ID of -1 with an error text means that the read failed, which says nothing about
        // whether the order exists.
        if (header.FCT_ID == -1 && headerError.isEmpty())
            env_.log.write(
                QStringLiteral("order %1 does not exist; nothing printed").arg(FactorID));
        else
            env_.log.write(QStringLiteral("order %1: no kitchen printer has lines of it; nothing "
                                          "printed")
                               .arg(FactorID));
        return;
    }
    // Composed once from all the print line names, since every kitchen ticket of the request
    // carries the same text.
    const QString KitchensText =
        ComposeKitchensText(PrintLineNames, env_.state.PrintKitchenLinesHaveCommodity);

    // A copy of its own, as Description is const and the text may have to be cut.
    QString message = Description;
    // The limit matters for message tickets alone; the other two paths do not print this text.
    if (IsChangedTable && message.size() > MaxMessageChars) {
        qsizetype cut = MaxMessageChars;
        // A character beyond the 16-bit range takes two places in a QString. If its first half
        // sits at index 1999 and the second at 2000, a cut at 2000 would leave half a character at
        // the end, so the cut moves to 1999 and the pair goes as a whole.
        if (message.at(cut - 1).isHighSurrogate())
            --cut;
        env_.log.write(QStringLiteral("order %1: the message has %2 characters; its tickets print "
                                      "the first %3")
                           .arg(FactorID)
                           .arg(message.size())
                           .arg(cut));
        // Comes after the log line, which reports the length before the cut.
        message.truncate(cut);
    }

    for (qsizetype i = 0; i < PrintLineIDs.size(); ++i) {
        int copies = 0;
        // The count comes either from the print line, where zero or less becomes 1, or from
        // NumberOfPrintKitchen, one number for all printers. Both go through BoundedCopies.
        if (env_.state.UsePrintLineCountForKitchenPrint) {
            copies = GetPrintLineCount(env_.dm, StrictInteger(PrintLineIDs[i], PrintLineIdName()));
            if (copies <= 0)
                copies = 1;
        } else {
            copies = env_.state.NumberOfPrintKitchen;
        }
        copies = BoundedCopies(
            env_, copies,
            QStringLiteral("order %1: the ticket for \"%2\"").arg(FactorID).arg(PrintLineNames[i]));
        for (int copy = 0; copy < copies; ++copy) {
            // Ids are parsed as their printer's turn comes, so one that is no integer raises after
            // the tickets of the printers before it have gone out.
            const std::int32_t PrintLineID = StrictInteger(PrintLineIDs[i], PrintLineIdName());
            // A missing printer is passed on as a negative index and handled inside SendMessage,
            // so that one kitchen's trouble leaves the others their message.
            if (IsChangedTable) {
                SendMessage(message, env_.printers.PrinterIndexByName(PrinterNames[i]), PrintLineID,
                            PrintLineNames[i]);
                continue;
            }
            // The invoice layout gets no print line name or kitchens text, as its title is the
            // invoice's own.
            const bool printed =
                env_.state.KitchenSameAsCustomer
                    ? PrintKitchenAsInvoice(PrinterNames[i], PrintLineID, FactorID, PDA_Title,
                                            env_.LinesDataSet)
                    : PrintKitchenTicket(FactorID, PrintLineID, PDA_Title, PrinterNames[i],
                                         PrintLineNames[i], KitchensText, env_.LinesDataSet);
            // Leaves both loops: further copies for this printer and all printers after it are
            // skipped, while tickets printed before stay as they are.
            if (!printed) {
                env_.log.write(QStringLiteral("order %1: kitchen ticket for \"%2\" failed; the "
                                              "request ends here")
                                   .arg(FactorID)
                                   .arg(PrintLineNames[i]));
                return;
            }
            // Only for a ticket that left now: not one printed before, held or previewed.
            if (env_.TellSentToKitchen && env_.LastTicketSent)
                env_.op.ShowTrayMsg(SentToKitchenText(FactorID), TrayKind::Message);
        }
    }
}

// Checks header, lines and printer in that order and returns before the columns are built if one
// of them fails. KitchensText ends up in the ticket's note, PrintLineName in its header.
bool KitchenPrinting::PrintKitchenTicket(std::int32_t FactorID, std::int32_t PrintLineID,
                                         const QString& PDA_Title, const QString& PrinterName,
                                         const QString& PrintLineName, const QString& KitchensText,
                                         db::Command& LinesDataSet) {
    AppState& state = env_.state;
    TFactorDetails details;
    QString headerError;
    LoadFactorDetails(env_.dm, FactorID, details, &headerError);
    if (details.FCT_ID == -1) {
        env_.log.write(FactorHeaderProblem(FactorID, headerError));
        showBalloon(CannotPerformText());
        return false;
    }
    // The style comes from the header just read, so the header has to be loaded first. PrintLineID
    // narrows the selection to this kitchen.
    if (!SelectFactorLines(state, FactorID, PrintLineID, 0, details.FCT_Style, LinesDataSet)) {
        env_.log.write(QStringLiteral("order %1: the lines of print line %2 could not be read")
                           .arg(FactorID)
                           .arg(PrintLineID));
        showBalloon(CannotPerformText());
        return false;
    }
    const int index = env_.printers.PrinterIndexByName(PrinterName);
    // Must be refused here, because a negative index would not survive as one if it were narrowed
    // to the std::uint8_t that PrintReportInputs holds: -1 becomes 255.
    if (index < 0) {
        env_.log.write(QStringLiteral("order %1: kitchen printer \"%2\" is not installed")
                           .arg(FactorID)
                           .arg(PrinterName));
        showError(KitchenPrinterUnavailableText(PrinterName));
        return false;
    }

    // One flag feeds both KitchenTicketColumns and HasStatusColumn, and the two must agree:
    // LayoutLineTable finds the status column by position and would otherwise give the
    // white-on-black look to an ordinary column.
    const bool changed = HasChangedLines(LinesDataSet);
    const bool comments = HasLineComments(LinesDataSet);
    if (!state.LineComments)
        state.LineComments = std::make_unique<QStringList>();
    CollectLineComments(state.LineComments.get(), LinesDataSet);
    ColumnLists columns = KitchenTicketColumns(state, changed, comments);

    PrintReportInputs in =
        OrderTicketInputs(details, state, LinesDataSet, columns, index, PrintLineID, PDA_Title);
    // Makes LayoutLineTable print comment rows whatever the customer setting says, and gives the
    // detail rows more height.
    in.IsKitchen = true;
    in.HeaderTitle = PrintLineName;
    in.ReportTitle = ComposeKitchenStatusMark(details);
    in.NoteText = ComposeOrderNote(details.FCT_Comment, details.CST_Description, KitchensText);
    in.HasStatusColumn = changed;
    in.TicketName = QStringLiteral("kitchen_order-%1").arg(FactorID);

    bool result = true;
    if (!PrintReport(env_, in)) {
        env_.log.write(QStringLiteral("order %1: the kitchen ticket for \"%2\" was not printed")
                           .arg(FactorID)
                           .arg(PrinterName));
        showError(PrintFailedText());
        result = false;
    }
    // Reached after a failed print as well, so the lists are released either way.
    ReleaseColumnLists(state, columns.ColumnFields, columns.ColumnCaptions);
    return result;
}

// PrinterID and PrinterName take the id and name of the print line, as the caller passes them; the
// name serves as the ticket's title and in the log lines. Failures are shown and logged here, and
// the caller is not told of them.
void KitchenPrinting::SendMessage(const QString& Msg, std::int32_t PrinterIndex,
                                  std::int32_t PrinterID, const QString& PrinterName) {
    // Left at its defaults: a message ticket carries no order header, and fields and captions
    // below stay empty for the same reason.
    const TFactorDetails details;
    QStringList fields;
    QStringList captions;
    QString error;
    const std::unique_ptr<db::Command> nothing = OpenNothingDataSet(env_.dm, &error);
    if (!nothing) {
        // This ticket's failure alone: the other kitchens still get the message.
        env_.log.write(QStringLiteral("message ticket for \"%1\": SYS_Nothing could not be "
                                      "opened: %2")
                           .arg(PrinterName, error));
        showError(PrintFailedText());
        return;
    }

    if (PrinterIndex < 0) {
        env_.log.write(QStringLiteral("message ticket for \"%1\": its printer is not installed")
                           .arg(PrinterName));
        showError(CurrentPrinterUnavailableText());
    } else {
        PrintReportInputs in;
        in.DataSet = nothing.get();
        // The count is 0 because fields is empty. LayoutLineTable refuses such a count, and the
        // ticket goes out with ShowLines off.
        in.ColumnCount = static_cast<std::uint8_t>(fields.size());
        in.PrinterIndex = static_cast<std::uint8_t>(PrinterIndex);
        in.ReportKind = ReportKind::Message;
        in.PrintLineID = PrinterID;
        in.ColumnFields = fields;
        in.ColumnCaptions = captions;
        in.IsKitchen = false;
        in.IsCustomerCopy = false;
        in.MultiSlip = false;
        in.ShowLines = false;
        in.HeaderTitle = SendMessageTitle();
        in.ReportTitle = PrinterName;
        in.NoteText = Msg;
        in.FactorID = 0;
        in.HasStatusColumn = false;
        in.FactorDetails = details;
        // For order 57 this gives message_order-57, the same for each kitchen and copy. Without a
        // preceding KitchenPrintSameAsButton the number is 0.
        in.TicketName = QStringLiteral("message_order-%1").arg(messageOrderID_);
        if (!PrintReport(env_, in)) {
            env_.log.write(
                QStringLiteral("message ticket for \"%1\" was not printed").arg(PrinterName));
            showError(PrintFailedText());
        }
    }
    // Closed after the print, as in.DataSet points to it without owning it.
    nothing->close();
    ReleaseColumnLists(env_.state, fields, captions);
}

// Builds much the same ticket as a whole customer invoice, but without the birthday greeting, the
// amount-only form, the credit and sum texts or a second printer. The order is not marked printed
// from here.
bool KitchenPrinting::PrintKitchenAsInvoice(const QString& PrinterName, std::int32_t PrintLineID,
                                            std::int32_t FactorID, const QString& PDA_Title,
                                            db::Command& LinesDataSet) {
    AppState& state = env_.state;
    TFactorDetails details;
    QString headerError;
    LoadFactorDetails(env_.dm, FactorID, details, &headerError);
    if (details.FCT_ID == -1) {
        env_.log.write(FactorHeaderProblem(FactorID, headerError));
        showBalloon(CannotPerformText());
        return false;
    }
    // No receipt group is given, so each kitchen gets the whole order and not just its own lines.
    // PrintLineID goes to the ticket inputs alone.
    if (!SelectFactorLinesForCustomer(FactorID, 0, 0, LinesDataSet)) {
        env_.log.write(QStringLiteral("order %1: its lines could not be read").arg(FactorID));
        showBalloon(CannotPerformText());
        return false;
    }
    if (state.CashBoxPriterName.isEmpty()) {
        env_.log.write(QStringLiteral("order %1: no cash-box printer is set (CashBoxPriterName)")
                           .arg(FactorID));
        showError(CashBoxNotSetText());
        return false;
    }
    const int index = env_.printers.PrinterIndexByName(PrinterName);
    if (index < 0) {
        env_.log.write(QStringLiteral("order %1: kitchen printer \"%2\" is not installed")
                           .arg(FactorID)
                           .arg(PrinterName));
        showError(KitchenPrinterUnavailableText(PrinterName));
        return false;
    }

    // These columns hold no comment entry; when customer comment rows are on, LayoutLineTable
    // binds them to the rows' own comment column.
    ColumnLists columns = KitchenAsInvoiceColumns(state);
    if (!state.LineComments)
        state.LineComments = std::make_unique<QStringList>();
    CollectLineComments(state.LineComments.get(), LinesDataSet);

    PrintReportInputs in =
        OrderTicketInputs(details, state, LinesDataSet, columns, index, PrintLineID, PDA_Title);
    in.IsCustomerCopy = true;
    in.HeaderTitle = state.FactorTitle;
    in.ReportTitle = ComposeReportTitle(details, state);
    // Totals and payment text are added as on a whole invoice, so the kitchen's copy shows amounts
    // too.
    AddCustomerTotals(in, details, state);
    in.PaymentText = ComposePaymentText(details);
    // The same name as an ordinary kitchen ticket of this order, so the name does not tell the two
    // layouts apart.
    in.TicketName = QStringLiteral("kitchen_order-%1").arg(FactorID);

    bool result = true;
    if (!PrintReport(env_, in)) {
        env_.log.write(
            QStringLiteral(
                "order %1: the kitchen copy in invoice layout for \"%2\" was not printed")
                .arg(FactorID)
                .arg(PrinterName));
        showError(PrintFailedText());
        result = false;
    }
    ReleaseColumnLists(state, columns.ColumnFields, columns.ColumnCaptions);
    return result;
}

} // namespace kestrel::print
