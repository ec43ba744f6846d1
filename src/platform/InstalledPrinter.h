#pragma once

#include "common/FilePrinter.h"

#include <QString>

namespace kestrel::platform {

// One entry of the installed-printer list: a CUPS destination, or a file printer of agent.ini
// that writes each job to a PDF or PNG file in its folder.
struct InstalledPrinter final {
    enum class Kind { Cups, File };

    QString name;
    Kind kind = Kind::Cups;
    // File printers only.
    FilePrinter::Format format = FilePrinter::Format::Pdf;
    QString directory;
};

} // namespace kestrel::platform
