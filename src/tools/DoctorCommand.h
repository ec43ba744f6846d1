#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// kestrelctl doctor [--json] [--user NAME]: every check of Doctor, one line each (or JSON for
// monitoring tools); exit code 1 when something would stop a ticket.
int DoctorCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
