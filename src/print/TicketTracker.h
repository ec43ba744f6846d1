#pragma once

#include <QString>

namespace kestrel::print {

// Follows the tickets of the request being printed (numbered in the order it prints them) as
// the database remembers them, so that a request handed out again prints only what may be
// missing: a ticket whose output never started prints plain, one started but not confirmed
// prints with the repeat mark, a confirmed one is not printed again.
class TicketTracker {
public:
    enum class Past { NotStarted, Started, Confirmed, Unknown };

    virtual ~TicketTracker() = default;

    // The next ticket of the request is about to be laid out for that printer: how far an
    // earlier attempt at it got. Unknown when the request's tickets cannot be told.
    virtual Past nextTicket(const QString& printerName) = 0;
    // The current ticket's first byte is about to leave for its printer.
    virtual void outputStarts() = 0;
    // The current ticket is about to appear whole at once, and only once this returns (a ticket
    // file given its name): nothing of it is out before, all of it after.
    virtual void outputPublishes() { outputStarts(); }
    // The current ticket came out (its printer confirmed it, or took it whole).
    virtual void printed() = 0;
};

} // namespace kestrel::print
