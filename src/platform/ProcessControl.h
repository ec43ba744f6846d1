#pragma once

#include <QString>

namespace kestrel::platform {

// The agent's own executable file name, which the give-up path ends every copy of.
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

    // Ends this process at once with the given code.
    virtual void ExitProcess(int code) = 0;
};

} // namespace kestrel::platform
