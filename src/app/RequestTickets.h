#pragma once

#include "db/TicketLedger.h"
#include "print/TicketTracker.h"

#include <cstdint>

namespace kestrel {

class Log;

// The tickets of the request being printed, through the database's ticket ledger. Where the
// database keeps no ledger (the installation's own SQL Server) every ticket is Unknown and the
// request's own repeat flag decides, as before.
class RequestTickets final : public print::TicketTracker {
public:
    RequestTickets(db::TDM& dm, const Log& log) : ledger_(dm), log_(log) {}

    // A request is about to be printed: its tickets are read afresh.
    void begin(std::int32_t RMA_ID);

    // Keeps this agent's claim on a request whose tickets wait; false when the database could
    // not be asked, *ours false once the request is no longer this agent's.
    bool renew(std::int32_t RMA_ID, bool* ours);

    Past nextTicket(const QString& printerName) override;
    void outputStarts() override;
    void outputPublishes() override;
    void printed() override;

private:
    void recordStart(bool synced);

    db::TicketLedger ledger_;
    const Log& log_;
    bool loaded_ = false;
    bool unavailableSaid_ = false;
    int ordinal_ = 0;
    QString printer_;
};

} // namespace kestrel
