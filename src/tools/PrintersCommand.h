#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl printers": the installed-printer list with the indexes the agent prints by, one
// printer a line ("<index>  <name>  <kind>"). CUPS out of reach is said on stderr; the file
// printers are still listed and the command succeeds.
int PrintersCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
