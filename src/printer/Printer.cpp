/*
 * Gives printers without their own preview a default one: the report is printed through output to
 * a file entry made under the same name.
 */
#include "printer/Printer.h"

#include "printer/PrinterOutput.h"

namespace kestrel::print {

bool Printer::preview(report::Report& report, const QString& folder,
                      platform::InstalledPrinter::Format format, PrinterOutput& output,
                      QStringList* files, QString* error) {
    if (!output.print(platform::InstalledPrinter::file(name(), format, folder), report, error))
        return false;
    *files = output.lastFiles();
    return true;
}

} // namespace kestrel::print
