#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl preview --sample KIND [--paper N] --out FILE.pdf|FILE.png": lays a built-in
// report (kitchen, invoice, message or amount) out exactly as the agent prints it and writes
// it to a PDF, or a 203-dpi PNG, without a printer or a database.
int PreviewCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
