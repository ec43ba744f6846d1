#pragma once

#include <QString>

namespace kestrel {

// What the main form asks of the rest of the system: the database set-up, the loaders and
// the process. Injected, so tests can count the calls and force faults.
class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Once, while the main form is created; may end the process.
    virtual void EnsureSqlServerRunning() = 0;
    // True once the data module's connection is open.
    virtual bool ConnectDatabase() = 0;
    // Fills ac_PrintID.
    virtual void LoadActionTypeIDs() = 0;
    // Reads every setting into the process-wide values; the result is not used.
    virtual bool LoadSettings() = 0;
    // Before a step takes requests: loads the print action type while it is not known, and
    // the settings again when the settings table changed since they were read. False, with
    // the reason, while the database holds nothing to print with yet: requests wait for it.
    virtual bool RefreshSettings(QString* waitReason) = 0;
    // Ends the running copies of the agent on this data folder, this one last; an agent of
    // another data folder on the same machine goes on.
    virtual void KillCopiesOfDataFolder(const QString& exeName) = 0;
    // The agent's own executable name, whose copies on this data folder the give-up path ends.
    virtual QString AgentExecutableName() const = 0;
    // Ends this process at once.
    virtual void ExitProcess(int code) = 0;
    // Asks the event loop to end.
    virtual void Terminate() = 0;
};

} // namespace kestrel
