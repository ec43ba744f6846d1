#pragma once

#include "db/ConnectionParams.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace kestrel::db {

// A PostgreSQL connection of its own that only listens on InsertNoticeChannel. The agent's
// connection reads a notice only once its last result is read to the end, which may be at
// its next query; this one is always idle, so a notice is heard as soon as it comes. Held
// through libpq itself: what the server says on it (a FATAL as it is ended) and its end are
// the listener's to tell, not lines on standard error or a socket left to Qt's watch.
class InsertNoticeListener final : public QObject {
    Q_OBJECT

public:
    explicit InsertNoticeListener(QObject* parent = nullptr);
    ~InsertNoticeListener() override;

    // Opens the listening connection to the database of spec (again, when it was open);
    // false with the reason when it cannot. Blocks for at most the connection parameters' time-out.
    bool listen(const ConnectionParams& spec, QString* error);
    void close();
    bool listening() const { return connection_ != nullptr; }

    // What the server last said on this connection, one line; for the reason of a loss.
    void noteServerMessage(const char* message);

Q_SIGNALS:
    // A request was queued.
    void noticed();
    // The listening connection ended (the server ended it, or went away); closed now.
    void lost(const QString& why);

private:
    void readInput();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    QString lastServerMessage_;
};

} // namespace kestrel::db
