#pragma once

#include "common/ReceiptPrinter.h"

#include <QString>

namespace kestrel {

// A printer named in agent.ini's [Printers] section: one that writes each job to a file
// instead of paper (Name=pdf:folder, Name=png:folder; folders relative to the data folder), or
// an ESC/POS receipt printer reached without a driver (Name=escpos:..., see ReceiptPrinter).
struct FilePrinter {
    enum class Format { Pdf, Png, EscPos };
    QString name;
    Format format = Format::Pdf;
    QString directory;      // absolute; file printers only
    ReceiptPrinter receipt; // EscPos only
};

} // namespace kestrel
