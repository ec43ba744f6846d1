#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

struct AgentConfig;

namespace platform {
class DataFolderLock;
}

// What must hold before the agent may start; empty when it may, else the English reason:
// the data folder exists (only the default one is made, on a fresh install: a folder named on
// the command line that is not there is a typing error), no other agent runs on it (the lock
// is taken here and kept by the caller), and agent.ini is usable.
// configFault is set when the reason is a configuration to correct (a data folder or an
// agent.ini), which no restart can mend; it is cleared for another agent holding the folder.
QString StartupRefusal(const QString& dataFolder, bool folderGiven, const AgentConfig& config,
                       platform::DataFolderLock& lock, bool* configFault = nullptr);

// What the agent warns of as it starts, one log line each: a data folder or an agent.ini that
// group or others can write (anyone who may write there chooses the database and the printers,
// or plants a link under one of the agent's names).
QStringList StartupWarnings(const QString& dataFolder, const QString& configFile);

} // namespace kestrel
