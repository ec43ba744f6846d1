/*
 * Sends a small UDP request to a host's browser service, repeats it until a usable answer or the
 * deadline, and picks the instance's TCP port out of the semicolon-separated reply. The caller
 * must pass an error pointer, as the failure paths write through it unchecked.
 */
#include "platform/SqlBrowser.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

namespace kestrel::platform {

namespace {

constexpr char kInstanceRequest = 0x04; // CLNT_UCAST_INST
constexpr char kResponse = 0x05;        // SVR_RESP
constexpr int kResendMs = 500;

// "ServerName;HOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;10.50.1600.1;tcp;1433;;"
int tcpPortOf(const QByteArray& datagram, const QString& instance) {
    // Three header bytes, the response code and a two-byte length, precede the text.
    if (datagram.size() < 3 || datagram.at(0) != kResponse)
        return 0;
    const QStringList fields = QString::fromLatin1(datagram.mid(3)).split(u';');
    bool ours = false;
    // Fields come as name and value, hence the step of 2; the bound keeps a name without a value
    // from being read past the end.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& key = fields.at(i);
        const QString& value = fields.at(i + 1);
        // Decided again at each InstanceName, so a port listed under another instance is not taken
        // for this one.
        if (key.compare(QStringLiteral("InstanceName"), Qt::CaseInsensitive) == 0)
            ours = value.compare(instance, Qt::CaseInsensitive) == 0;
        if (ours && key.compare(QStringLiteral("tcp"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int port = value.toInt(&ok);
            return ok && port > 0 && port < 65536 ? port : 0;
        }
    }
    return 0;
}

} // namespace

int SqlBrowserInstancePort(const QString& host, const QString& instance, int timeoutMs,
                           QString* error, quint16 browserPort) {
    const QDeadlineTimer deadline(timeoutMs);
    QHostAddress address(host);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.addresses().isEmpty()) {
            *error = QStringLiteral("host %1 not found: %2").arg(host, info.errorString());
            return 0;
        }
        address = info.addresses().constFirst();
    }
    QUdpSocket socket;
    // The socket must be of the target's address family to send to it; port 0 lets the system
    // choose a free local port.
    if (!socket.bind(address.protocol() == QAbstractSocket::IPv6Protocol
                         ? QHostAddress(QHostAddress::AnyIPv6)
                         : QHostAddress(QHostAddress::AnyIPv4),
                     0)) {
        *error = socket.errorString();
        return 0;
    }
    // One code byte, the name and a closing zero: 12 bytes for SQLEXPRESS.
    const QByteArray request = kInstanceRequest + instance.toLatin1() + '\0';
    bool answered = false;
    while (!deadline.hasExpired()) {
        socket.writeDatagram(request, address, browserPort);
        // UDP may lose the request, so it is sent again after each silent wait. With a timeout of
        // 700 ms the waits are about 500 and 200 ms.
        const int wait = static_cast<int>(qMin<qint64>(kResendMs, deadline.remainingTime()));
        if (!socket.waitForReadyRead(wait > 0 ? wait : 1))
            continue;
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(static_cast<qsizetype>(socket.pendingDatagramSize()), '\0');
            QHostAddress from;
            if (socket.readDatagram(datagram.data(), datagram.size(), &from) < 0)
                continue;
            // An answer without a usable port does not end the loop; it only changes which error
            // is given at the deadline.
            answered = true;
            if (const int port = tcpPortOf(datagram, instance); port > 0)
                return port;
        }
    }
    *error = answered ? QStringLiteral("the SQL Server Browser on %1 knows no TCP port of "
                                       "instance %2")
                            .arg(host, instance)
                      : QStringLiteral("the SQL Server Browser on %1 (UDP %2) did not answer "
                                       "for instance %3 within %4 ms")
                            .arg(host)
                            .arg(browserPort)
                            .arg(instance)
                            .arg(timeoutMs);
    return 0;
}

} // namespace kestrel::platform
