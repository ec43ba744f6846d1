#include "app/StartupChecks.h"

#include "db/AgentConfig.h"
#include "platform/linux/DataFolderLock.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

QString StartupRefusal(const QString& dataFolder, bool folderGiven, const AgentConfig& config,
                       platform::DataFolderLock& lock) {
    if (!QFileInfo(dataFolder).isDir()) {
        if (folderGiven)
            return QStringLiteral("the data folder %1 does not exist; it is not created "
                                  "(check --data-folder)")
                .arg(dataFolder);
        if (!QDir().mkpath(dataFolder))
            return QStringLiteral("cannot create the data folder %1").arg(dataFolder);
    }
    QString error;
    if (!lock.acquire(dataFolder, &error))
        return error;
    if (!config.errors.isEmpty())
        return config.errors.join(QStringLiteral("; "));
    return {};
}

} // namespace kestrel
