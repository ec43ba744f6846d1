/*
 * Fills the inputs of an order ticket in two stages. The first sets the line data set, columns,
 * printer and order head; the second adds the address and the money texts to inputs that already
 * exist.
 */
#include "print/OrderTicketInputs.h"

#include "common/AppState.h"
#include "order/FactorTexts.h"
#include "print/ColumnSets.h"

namespace kestrel::print {

PrintReportInputs OrderTicketInputs(const TFactorDetails& details, const AppState& state,
                                    db::Command& Lines, const ColumnLists& columns,
                                    int PrinterIndex, std::int32_t PrintLineID,
                                    const QString& PDA_Title) {
    PrintReportInputs in;
    // Just the address is stored, so the command must stay alive until the report has been
    // printed.
    in.DataSet = &Lines;
    in.ColumnCount = columns.ColumnCount;
    // The index has to lie in 0 to 255: the cast keeps the low eight bits, so 256 would select
    // printer 0.
    in.PrinterIndex = static_cast<std::uint8_t>(PrinterIndex);
    in.ReportKind = ReportKind::Order;
    in.PrintLineID = PrintLineID;
    in.ColumnFields = columns.ColumnFields;
    in.ColumnCaptions = columns.ColumnCaptions;
    // Neither a kitchen ticket nor a customer copy yet; a caller that needs one of these flags
    // sets it after this call.
    in.IsKitchen = false;
    in.IsCustomerCopy = false;
    in.MultiSlip = false;
    in.ShowLines = true;
    in.OrderTypeText = ComposeOrderTypeText(details, state);
    in.NumberText = ComposeNumberText(details, state);
    in.CustomerText = ComposeCustomerLine(details);
    in.OrderLabel = ComposeOrderLabel();
    in.CustomerCode = details.CST_Code;
    in.DateText = details.FCT_Date;
    in.TimeText = details.FCT_Time;
    in.FactorID = details.FCT_ID;
    in.HasStatusColumn = false;
    in.FactorDetails = details;
    in.PDA_Title = PDA_Title;
    return in;
}

void AddCustomerTotals(PrintReportInputs& in, const TFactorDetails& details,
                       const AppState& state) {
    in.AddressText = ComposeAddressLine(details, state);
    in.TransferCostText = ComposeTransferCostText(details, state);
    in.ServiceCostText = ComposeServiceCostText(details, state);
    in.DiscountText = ComposeDiscountText(details, state);
    in.TaxText = ComposeTaxText(details, state);
    in.TollText = ComposeTollText(details, state);
    in.SumText = ComposeSumText(details, state);
}

} // namespace kestrel::print
