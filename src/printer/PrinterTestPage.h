#pragma once

#include "printer/Printer.h"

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
// barcode, laid out at the printer's own width and resolution (an 80 mm roll at 203 dpi for
// all but a receipt printer).
std::unique_ptr<report::Report> MakePrinterTestPage(const Printer::Description& printer,
                                                    const Clock& clock);

} // namespace kestrel::print
