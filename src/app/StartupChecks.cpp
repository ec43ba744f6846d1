/*
 * Decides whether the agent may run on a data folder and collects warnings that do not stop it.
 * StartupRefusal() checks the folder, the lock and the configuration in that order and returns the
 * first reason it meets, while StartupWarnings() looks at both paths and may return two.
 */
#include "app/StartupChecks.h"

#include "common/PrivateFiles.h"
#include "db/AgentConfig.h"
#include "platform/DataFolderLock.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

QString StartupRefusal(const QString& dataFolder, bool folderGiven, const AgentConfig& config,
                       platform::DataFolderLock& lock, bool* configFault) {
    // Set in advance, so each refusal counts as a configuration fault unless the lock step changes
    // it. It is also true when the start is allowed, so read it only with a reason.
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
    // Comes after the folder check because the lock is taken on that folder.
    if (!lock.acquire(dataFolder, &error)) {
        // The other agent may end; a later start can then succeed.
        if (configFault != nullptr)
            *configFault = !lock.heldElsewhere();
        return error;
    }
    // The lock is already held when this reason is returned.
    if (!config.errors.isEmpty())
        return config.errors.join(QStringLiteral("; "));
    return {};
}

QStringList StartupWarnings(const QString& dataFolder, const QString& configFile) {
    QStringList warnings;
    // Passing both texts to one arg() call keeps a "%2" inside the first from being replaced.
    if (const QString why = WritableByOthers(dataFolder); !why.isEmpty())
        warnings.append(QStringLiteral("warning: the data folder %1: whoever can write it can "
                                       "replace the database and plant links under the agent's "
                                       "file names (chmod go-w %2)")
                            .arg(why, dataFolder));
    if (const QString why = WritableByOthers(configFile); !why.isEmpty())
        warnings.append(QStringLiteral("warning: %1: whoever can write it chooses the database and "
                                       "the printers (chmod go-w %2)")
                            .arg(why, configFile));
    return warnings;
}

} // namespace kestrel
