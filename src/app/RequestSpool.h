#pragma once

#include "app/TRemoteActionDetails.h"
#include "print/TicketTracker.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace kestrel {

class Clock;
class Log;

namespace db {
class TicketSpool;
}

// The main form's side of the ticket spool, for a queue without claims: a request written to
// the spool before its mark, the requests an earlier run left there, and, as the ticket
// tracker, the tickets of the request being printed from it.
class RequestSpool final : public print::TicketTracker {
public:
    struct Pending {
        TRemoteActionDetails details;
        QDateTime spooled;
        bool marked = false;
        // Its printing had ended: only its mark is owed.
        bool finished = false;
    };

    RequestSpool(db::TicketSpool& spool, const Clock& clock, const Log& log);

    // Writes the request before its mark; false (logged) when it could not be.
    bool add(const TRemoteActionDetails& details);
    // Whether the spool holds that request already.
    bool holds(const TRemoteActionDetails& details);
    void marked(std::int32_t RMA_ID);
    void finished(std::int32_t RMA_ID);
    // What an earlier run left: requests to print or to mark, in the order they were written.
    QList<Pending> pending();

    // A request is about to be printed from the spool: its tickets are read afresh.
    void begin(std::int32_t RMA_ID);

    Past nextTicket(const QString& printerName) override;
    void outputStarts() override;
    void outputPublishes() override;
    void printed() override;

    // The request as the spool keeps it, and back.
    static QByteArray Encode(const TRemoteActionDetails& details);
    static bool Decode(const QByteArray& bytes, TRemoteActionDetails* details);

private:
    void recordStart(bool synced);

    db::TicketSpool& spool_;
    const Clock& clock_;
    const Log& log_;
    bool loaded_ = false;
    int ordinal_ = 0;
    QString printer_;
};

} // namespace kestrel
