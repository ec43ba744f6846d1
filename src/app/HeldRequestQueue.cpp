/*
 * Keeps requests whose tickets wait for a printer and retries them from service, the polling step.
 * A request enters through hold and leaves when a retry reports nothing left waiting, or when
 * renewing its claim shows that it belongs to another agent or is done. hold and service use the
 * printer waits without a null check, so setPrinterWaits must have supplied them first.
 */
#include "app/HeldRequestQueue.h"

#include "common/Log.h"
#include "printer/PrinterWaits.h"

#include <algorithm>

namespace kestrel {

void HeldRequestQueue::setPrinterWaits(print::PrinterWaits* waits, int limitSecs, Renew renew) {
    waits_ = waits;
    waitLimitSecs_ = limitSecs;
    renew_ = std::move(renew);
}

bool HeldRequestQueue::contains(std::int32_t RMA_ID) const {
    for (const Request& held : held_)
        if (held.details.RMA_ID == RMA_ID)
            return true;
    return false;
}

void HeldRequestQueue::hold(const TRemoteActionDetails& details, const QDateTime& now) {
    // Both times start at now: since stays fixed and measures the whole wait, while renewed moves
    // on with each renewal of the claim.
    held_.append({details, now, waits_->requestPrinters(), now});
    log_.write(QStringLiteral("remote action %1 stays unmarked while tickets of it wait for %2")
                   .arg(details.RMA_ID)
                   .arg(held_.back().printers.join(QStringLiteral(", "))));
    waits_->showWaiting();
}

void HeldRequestQueue::service(const QDateTime& now, const Run& run,
                               const std::function<bool()>& stopped) {
    // Comes first so that requests no longer this agent's are dropped before any is printed again.
    renewClaims(now);
    waits_->checkFaulted();
    // i moves on only when a request stays; after a removal the next one has slid into the same
    // place.
    for (qsizetype i = 0; i < held_.size() && !stopped();) {
        const Request held = held_[i];
        const bool over = held.since.secsTo(now) >= waitLimitSecs_;
        bool printerBack = false;
        // One printer out of fault is enough. A request waiting for A and B runs when A is back,
        // and if B's tickets still wait its list is then taken anew from the waits.
        for (const QString& printer : held.printers)
            printerBack = printerBack || !waits_->inFault(printer);
        if (!over && !printerBack) {
            ++i;
            continue;
        }
        if (over)
            log_.write(QStringLiteral("remote action %1 waited %2 s for %3 ([Agent] "
                                      "PrinterWaitLimit): its tickets are tried once more and a "
                                      "fault now fails them")
                           .arg(held.details.RMA_ID)
                           .arg(held.since.secsTo(now))
                           .arg(held.printers.join(QStringLiteral(", "))));
        else
            log_.write(QStringLiteral("remote action %1: printing what waited for %2")
                           .arg(held.details.RMA_ID)
                           .arg(held.printers.join(QStringLiteral(", "))));
        if (run(held.details, over)) {
            held_[i].printers = waits_->requestPrinters();
            ++i;
            continue;
        }
        waits_->endRequest(held.details.RMA_ID);
        held_.removeAt(i);
    }
    waits_->showWaiting();
}

void HeldRequestQueue::renewClaims(const QDateTime& now) {
    if (!renew_)
        return;
    // With a lease of 120 s a claim is due after 40 s and must be renewed after 80 s. The lower
    // bound of 1 keeps a lease under 3 s from making claims due at every moment.
    const qint64 renewAfter = std::max(1, claimLeaseSecs_ / 3);
    const qint64 mustRenewAfter = std::max<qint64>(renewAfter, claimLeaseSecs_ * 2 / 3);
    // The due ones, longest unrenewed first; renewing every one at every step cost a write per
    // held request (0.7 s a step with 190 held).
    QList<qsizetype> due;
    for (qsizetype i = 0; i < held_.size(); ++i)
        if (held_[i].renewed.secsTo(now) >= renewAfter)
            due.append(i);
    std::stable_sort(due.begin(), due.end(), [this](qsizetype a, qsizetype b) {
        return held_[a].renewed < held_[b].renewed;
    });
    QList<qsizetype> gone;
    for (qsizetype n = 0; n < due.size(); ++n) {
        Request& held = held_[due[n]];
        // With 20 claims due, the first 8 are tried and the ninth only if it is 80 s old or more.
        // Stopping here is enough because the list is sorted: those that follow were renewed no
        // earlier.
        if (n >= MaxRenewalsPerStep && held.renewed.secsTo(now) < mustRenewAfter)
            break;
        bool ours = true;
        if (!renew_(held.details.RMA_ID, &ours))
            continue; // the database did not answer: asked again at the next step
        held.renewed = now;
        if (!ours)
            gone.append(due[n]);
    }
    // Removed from the highest index down, so the indexes still to come stay valid.
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (const qsizetype i : gone) {
        log_.write(QStringLiteral("remote action %1 waited for its printer but is no longer "
                                  "this agent's (done, or taken by another agent); left to it")
                       .arg(held_[i].details.RMA_ID));
        waits_->endRequest(held_[i].details.RMA_ID);
        held_.removeAt(i);
    }
}

} // namespace kestrel
