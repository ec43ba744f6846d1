/*
 * Stepping through the rows or reading a text first beats the watchdog, then forwards to the
 * wrapped source.
 */
#include "layout/PrintableRows.h"

#include "layout/TicketTexts.h"

namespace kestrel::print {

void PrintableRows::first() {
    texts_.beat();
    rows_.first();
}

void PrintableRows::next() {
    texts_.beat();
    rows_.next();
}

QString PrintableRows::fieldText(const QString& name) const {
    texts_.beat();
    return texts_.fit(rows_.fieldText(name), name);
}

} // namespace kestrel::print
