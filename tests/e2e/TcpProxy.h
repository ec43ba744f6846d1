#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace kestrel::test {

// A TCP forwarder between the agent and its database server that the test can cut: while
// down, every open link is broken and every new one is closed at once, as a lost network
// would. Runs on the test's event loop.
class TcpProxy final : public QObject {
    Q_OBJECT

public:
    TcpProxy(QString targetHost, quint16 targetPort, QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return server_.serverPort(); }

    void setDown(bool down);
    bool isDown() const { return down_; }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
    };

    void accept();
    void dropAll();

    QString targetHost_;
    quint16 targetPort_;
    QTcpServer server_;
    QList<Link> links_;
    bool down_ = false;
};

} // namespace kestrel::test
