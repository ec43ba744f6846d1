#pragma once

#include "db/TicketLedger.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace kestrel::db {

// The agent's own record, in its data folder, of the requests it takes from a queue that keeps
// no claims (the installation's SQL Server): each request is written here, in one synced
// transaction, before the queue is told it is done, and its tickets are then printed from here
// with their starts and confirmations, as the ticket ledger keeps them on our own engines. So a
// request marked done in the queue is never lost to a printer fault or a crash, and a ticket
// printed again after a crash carries the repeat mark only when its output had started.
// One SQLite file, readable by the agent's user alone. Nothing here throws; every call answers
// false (or an empty value) and, when given, sets *error.
class TicketSpool final {
public:
    using State = TicketLedger::State;

    struct Ticket {
        int ordinal = 0;
        QString printer;
        // Null until it happened.
        QDateTime started;
        QDateTime confirmed;
        State state() const {
            return confirmed.isValid() ? State::Confirmed
                   : started.isValid() ? State::Started
                                       : State::NotStarted;
        }
    };

    struct Entry {
        std::int32_t requestId = 0;
        // When the request was queued, as the queue says: with the id it tells a request from
        // another that a reset queue gave the same id.
        QString queued;
        std::int32_t orderId = 0;
        // What lays its tickets out again: the request as the queue handed it out.
        QByteArray request;
        QDateTime spooled;
        // The queue took its mark.
        bool marked = false;
        // Its printing ended (printed, or its tickets given up).
        QDateTime finished;
        QList<Ticket> tickets;
    };

    TicketSpool();
    ~TicketSpool();
    TicketSpool(const TicketSpool&) = delete;
    TicketSpool& operator=(const TicketSpool&) = delete;

    static QString fileName() { return QStringLiteral("ticket-spool.db"); }
    static QString fileIn(const QString& dataFolder);

    // Opens the spool, making it (mode 0600, never through a link planted under its name) when
    // it is missing. readOnly opens only a spool that exists, and changes nothing.
    bool open(const QString& path, bool readOnly, QString* error = nullptr);
    void close();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }

    // Writes a request before its mark, synced to the disk. False, with nothing written, when
    // it could not be.
    bool add(const Entry& entry, QString* error = nullptr);
    // Whether the spool holds that request (printing, waiting or done).
    bool holds(std::int32_t requestId, const QString& queued, QString* error = nullptr);
    bool setMarked(std::int32_t requestId, QString* error = nullptr);
    // Its printing ended: it stays a day, so a request the queue hands out again is known.
    bool finish(std::int32_t requestId, const QDateTime& now, QString* error = nullptr);
    // The requests still to print or to mark, in the order they were written, with their
    // tickets. False when they could not be read.
    bool pending(QList<Entry>* entries, QString* error = nullptr);

    // Reads a request's tickets; the spool then records for it.
    bool load(std::int32_t requestId, QString* error = nullptr);
    std::int32_t loadedRequest() const { return loaded_; }
    State state(int ordinal) const;
    // The ticket's output starts now; synced to the disk before this returns when synced
    // (nothing of it may leave before its start is known), else only committed.
    bool start(int ordinal, const QString& printer, const QDateTime& now, bool synced,
               QString* error = nullptr);
    // Not synced on its own: a confirmation lost to a power loss prints the ticket again with
    // the repeat mark, never plain.
    bool confirm(int ordinal, const QDateTime& now, QString* error = nullptr);

    // How long a finished request is kept.
    static constexpr int KeepFinishedSecs = 24 * 3600;

private:
    bool exec(const QString& sql, const QVariantList& values, QString* error);
    bool setSynchronous(bool full, QString* error);
    bool ticketsOf(std::int32_t requestId, QList<Ticket>* tickets, QString* error);

    QString connection_;
    QString path_;
    bool open_ = false;
    bool readOnly_ = false;
    std::int32_t loaded_ = 0;
    QList<Ticket> tickets_;
};

} // namespace kestrel::db
