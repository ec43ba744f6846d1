#include "db/AgentFiles.h"

#include <QDir>

namespace kestrel {

// The installer's: the programs in %ProgramFiles%\Kestrel, the data folder (and its agent.ini)
// in %ProgramData%\Kestrel, made by the installer with an ACL for the users who run the agent.
const AgentFiles::Layout& AgentFiles::packaged() {
    static const Layout layout = [] {
        Layout windows;
        const QString programs =
            qEnvironmentVariable("ProgramFiles", QStringLiteral("C:/Program Files"));
        const QString data = qEnvironmentVariable("ProgramData", QStringLiteral("C:/ProgramData"));
        windows.programFolder = QDir::fromNativeSeparators(programs) + QStringLiteral("/Kestrel");
        windows.dataFolder = QDir::fromNativeSeparators(data) + QStringLiteral("/Kestrel");
        windows.configFolder = windows.dataFolder;
        return windows;
    }();
    return layout;
}

} // namespace kestrel
