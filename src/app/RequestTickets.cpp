#include "app/RequestTickets.h"

#include "common/Log.h"

namespace kestrel {

void RequestTickets::begin(std::int32_t RMA_ID) {
    ordinal_ = 0;
    printer_.clear();
    QString error;
    loaded_ = ledger_.load(RMA_ID, &error);
    if (!loaded_ && !unavailableSaid_) {
        unavailableSaid_ = true;
        log_.write(QStringLiteral("the database keeps no record of printed tickets (%1): a "
                                  "request handed out again prints all its tickets with the "
                                  "repeat mark")
                       .arg(error));
    } else if (loaded_) {
        unavailableSaid_ = false;
    }
}

bool RequestTickets::renew(std::int32_t RMA_ID, bool* ours) {
    QString error;
    if (ledger_.renew(RMA_ID, ours, &error))
        return true;
    log_.write(QStringLiteral("remote action %1: its claim could not be renewed while it waits "
                              "(%2)")
                   .arg(RMA_ID)
                   .arg(error));
    return false;
}

print::TicketTracker::Past RequestTickets::nextTicket(const QString& printerName) {
    ++ordinal_;
    printer_ = printerName;
    if (!loaded_)
        return Past::Unknown;
    switch (ledger_.state(ordinal_)) {
    case db::TicketLedger::State::NotStarted:
        return Past::NotStarted;
    case db::TicketLedger::State::Started:
        return Past::Started;
    case db::TicketLedger::State::Confirmed:
        return Past::Confirmed;
    }
    return Past::Unknown;
}

void RequestTickets::outputStarts() {
    recordStart(true);
}

// A ticket file is drawn under a temporary name, its bytes synced, and only then renamed to
// its own: the rename is its first byte and its last. Its start is committed before the
// rename, so an agent that ends at any moment (kill, crash, watchdog) leaves either no file or
// a recorded start, and the ticket prints again with the repeat mark, never plain. The commit
// is not synced on its own (a sync per ticket was most of a backlog's time): the start reaches
// the disk with the next synced commit or the log's checkpoint, and the file's name only with
// its folder's sync before the request is marked done. A power loss in between may keep the
// name and lose the start; that alone could print the ticket again plain.
void RequestTickets::outputPublishes() {
    recordStart(false);
}

void RequestTickets::recordStart(bool synced) {
    if (!loaded_ || ordinal_ == 0)
        return;
    QString error;
    if (!(synced ? ledger_.start(ordinal_, printer_, &error)
                 : ledger_.startCommitted(ordinal_, printer_, &error)))
        log_.write(QStringLiteral("remote action %1: the start of ticket %2 could not be "
                                  "recorded (%3); if the agent stops now it prints again "
                                  "without the repeat mark")
                       .arg(ledger_.requestId())
                       .arg(ordinal_)
                       .arg(error));
}

void RequestTickets::printed() {
    if (!loaded_ || ordinal_ == 0)
        return;
    QString error;
    if (!ledger_.confirm(ordinal_, &error))
        log_.write(QStringLiteral("remote action %1: ticket %2 printed but could not be recorded "
                                  "(%3); a reprint of the request would print it again, marked")
                       .arg(ledger_.requestId())
                       .arg(ordinal_)
                       .arg(error));
}

} // namespace kestrel
