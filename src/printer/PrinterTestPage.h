#pragma once

#include "platform/InstalledPrinter.h"

#include <memory>

namespace kestrel {
class Clock;
}

namespace kestrel::report {
class Report;
}

namespace kestrel::print {

// A page to try a printer with: its name and address, its width in dots, a millimetre ruler
// across the printable width, the Persian alphabet and digits in the tickets' faces, and a
// barcode. On a receipt printer it is laid out at the printer's own width; elsewhere on an
// 80 mm roll.
std::unique_ptr<report::Report> MakePrinterTestPage(const platform::InstalledPrinter& printer,
                                                    const Clock& clock);

} // namespace kestrel::print
