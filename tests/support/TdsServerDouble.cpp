/*
 * Accepts loopback connections and gives each one a TdsSession, which is handed this object for
 * the shared options and fault switches. Open sessions are tracked by QPointer, so one that has
 * been deleted reads as null and is skipped. Stalling, dropping and closing the listener are
 * separate: closing it leaves open sessions alone.
 */
#include "support/TdsServerDouble.h"

#include "support/TdsSession.h"
#include "support/TdsTokenWriter.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kestrel::test {

TdsServerDouble::TdsServerDouble(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    connect(&server_, &QTcpServer::newConnection, this, &TdsServerDouble::accept);
}

TdsServerDouble::~TdsServerDouble() {
    // Done here while the members still exist; the sessions are child objects, deleted only later
    // by QObject's destructor.
    dropConnections();
}

bool TdsServerDouble::listen(quint16 port, QString* error) {
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        if (error != nullptr)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(port)
                         .arg(server_.errorString());
        return false;
    }
    // Remembered because a listen on port 0 gets its number from the system, and setListening()
    // must come back on that same one.
    port_ = server_.serverPort();
    return true;
}

bool TdsServerDouble::setListening(bool on, QString* error) {
    if (!on) {
        server_.close();
        return true;
    }
    if (server_.isListening())
        return true;
    return listen(port_, error);
}

void TdsServerDouble::setStalled(bool stalled) {
    // Cleared before the sessions resume, so one that asks stalled() while resuming gets false.
    stalled_ = stalled;
    if (stalled)
        return;
    for (const QPointer<TdsSession>& session : std::as_const(open_)) {
        if (session)
            session->resume();
    }
}

void TdsServerDouble::dropConnections() {
    // Works on a copy with open_ already emptied, so nothing that drop() sets off can change the
    // list being walked.
    const QList<QPointer<TdsSession>> sessions = open_;
    open_.clear();
    for (const QPointer<TdsSession>& session : sessions) {
        if (session)
            session->drop();
    }
}

void TdsServerDouble::log(const QString& line) const {
    if (log_)
        log_(line);
}

QByteArray TdsServerDouble::collationBytes() const {
    // Windows language ids: 0x0401 is Arabic, 0x0409 US English. The choice must agree with
    // codePage(), or varchar text would be read in a different code page from the one announced.
    return TdsTokenWriter::collation(options_.collation == Collation::Arabic ? 0x0401 : 0x0409);
}

const char* TdsServerDouble::codePage() const {
    return options_.collation == Collation::Arabic ? "CP1256" : "CP1252";
}

void TdsServerDouble::accept() {
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Counted by tests of a server that never answers: the client still tries again.
        log(QStringLiteral("connection accepted"));
        auto* session = new TdsSession(*this, socket, this);
        // Clears out deleted sessions on each accept, which keeps the list from growing over many
        // reconnects.
        open_.removeIf([](const QPointer<TdsSession>& s) { return s.isNull(); });
        open_.append(session);
    }
}

} // namespace kestrel::test
