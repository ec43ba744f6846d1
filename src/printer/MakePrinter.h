#pragma once

#include "platform/InstalledPrinter.h"
#include "printer/Printer.h"

#include <memory>

namespace kestrel::platform {
class PrintSpooler;
}

namespace kestrel::print {

// The printer for an entry of the installed-printer list: the one place that switches on its
// kind. spooler: the system's by default.
std::unique_ptr<Printer> MakePrinter(const platform::InstalledPrinter& entry,
                                     platform::PrintSpooler* spooler = nullptr);

} // namespace kestrel::print
