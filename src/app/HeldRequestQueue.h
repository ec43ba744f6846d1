#pragma once

#include "app/TRemoteActionDetails.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kestrel {

class Log;

namespace print {
class PrinterWaits;
}

// The requests whose tickets wait for a printer in fault ([Agent] PrinterFault=wait): claimed,
// unmarked, their claims kept alive, and printed again (what came out skipped) once one of
// their printers is back, or once more with faults reported when their wait is over.
class HeldRequestQueue final {
public:
    struct Request {
        TRemoteActionDetails details;
        QDateTime since;
        QStringList printers;
        // When its claim was last taken or renewed.
        QDateTime renewed;
    };
    // Keeps the claim of a held request: false when the database could not be asked; *ours
    // false once the request is no longer this agent's.
    using Renew = std::function<bool(std::int32_t RMA_ID, bool* ours)>;
    // Prints a held request again, faults reported when over; true while tickets of it still
    // wait. It marks the request done when it returns false.
    using Run = std::function<bool(const TRemoteActionDetails& details, bool over)>;

    // A claim is renewed once a third of its lease has gone, at most MaxRenewalsPerStep in one
    // step (the longest unrenewed first) unless two thirds have gone: a step costs the same
    // with 200 requests held as with one.
    static constexpr int MaxRenewalsPerStep = 8;

    // log must outlive the queue.
    explicit HeldRequestQueue(const Log& log) : log_(log) {}

    // The waits that say which printers are in fault and which tickets wait (must outlive the
    // queue; null: nothing is held); after limitSecs a request's waiting tickets are tried once
    // more and a fault then fails them.
    void setPrinterWaits(print::PrinterWaits* waits, int limitSecs, Renew renew);
    void setClaimLease(int secs) { claimLeaseSecs_ = secs; }
    print::PrinterWaits* waits() const { return waits_; }

    const QList<Request>& requests() const { return held_; }
    bool contains(std::int32_t RMA_ID) const;
    // Holds a request just printed whose tickets now wait for the printers the waits name.
    void hold(const TRemoteActionDetails& details, const QDateTime& now);

    // One polling step: renews the claims that are due, asks the printers in fault, and runs,
    // in the order they came, the requests whose printer is back or whose wait is over, until
    // stopped says so.
    void service(const QDateTime& now, const Run& run, const std::function<bool()>& stopped);

private:
    // Renews the claims that are due; drops the requests no longer this agent's.
    void renewClaims(const QDateTime& now);

    const Log& log_;
    print::PrinterWaits* waits_ = nullptr;
    int waitLimitSecs_ = 600;
    int claimLeaseSecs_ = 120;
    Renew renew_;
    QList<Request> held_;
};

} // namespace kestrel
