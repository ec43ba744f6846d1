/*
 * Answers questions about this machine and program: host name, local IPv4 address and executable
 * name.
 */
#include "platform/linux/LinuxSystemInfo.h"

#include "platform/LocalAddress.h"
#include "platform/PlatformError.h"
#include "platform/ProcessControl.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrel::platform {

QString LinuxSystemInfo::GetComputerNameText() const {
    char buffer[260] = {};
    // One byte less than the buffer is offered, so its last zero stays and the text is terminated
    // even if the name was cut.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    return QString::fromLocal8Bit(buffer);
}

QString LinuxSystemInfo::GetLocalIP() const {
    // A Debian host name usually resolves to 127.0.1.1, so the interfaces are asked directly.
    return FirstLiveIPv4Address();
}

QString LinuxSystemInfo::executableFileName() const {
    // applicationFilePath() needs an application object; without one the fixed agent name is used.
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return QFileInfo(path).fileName();
    }
    return agentExecutableName();
}

} // namespace kestrel::platform
