/*
 * Sends one ticket at a time through a printer object made for that ticket alone, while the
 * session outlives it and carries what later tickets and the accessors read. The index overload
 * only checks its range, then hands over to the entry overload, where the printing happens.
 */
#include "printer/PrinterOutput.h"

#include "platform/PrintSpooler.h"
#include "printer/MakePrinter.h"

namespace kestrel::print {

PrinterOutput::PrinterOutput(const Clock& clock, platform::PrintSpooler* spooler)
    : session_(clock, spooler ? *spooler : platform::PrintSpooler::system()) {}

PrinterOutput::~PrinterOutput() {
    settle();
}

bool PrinterOutput::print(const platform::PrinterSnapshot& printers, int index,
                          report::Report& report, QString* error) {
    if (index < 0 || index >= printers.entries.size()) {
        // The other overload does this reset, but this path never reaches it; without it the
        // accessors would still describe the previous ticket.
        session_.resetLast();
        lastFailureAtPrinter_ = false;
        if (error) {
            *error = QStringLiteral("No installed printer has index %1; there are %2.")
                         .arg(index)
                         .arg(printers.entries.size());
            if (!printers.cupsError.isEmpty())
                *error += QLatin1Char(' ') + printers.cupsError;
        }
        return false;
    }
    return print(printers.entries[index], report, error);
}

bool PrinterOutput::print(const platform::InstalledPrinter& entry, report::Report& report,
                          QString* error) {
    session_.resetLast();
    const std::unique_ptr<Printer> printer = MakePrinter(entry, &session_.spooler);
    QString reason;
    const Printer::Outcome outcome = printer->print(report, session_, &reason);
    // Overwritten on each print, so it describes the latest one.
    lastFailureAtPrinter_ = outcome == Printer::Outcome::FailedAtPrinter;
    const bool ok = outcome == Printer::Outcome::CameOut;
    // Success empties the caller's string, clearing an older reason.
    if (error)
        *error = ok ? QString() : QStringLiteral("Printer \"%1\": %2").arg(entry.name, reason);
    return ok;
}

} // namespace kestrel::print
