/*
 * Walks the network interfaces in the order Qt lists them and returns the first usable IPv4
 * address as text.
 */
#include "platform/LocalAddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace kestrel::platform {

QString FirstLiveIPv4Address() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        // An adapter can be enabled yet not running, for example with its cable unplugged, so both
        // flags are required.
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // An adapter with only IPv6 addresses lets the search go on to the next.
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    // Without a network Windows gives the loopback address as well.
    return QStringLiteral("127.0.0.1");
}

} // namespace kestrel::platform
