#pragma once

#include <QString>

namespace kestrel {

// A printer that writes each job to a file instead of paper, named in agent.ini's [Printers]
// section as  Name=pdf:folder  or  Name=png:folder  (folders relative to the data folder).
struct FilePrinter {
    enum class Format { Pdf, Png };
    QString name;
    Format format = Format::Pdf;
    QString directory; // absolute
};

} // namespace kestrel
