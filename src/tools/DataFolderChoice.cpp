/*
 * Tries the possible data folders from the most explicit to the least and returns at the first
 * that applies, so a later step may count on the earlier ones having failed. A folder named on the
 * command line or in the environment wins without a test here; the steps after them look for an
 * installed agent, a folder already made or an agent.ini. The result carries its reason, for
 * messages.
 */
#include "tools/DataFolderChoice.h"

#include "db/AgentConfig.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel::tools {

namespace {

// The agent kestrelctl was installed with: beside it, or where the build tree puts it.
QString agentBeside(const QString& executableDir) {
    const QDir here(executableDir);
    for (const QString& candidate :
         {here.filePath(QStringLiteral("RemoteAction")),
          QDir::cleanPath(here.filePath(QStringLiteral("../app/RemoteAction")))}) {
        const QFileInfo info(candidate);
        // A folder of that name, or a file without the execute right, does not count as an agent.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

} // namespace

DataFolderChoice DataFolderChoice::choose(const QString& executableDir, const QString& given,
                                          const QString& environment, const QString& currentDir,
                                          const AgentFiles::Layout& layout) {
    if (!given.isEmpty())
        return {resolveDataFolder(executableDir, given),
                QStringLiteral("given with --data-folder")};
    if (!environment.isEmpty())
        return {resolveDataFolder(executableDir, environment),
                QStringLiteral("named by KESTREL_DATA_FOLDER")};
    if (AgentFiles::isInstalledProgram(executableDir, layout)) {
        const AgentFiles files = AgentFiles::forAgent(executableDir, QString(), layout);
        // The third member sets installed; the other returns leave it false.
        return {files.dataFolder, QStringLiteral("the installed agent's data folder"), true};
    }

    const QString agent = agentBeside(executableDir);
    const QString agentFolder =
        agent.isEmpty() ? QString() : resolveDataFolder(QFileInfo(agent).absolutePath());
    const QString agentReason = QStringLiteral("the data folder of the agent %1").arg(agent);
    // Needs the folder to exist already; one not yet made comes after the current folder, below.
    if (!agent.isEmpty() && QFileInfo(agentFolder).isDir())
        return {agentFolder, agentReason};

    const QString local = resolveDataFolder(currentDir);
    if (QFileInfo(local + AgentConfig::fileName()).isFile())
        return {local, QStringLiteral("Kestrel/ in the current folder, which holds an agent.ini")};

    if (!agent.isEmpty())
        return {agentFolder, agentReason + QStringLiteral(", which it has not made yet")};
    return {resolveDataFolder(executableDir), QStringLiteral("Kestrel/ beside kestrelctl")};
}

} // namespace kestrel::tools
