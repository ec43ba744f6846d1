#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl preview --sample KIND [--paper N] --out FILE.pdf|FILE.png": lays a built-in
// report (kitchen, invoice, message or amount) out exactly as the agent prints it and writes
// it to a PDF, or a 203-dpi PNG, without a printer or a database.
int PreviewCommand(Kestrelctl& ctl, const QStringList& args);

// What is wrong with the --out of a preview, or an empty text: it must end in .pdf or .png
// (else wrongCommandLine is set), and its folder must exist (a preview makes no folders, as
// the agent makes no data folder that was named to it).
QString PreviewOutProblem(const QString& out, bool* wrongCommandLine);

} // namespace kestrel::tools
