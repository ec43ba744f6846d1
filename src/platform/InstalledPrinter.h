#pragma once

#include "common/ReceiptPrinter.h"

#include <QString>

namespace kestrel::platform {

// One printer as installed: a queue of the print spooler, or one named in agent.ini's
// [Printers]: a file printer that writes each job to a PDF or PNG file in its folder
// (Name=pdf:folder, Name=png:folder; folders relative to the data folder), or an ESC/POS
// receipt printer reached without a driver (Name=escpos:..., see ReceiptPrinter). The one
// record of a printer; print::MakePrinter makes the printer that prints on it.
struct InstalledPrinter final {
    enum class Kind { Cups, File, Receipt };
    enum class Format { Pdf, Png };

    QString name;
    Kind kind = Kind::Cups;
    // File printers only: what each job is written as, and where (absolute).
    Format format = Format::Pdf;
    QString directory;
    // Receipt printers only.
    ReceiptPrinter receipt;

    static InstalledPrinter file(const QString& name, Format format, const QString& directory) {
        return {name, Kind::File, format, directory, {}};
    }
    static InstalledPrinter receiptAt(const QString& name, const ReceiptPrinter& receipt) {
        return {name, Kind::Receipt, Format::Pdf, {}, receipt};
    }
};

} // namespace kestrel::platform
