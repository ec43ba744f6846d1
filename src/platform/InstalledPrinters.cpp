/*
 * Builds the printer list anew on each request, spooler queues first and configured printers after
 * them; a snapshot is that list with its error, and a name is looked up in one.
 */
#include "platform/InstalledPrinters.h"

#include "platform/PrintSpooler.h"

namespace kestrel::platform {

InstalledPrinters::InstalledPrinters(QList<InstalledPrinter> configured, PrintSpooler* spooler)
    : configured_(std::move(configured)), spooler_(spooler ? spooler : &PrintSpooler::system()) {}

QList<InstalledPrinter> InstalledPrinters::list(QString* cupsError) const {
    QList<InstalledPrinter> printers;
    for (const QString& name : spooler_->queueNames(cupsError))
        printers.append(
            {name, InstalledPrinter::Kind::Cups, InstalledPrinter::Format::Pdf, {}, {}});
    // Appended even when the spooler failed; after two queues the first configured printer has
    // index 2.
    printers.append(configured_);
    return printers;
}

PrinterSnapshot InstalledPrinters::snapshot() const {
    PrinterSnapshot result;
    result.entries = list(&result.cupsError);
    return result;
}

int InstalledPrinters::indexOf(const QString& name) const {
    return snapshot().indexOf(name);
}

} // namespace kestrel::platform
