#pragma once

#include "db/AgentFiles.h"

#include <QString>

namespace kestrel::tools {

// kestrelctl's data folder: the one the agent it works beside uses, so that both read the same
// agent.ini and database. In this order:
//   1. --data-folder DIR;
//   2. the environment variable KESTREL_DATA_FOLDER (which the agent reads too);
//   2a. installed by the package (kestrelctl in /usr/bin), the packaged agent's folder,
//      /var/lib/kestrel/, with /etc/kestrel/agent.ini when it has none (AgentFiles);
//   3. the Kestrel/ folder of the agent installed with kestrelctl (RemoteAction in the same
//      folder, or, in the build tree, in ../app/), when the agent has made it;
//   4. Kestrel/ in the current folder when it holds an agent.ini;
//   5. that agent's Kestrel/ folder even before the agent made it;
//   6. Kestrel/ beside kestrelctl, where an agent copied beside it would look.
struct DataFolderChoice {
    // Absolute, ending with a path separator.
    QString folder;
    // Why this one, for messages: "--data-folder", "the agent's folder beside …" and so on.
    QString reason;
    // Chosen by the packaged layout: agent.ini may then come from /etc/kestrel.
    bool installed = false;

    static DataFolderChoice choose(const QString& executableDir, const QString& given,
                                   const QString& environment, const QString& currentDir,
                                   const AgentFiles::Layout& layout = AgentFiles::packaged());
};

} // namespace kestrel::tools
