#pragma once

#include <QList>
#include <QString>

namespace kestrel::db {

class TDM;

// What the database remembers of one request's tickets (numbered 1, 2, ... in the order the
// request prints them), so that a request handed out again, or resumed after a printer fault,
// prints only what may be missing: a ticket not started prints plain, one started but not
// confirmed prints with the repeat mark, a confirmed one is not printed again.
// Nothing here throws; every call answers false and, when given, sets *error.
class TicketLedger final {
public:
    enum class State { NotStarted, Started, Confirmed };

    struct Ticket {
        int ordinal = 0;
        QString printer;
        // The claim holder of the agent that last started its output.
        QString holder;
        State state = State::NotStarted;
    };

    explicit TicketLedger(TDM& dm) : dm_(dm) {}

    // Reads the tickets of a request; the ledger then records for that request. On failure
    // it holds no request and records nothing.
    bool load(int requestId, QString* error = nullptr);
    int requestId() const { return requestId_; }
    // The tickets with a record, by ordinal.
    const QList<Ticket>& tickets() const { return tickets_; }
    State state(int ordinal) const;

    // The ticket's output starts now under this connection's claim holder; a confirmed ticket
    // stays confirmed. The request must be loaded and not yet marked done.
    // The record is synced to the disk before this returns: nothing of the ticket may leave
    // before its start is known, also after a power loss.
    bool start(int ordinal, const QString& printer, QString* error = nullptr);
    // As start(), committed but not synced on its own (where the connection commits lazily),
    // for output that appears whole or not at all and only once this returns: a ticket file
    // published by a rename (see RequestTickets::outputStarts).
    bool startCommitted(int ordinal, const QString& printer, QString* error = nullptr);
    // Not synced on its own either: a confirmation lost to a power loss prints the ticket
    // again with the repeat mark, never plain.
    bool confirm(int ordinal, QString* error = nullptr);

    // Moves this agent's claim on the request to now while it is still ours; *stillOurs is
    // false once another agent took it or the request is done.
    bool renew(int requestId, bool* stillOurs, QString* error = nullptr);

private:
    Ticket* find(int ordinal);
    bool record(const char* procedure, int ordinal, const QString* printer, bool synced,
                QString* error);

    TDM& dm_;
    int requestId_ = 0;
    QList<Ticket> tickets_;
};

} // namespace kestrel::db
