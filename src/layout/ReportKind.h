#pragma once

#include <cstdint>

namespace kestrel {

// What a report prints; the values are those the print operations have always used.
enum class ReportKind : std::uint8_t {
    // An order with its line table: kitchen tickets, invoices and receipts.
    Order = 1,
    // A waiter's message to a kitchen: a heading and the text, no lines.
    Message = 9,
    // An invoice that prints its total alone, without lines.
    AmountOnly = 10,
};

} // namespace kestrel
