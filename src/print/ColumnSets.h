#pragma once

#include <QStringList>

#include <cstdint>

namespace kestrel {

struct AppState;

namespace print {

// The data field names and captions of a report's line table, position i describing column
// i, whose weight and alignment go to entry i of the shared ColumnWeights and ColumnAlign.
struct ColumnLists {
    QStringList ColumnFields;
    QStringList ColumnCaptions;
    // How many of the entries the report lays out.
    std::uint8_t ColumnCount = 0;
};

// Item, count, the status when some line changed, and the comment last with weight 0; the
// comment is laid out only when some line changed or has a comment.
ColumnLists KitchenTicketColumns(AppState& state, bool HasChangedLines, bool HasLineComments);

// Item, count, then price, tax and toll as the settings say, the total, and the comment when
// a line has one and comment rows are printed on invoices.
ColumnLists InvoiceColumns(AppState& state, bool HasLineComments);

// The kitchen copy in invoice layout: item, count, price when shown, total.
ColumnLists KitchenAsInvoiceColumns(AppState& state);

} // namespace print
} // namespace kestrel
