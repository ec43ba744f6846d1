#include "platform/linux/LinuxSystemInfo.h"

#include "platform/PlatformError.h"
#include "platform/ProcessControl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrel::platform {

QString LinuxSystemInfo::GetComputerNameText() const {
    char buffer[260] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    return QString::fromLocal8Bit(buffer);
}

QString LinuxSystemInfo::GetLocalIP() const {
    // Windows answers with the first address of a live adapter; a Debian host name usually
    // resolves to 127.0.1.1, so the interfaces are asked directly.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    // Without a network Windows gives the loopback address as well.
    return QStringLiteral("127.0.0.1");
}

QString LinuxSystemInfo::executableFileName() const {
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return QFileInfo(path).fileName();
    }
    return agentExecutableName();
}

} // namespace kestrel::platform
