#pragma once

#include "layout/LayoutContext.h"

namespace kestrel::platform {
struct PrinterSnapshot;
}

namespace kestrel::print {

class PrinterOutput;

// The print step of the report builder on real printers: prints on entry PrinterIndex of the
// snapshot through output. The snapshot is read at each print, so the caller may refresh it
// once per job. Both must outlive the step.
ReportPrintStep PrintOnSnapshot(PrinterOutput& output, const platform::PrinterSnapshot& snapshot);

} // namespace kestrel::print
