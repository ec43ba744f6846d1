#pragma once

#include <QString>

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

} // namespace kestrel
