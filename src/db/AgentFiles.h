#pragma once

#include <QString>

namespace kestrel {

// Where the agent and kestrelctl find the data folder and agent.ini, one rule for both.
//
// Built from source, the data folder is Kestrel/ beside the program and agent.ini is in it.
// Installed by the Debian package (the program runs from /usr/bin), the data folder is
// /var/lib/kestrel/ (the service's state folder) and agent.ini is the data folder's own when it
// has one, else /etc/kestrel/agent.ini (the package's configuration file). A folder named with
// --data-folder or KESTREL_DATA_FOLDER is used as it is, with its own agent.ini, either way.
// On Windows the installed program runs from %ProgramFiles%\Kestrel and its data folder,
// with agent.ini, is %ProgramData%\Kestrel.
struct AgentFiles {
    // The places of a packaged install; tests give their own.
    struct Layout {
        QString programFolder = QStringLiteral("/usr/bin");
        QString dataFolder = QStringLiteral("/var/lib/kestrel");
        QString configFolder = QStringLiteral("/etc/kestrel");
    };

    // Absolute, ending with a path separator.
    QString dataFolder;
    // The agent.ini read: absolute; it need not exist (the embedded defaults then).
    QString configFile;
    // True when the packaged layout chose the folder.
    bool installed = false;

    static const Layout& packaged();
    // Whether a program in that folder is the packaged one.
    static bool isInstalledProgram(const QString& executableDir, const Layout& layout = packaged());

    // The agent's: the folder named, else the packaged data folder, else Kestrel/ beside it.
    static AgentFiles forAgent(const QString& executableDir, const QString& namedFolder,
                               const Layout& layout = packaged());
    // The agent.ini of a data folder already chosen; installed: chosen by the packaged layout.
    static AgentFiles inFolder(const QString& dataFolder, bool installed,
                               const Layout& layout = packaged());

    // "agent.ini /etc/kestrel/agent.ini", or that none is there, for the start-up line.
    QString describe() const;
};

} // namespace kestrel
