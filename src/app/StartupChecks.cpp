#include "app/StartupChecks.h"

#include "common/PrivateFiles.h"
#include "db/AgentConfig.h"
#include "platform/linux/DataFolderLock.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

QString StartupRefusal(const QString& dataFolder, bool folderGiven, const AgentConfig& config,
                       platform::DataFolderLock& lock, bool* configFault) {
    if (configFault != nullptr)
        *configFault = true;
    if (!QFileInfo(dataFolder).isDir()) {
        if (folderGiven)
            return QStringLiteral("the data folder %1 does not exist; it is not created "
                                  "(check --data-folder or KESTREL_DATA_FOLDER)")
                .arg(dataFolder);
        // Private whatever the umask: tickets and the database hold customers' details.
        QString why;
        if (!MakePrivateFolder(dataFolder, &why))
            return QStringLiteral("cannot create the data folder %1: %2").arg(dataFolder, why);
    }
    QString error;
    if (!lock.acquire(dataFolder, &error)) {
        // The other agent may end; a later start can then succeed.
        if (configFault != nullptr)
            *configFault = false;
        return error;
    }
    if (!config.errors.isEmpty())
        return config.errors.join(QStringLiteral("; "));
    return {};
}

} // namespace kestrel
