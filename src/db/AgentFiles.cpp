/*
 * Settles which data folder and which agent.ini a program uses. A folder named by the caller goes
 * first, then the packaged one if the program runs from the packaged place, then the one beside
 * the executable. Each way ends in inFolder(), which picks the configuration file.
 */
#include "db/AgentFiles.h"

#include "db/AgentConfig.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

namespace {

QString clean(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

bool AgentFiles::isInstalledProgram(const QString& executableDir, const Layout& layout) {
    // An empty folder is refused first, since QDir would take it for the current directory.
    return !executableDir.isEmpty() && clean(executableDir) == clean(layout.programFolder);
}

AgentFiles AgentFiles::forAgent(const QString& executableDir, const QString& namedFolder,
                                const Layout& layout) {
    if (namedFolder.isEmpty() && isInstalledProgram(executableDir, layout))
        return inFolder(resolveDataFolder(executableDir, layout.dataFolder), true, layout);
    return inFolder(resolveDataFolder(executableDir, namedFolder), false, layout);
}

AgentFiles AgentFiles::inFolder(const QString& dataFolder, bool installed, const Layout& layout) {
    AgentFiles files;
    files.dataFolder = resolveDataFolder(QString(), dataFolder);
    files.installed = installed;
    files.configFile = files.dataFolder + AgentConfig::fileName();
    // With no file in either place, an installed agent keeps the configFolder path, and describe()
    // reports that one as missing.
    if (installed && !QFileInfo::exists(files.configFile))
        files.configFile = QDir(layout.configFolder).absoluteFilePath(AgentConfig::fileName());
    return files;
}

QString AgentFiles::describe() const {
    return QFileInfo::exists(configFile)
               ? QStringLiteral("agent.ini %1").arg(configFile)
               : QStringLiteral("no agent.ini (%1 is not there; the embedded defaults)")
                     .arg(configFile);
}

} // namespace kestrel
