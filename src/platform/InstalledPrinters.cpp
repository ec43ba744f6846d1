#include "platform/InstalledPrinters.h"

#include "platform/linux/CupsClient.h"

namespace kestrel::platform {

InstalledPrinters::InstalledPrinters(QList<FilePrinter> filePrinters)
    : filePrinters_(std::move(filePrinters)) {}

QList<InstalledPrinter> InstalledPrinters::list(QString* cupsError) const {
    QList<InstalledPrinter> printers;
    for (const QString& name : cups::destinationNames(cupsError))
        printers.append({name, InstalledPrinter::Kind::Cups, FilePrinter::Format::Pdf, {}, {}});
    for (const FilePrinter& file : filePrinters_) {
        const bool receipt = file.format == FilePrinter::Format::EscPos;
        printers.append({file.name,
                         receipt ? InstalledPrinter::Kind::Receipt : InstalledPrinter::Kind::File,
                         file.format, file.directory, file.receipt});
    }
    return printers;
}

PrinterSnapshot InstalledPrinters::snapshot() const {
    PrinterSnapshot result;
    result.entries = list(&result.cupsError);
    return result;
}

QStringList InstalledPrinters::names() const {
    QStringList result;
    for (const InstalledPrinter& printer : list())
        result.append(printer.name);
    return result;
}

int InstalledPrinters::indexOf(const QString& name) const {
    return snapshot().indexOf(name);
}

} // namespace kestrel::platform
