#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// The subcommands of kestrelctl; each returns the process exit code.
int InitCommand(Kestrelctl& ctl, const QStringList& args);
int EnqueueCommand(Kestrelctl& ctl, const QStringList& args);
int StatusCommand(Kestrelctl& ctl, const QStringList& args);

// The agent.ini that "init --demo" writes into an empty data folder: SQLite, and the demo's
// printers as PDF file printers under out/.
QString DemoAgentIni();

} // namespace kestrel::tools
