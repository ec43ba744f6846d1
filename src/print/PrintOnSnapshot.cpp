/*
 * Binds an output and a snapshot by reference into a callable that forwards each print and its
 * error text.
 */
#include "print/PrintOnSnapshot.h"

#include "printer/PrinterOutput.h"

namespace kestrel::print {

ReportPrintStep PrintOnSnapshot(PrinterOutput& output, const platform::PrinterSnapshot& snapshot) {
    return [&output, &snapshot](report::Report& report, int PrinterIndex, QString* error) {
        return output.print(snapshot, PrinterIndex, report, error);
    };
}

} // namespace kestrel::print
