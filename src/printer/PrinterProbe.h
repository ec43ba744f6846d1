#pragma once

#include "printer/PrinterState.h"

#include <QString>

namespace kestrel::platform {
struct InstalledPrinter;
}

namespace kestrel::print {

class ReceiptStatusMemory;

// A file printer's folder needs at least this much room for a ticket (a receipt PNG is about
// 200 KB, an A4 invoice a few hundred).
inline constexpr qint64 kTicketRoomBytes = 2 * 1024 * 1024;

// Asks one installed printer how it is now, the way its tickets reach it: a CUPS queue its
// state and reasons, a receipt printer DLE EOT 1-4 (or, through CUPS, its queue), a file
// printer whether its folder is there, writable and has room. Blocking, bounded by the
// printer's own timeout.
// memory, when given: a receipt printer known to answer status is in fault when it does not,
// and what it answers is learnt.
PrinterState ProbePrinter(const platform::InstalledPrinter& printer,
                          ReceiptStatusMemory* memory = nullptr);

// A file printer's folder: writable, with room; a missing one, whether it can be made there (its
// first ticket makes it). Creates nothing.
PrinterState ProbeTicketFolder(const QString& printerName, const QString& directory);

} // namespace kestrel::print
