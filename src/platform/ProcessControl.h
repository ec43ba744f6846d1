#pragma once

#include <QString>

namespace kestrel::platform {

// The agent's own executable file name; the give-up path ends the copies of it that hold the
// data folder.
inline QString agentExecutableName() {
#ifdef Q_OS_WIN
    return QStringLiteral("RemoteAction.exe");
#else
    return QStringLiteral("RemoteAction");
#endif
}

class ProcessControl {
public:
    virtual ~ProcessControl() = default;

    // Ends every process whose executable file name equals exeName without regard to letter
    // case. When this process matches, the others are ended first and then this one, with
    // exit code 0, so the call does not return.
    virtual void KillProcessesByName(const QString& exeName) = 0;

    // Ends the processes of exeName that hold the data folder (its lock file open): the agent
    // of that folder, never an agent of another folder on the same machine. This process, when
    // it is one, ends last with exit code 0, so the call then does not return. A platform that
    // cannot tell who holds a file ends this process only, which the folder's lock makes the same.
    virtual void KillCopiesOfDataFolder(const QString& exeName, const QString& dataFolder) {
        Q_UNUSED(exeName);
        Q_UNUSED(dataFolder);
        ExitProcess(0);
    }

    // Ends this process at once with the given code.
    virtual void ExitProcess(int code) = 0;
};

} // namespace kestrel::platform
