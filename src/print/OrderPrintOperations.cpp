/*
 * Readies the shared environment for one print request and passes the request on to the kitchen or
 * the invoice printing. Both entry points run the same steps first: a new printer snapshot, a new
 * report request, and the repeat flag.
 */
#include "print/OrderPrintOperations.h"

#include "layout/ReportPrinter.h"
#include "printer/RequestPrinters.h"

namespace kestrel::print {

OrderPrintOperations::OrderPrintOperations(PrintEnvironment& env)
    : env_(env), kitchen_(env), invoice_(env) {}

void OrderPrintOperations::KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                                    const QString& PDA_Title, bool IsChangedTable,
                                                    const QString& Description) {
    env_.printers.TakeSnapshot();
    env_.reports.BeginRequest();
    // PrintReport reads the flag from the environment, not from this object, so it is copied for
    // each request; an earlier request's value would otherwise stay in force.
    env_.Repeat = Repeat;
    kitchen_.KitchenPrintSameAsButton(FactorID, FactorStyle, PDA_Title, IsChangedTable,
                                      Description);
}

void OrderPrintOperations::CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                                     const QString& PDA_Title) {
    env_.printers.TakeSnapshot();
    env_.reports.BeginRequest();
    env_.Repeat = Repeat;
    invoice_.CustomerPrintSameAsButton(FactorID, UserID, PDA_Title);
}

} // namespace kestrel::print
