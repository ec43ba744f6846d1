/*
 * Keeps one libpq connection in LISTEN state and turns its notices into Qt signals. listen()
 * connects, subscribes and only then stores the connection and starts a socket notifier; from
 * there the event loop calls readInput() whenever the socket has data. A broken connection is
 * closed and reported through lost(), after which listen() may be called again.
 */
#include "db/InsertNoticeListener.h"

#include "db/InsertNotice.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <libpq-fe.h>

#include <vector>

namespace kestrel::db {

namespace {

// libpq's messages end in a newline and may span several lines; simplified() folds them into one.
QString oneLine(const char* text) {
    return QString::fromUtf8(text).simplified();
}

// libpq's own would print the server's messages on standard error, without the log's stamp.
void keepServerMessage(void* listener, const char* message) {
    static_cast<InsertNoticeListener*>(listener)->noteServerMessage(message);
}

} // namespace

// Owns the PGconn, so every early return in listen() also frees it; libpq wants PQfinish even
// after a failed connect.
struct InsertNoticeListener::Connection {
    PGconn* conn = nullptr;
    ~Connection() {
        if (conn != nullptr)
            PQfinish(conn);
    }
};

InsertNoticeListener::InsertNoticeListener(QObject* parent) : QObject(parent) {}

InsertNoticeListener::~InsertNoticeListener() {
    close();
}

void InsertNoticeListener::noteServerMessage(const char* message) {
    lastServerMessage_ = oneLine(message);
}

void InsertNoticeListener::close() {
    // The watch goes before the socket it watches is closed.
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        // close() can run inside the notifier's own activated signal, by way of readInput(), so
        // the object is deleted later rather than at once.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    connection_.reset();
}

bool InsertNoticeListener::listen(const ConnectionParams& spec, QString* error) {
    close();
    lastServerMessage_.clear();
    // The key and value arrays hold bare pointers into these byte arrays, which must therefore
    // live until PQconnectdbParams returns.
    const QByteArray host = spec.host.toUtf8();
    const QByteArray port = QByteArray::number(spec.port);
    const QByteArray name = spec.database.toUtf8();
    const QByteArray user = spec.user.toUtf8();
    const QByteArray password = spec.password.toUtf8();
    // Zero or less becomes 3 seconds, since libpq would take zero as waiting without limit.
    const QByteArray timeout =
        QByteArray::number(spec.connectTimeoutSecs > 0 ? spec.connectTimeoutSecs : 3);
    std::vector<const char*> keys{"dbname", "user", "connect_timeout", "application_name"};
    std::vector<const char*> values{name.constData(), user.constData(), timeout.constData(),
                                    "kestrel-listen"};
    // With no host, both host and port are left to libpq's defaults.
    if (!host.isEmpty()) {
        keys.push_back("host");
        values.push_back(host.constData());
        keys.push_back("port");
        values.push_back(port.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    auto connection = std::make_unique<Connection>();
    connection->conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (connection->conn == nullptr) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    if (PQstatus(connection->conn) != CONNECTION_OK) {
        *error = oneLine(PQerrorMessage(connection->conn));
        return false;
    }
    PQsetNoticeProcessor(connection->conn, &keepServerMessage, this);
    const QByteArray channel = InsertNoticeChannel().toUtf8();
    char* quoted = PQescapeIdentifier(connection->conn, channel.constData(),
                                      static_cast<size_t>(channel.size()));
    if (quoted == nullptr) {
        *error = oneLine(PQerrorMessage(connection->conn));
        return false;
    }
    const QByteArray statement = QByteArray("LISTEN ") + quoted;
    PQfreemem(quoted);
    PGresult* result = PQexec(connection->conn, statement.constData());
    const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!listening)
        *error = oneLine(PQerrorMessage(connection->conn));
    PQclear(result);
    if (!listening)
        return false;
    if (PQsetnonblocking(connection->conn, 1) != 0) {
        *error = oneLine(PQerrorMessage(connection->conn));
        return false;
    }
    // Stored only after every step has succeeded, so listening() is not true for a half-opened
    // connection.
    connection_ = std::move(connection);
    notifier_ = new QSocketNotifier(PQsocket(connection_->conn), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InsertNoticeListener::readInput);
    return true;
}

void InsertNoticeListener::readInput() {
    if (!connection_)
        return;
    PGconn* conn = connection_->conn;
    const bool read = PQconsumeInput(conn) == 1;
    // One signal a notice, as the server sent them, even when one read brought several.
    int heard = 0;
    while (PGnotify* notice = PQnotifies(conn)) {
        ++heard;
        PQfreemem(notice);
    }
    if (!read || PQstatus(conn) != CONNECTION_OK) {
        // The reason is copied before close(), because PQerrorMessage points into the connection
        // that close() frees.
        const QString why =
            !lastServerMessage_.isEmpty() ? lastServerMessage_ : oneLine(PQerrorMessage(conn));
        // Closed before the signal, so a slot on lost() finds listening() false and may reconnect.
        close();
        Q_EMIT lost(why);
        return;
    }
    // A slot may call close() on the first of several notices; the connection check then stops the
    // rest.
    for (int i = 0; i < heard && connection_; ++i)
        Q_EMIT noticed();
}

} // namespace kestrel::db
