/*
 * Pairs each accepted client with a new socket to the target and copies bytes both ways from
 * signal handlers. A close or an error on one side ends the other. Going down sets a flag that
 * accept() checks for new clients and aborts the pairs kept in links_.
 */
#include "e2e/TcpProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kestrel::test {

TcpProxy::TcpProxy(QString targetHost, quint16 targetPort, QObject* parent)
    : QObject(parent), targetHost_(std::move(targetHost)), targetPort_(targetPort) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpProxy::accept);
}

bool TcpProxy::listen() {
    // Port 0 lets the system pick a free port, so port() means something only after this has
    // succeeded.
    return server_.listen(QHostAddress::LocalHost, 0);
}

void TcpProxy::setDown(bool down) {
    down_ = down;
    if (down)
        dropAll();
}

void TcpProxy::dropAll() {
    for (const Link& link : links_) {
        if (link.client)
            link.client->abort();
        if (link.upstream)
            link.upstream->abort();
    }
    links_.clear();
}

void TcpProxy::accept() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        if (down_) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // The client owns its upstream socket, so deleting the client after its disconnect frees
        // both, and the QPointers in links_ turn null.
        auto* upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, upstream,
                [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->abort(); });
        connect(upstream, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(upstream, &QTcpSocket::errorOccurred, client,
                [client](QAbstractSocket::SocketError) { client->abort(); });
        upstream->connectToHost(targetHost_, targetPort_);
        links_.append(Link{client, upstream});
    }
}

} // namespace kestrel::test
