#pragma once

#include "common/FilePrinter.h"

#include <QString>

namespace kestrel::platform {

// One entry of the installed-printer list: a CUPS destination, a file printer of agent.ini
// that writes each job to a PDF or PNG file in its folder, or an ESC/POS receipt printer of
// agent.ini.
struct InstalledPrinter final {
    enum class Kind { Cups, File, Receipt };

    QString name;
    Kind kind = Kind::Cups;
    // File printers only.
    FilePrinter::Format format = FilePrinter::Format::Pdf;
    QString directory;
    // Receipt printers only.
    ReceiptPrinter receipt;
};

} // namespace kestrel::platform
