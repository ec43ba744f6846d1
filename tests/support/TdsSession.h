#pragma once

#include "support/TdsTokenWriter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QTcpSocket;

namespace kestrel::db {
class Connection;
}

namespace kestrel::test {

class TdsServerDouble;

// One client connection of the TDS double: its login, its prepared statements and its own
// SQLite connection to the demo database.
class TdsSession final : public QObject {
    Q_OBJECT
public:
    TdsSession(TdsServerDouble& server, QTcpSocket* socket, QObject* parent);
    ~TdsSession() override;

    // Answers what arrived during a stall.
    void resume();
    void drop();

    // A parameter as it arrived: its name, TDS type and value.
    struct Param {
        QString name;
        QString type;
        QVariant value;
        bool output = false;
    };

private:
    void read();
    void handle(quint8 type, const QByteArray& payload);
    void preLogin();
    void login(const QByteArray& payload);
    void batch(const QByteArray& payload);
    void rpc(const QByteArray& payload);
    // Runs one statement text with the given parameters (@P1...), inside a procedure call
    // when inProc. False after an error was written.
    bool runStatement(const QString& text, const QList<Param>& params, bool inProc);
    bool runProcedure(const QString& name, const QList<Param>& args, bool inProc);
    bool runQuery(const QString& sql, const QList<Param>& params, bool inProc);
    // The catalogue query (sys.procedures joined to sys.parameters): one row per procedure and
    // parameter, a procedure without parameters once with a NULL one.
    bool answerProcedureCatalogue(bool inProc);
    void error(quint32 number, quint8 state, const QString& text, const QString& procedure = {});
    void send(const QByteArray& tokens);
    void close();

    TdsServerDouble& server_;
    QTcpSocket* socket_;
    int number_;
    QByteArray input_;
    QByteArray message_;
    quint8 messageType_ = 0;
    quint32 tdsVersion_ = 0;
    int packetSize_ = 4096;
    quint8 packetId_ = 0;
    bool loggedIn_ = false;
    QString user_;
    TdsTokenWriter out_;
    std::unique_ptr<db::Connection> database_;
    // Prepared statements by handle: their parameter declaration and text.
    QHash<int, QPair<QString, QString>> prepared_;
    int nextHandle_ = 1;
};

} // namespace kestrel::test
