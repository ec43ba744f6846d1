#pragma once

#include "layout/PrintReportInputs.h"

#include <cstdint>

namespace kestrel {

struct AppState;

namespace db {
class Command;
}

namespace print {

struct ColumnLists;

// The inputs of a ticket that prints an order with its line table, as the kitchen ticket, the
// kitchen's copy in invoice layout and the customer's invoice share them: the lines in their
// columns on the printer of that index through that print line, and the order's head (type,
// number, customer, label, code, date and time, id, device title). Each ticket then adds its
// own heading, title, note and name.
PrintReportInputs OrderTicketInputs(const TFactorDetails& details, const AppState& state,
                                    db::Command& Lines, const ColumnLists& columns,
                                    int PrinterIndex, std::int32_t PrintLineID,
                                    const QString& PDA_Title);

// What a customer's copy prints under its lines: address, transfer and service costs, discount,
// tax, toll and the sum.
void AddCustomerTotals(PrintReportInputs& in, const TFactorDetails& details, const AppState& state);

} // namespace print
} // namespace kestrel
