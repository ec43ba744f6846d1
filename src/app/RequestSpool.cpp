/*
 * Stores print requests in a db::TicketSpool as compact JSON and follows the tickets of the one
 * being printed by their position. A request enters through add(), comes back through pending() in
 * a later run, and is closed by marked() and finished(). For printing, begin() loads one request's
 * ticket states and restarts the count; each nextTicket() then moves on by one, and the output
 * callbacks record against that position. Tickets must therefore come in the same order on every
 * run, since their state is looked up by position alone. Spool errors in these steps go to the log
 * and do not stop the caller.
 */
#include "app/RequestSpool.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "db/TicketSpool.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrel {

namespace {

// With RMA_ID, this text is what holds() looks a request up by, so add() has to store it in
// exactly the same form.
QString queuedAt(const TRemoteActionDetails& details) {
    return details.RMA_Date + QLatin1Char(' ') + details.RMA_Time;
}

} // namespace

RequestSpool::RequestSpool(db::TicketSpool& spool, const Clock& clock, const Log& log)
    : spool_(spool), clock_(clock), log_(log) {}

QByteArray RequestSpool::Encode(const TRemoteActionDetails& d) {
    QJsonObject o;
    o.insert(QStringLiteral("RMA_ID"), d.RMA_ID);
    o.insert(QStringLiteral("RMA_FCT_ID"), d.RMA_FCT_ID);
    o.insert(QStringLiteral("RMA_ActionType"), d.RMA_ActionType);
    // Keeps the value that 8 bits cannot carry: a stored 300 travels here while RMA_ActionType
    // holds UnknownActionType. Without a separate stored value, the narrow one is written twice.
    o.insert(QStringLiteral("RMA_ActionTypeAsStored"),
             static_cast<qint64>(d.RMA_ActionTypeAsStored.value_or(d.RMA_ActionType)));
    o.insert(QStringLiteral("RMA_Date"), d.RMA_Date);
    o.insert(QStringLiteral("RMA_Time"), d.RMA_Time);
    o.insert(QStringLiteral("RMA_isDraft"), d.RMA_isDraft);
    o.insert(QStringLiteral("RMA_FCT_Style"), d.RMA_FCT_Style);
    o.insert(QStringLiteral("RMA_Description"), d.RMA_Description);
    o.insert(QStringLiteral("RMA_UAC_ID"), d.RMA_UAC_ID);
    o.insert(QStringLiteral("RMA_LKP_PDA_ID"), d.RMA_LKP_PDA_ID);
    o.insert(QStringLiteral("RMA_PDA_Title"), d.RMA_PDA_Title);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool RequestSpool::Decode(const QByteArray& bytes, TRemoteActionDetails* d) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // Only the id is demanded, because toInt() would turn a missing one into 0 and pass it off as
    // a real request. Other absent fields fall back to 0, false or empty text. Up to here *d is
    // untouched.
    if (!o.value(QStringLiteral("RMA_ID")).isDouble())
        return false;
    d->RMA_ID = o.value(QStringLiteral("RMA_ID")).toInt();
    d->RMA_FCT_ID = o.value(QStringLiteral("RMA_FCT_ID")).toInt();
    d->RMA_ActionType =
        static_cast<std::uint8_t>(o.value(QStringLiteral("RMA_ActionType")).toInt());
    // Needs RMA_ActionType to be set first, as it is the fallback. The field always has a value
    // afterwards: a request encoded with type 5 and no stored value comes back with 5 in both.
    d->RMA_ActionTypeAsStored =
        o.value(QStringLiteral("RMA_ActionTypeAsStored")).toInteger(d->RMA_ActionType);
    d->RMA_Date = o.value(QStringLiteral("RMA_Date")).toString();
    d->RMA_Time = o.value(QStringLiteral("RMA_Time")).toString();
    d->RMA_isDraft = o.value(QStringLiteral("RMA_isDraft")).toBool();
    d->RMA_FCT_Style = static_cast<std::uint8_t>(o.value(QStringLiteral("RMA_FCT_Style")).toInt());
    d->RMA_Description = o.value(QStringLiteral("RMA_Description")).toString();
    d->RMA_UAC_ID = o.value(QStringLiteral("RMA_UAC_ID")).toInt();
    d->RMA_LKP_PDA_ID = o.value(QStringLiteral("RMA_LKP_PDA_ID")).toInt();
    d->RMA_PDA_Title = o.value(QStringLiteral("RMA_PDA_Title")).toString();
    // Encode() does not write these two, so they are reset here in case the caller passes a
    // details object that was used before.
    d->IsRepeat = false;
    d->EarlierClaimHolder.clear();
    return true;
}

bool RequestSpool::add(const TRemoteActionDetails& details) {
    db::TicketSpool::Entry entry;
    // The request and order numbers are also kept outside the JSON, so pending() can still name
    // both when the JSON cannot be decoded.
    entry.requestId = details.RMA_ID;
    entry.queued = queuedAt(details);
    entry.orderId = details.RMA_FCT_ID;
    entry.request = Encode(details);
    entry.spooled = clock_.now();
    QString error;
    if (spool_.add(entry, &error))
        return true;
    log_.write(QStringLiteral("remote action %1 could not be written to the ticket spool (%2)")
                   .arg(details.RMA_ID)
                   .arg(error.simplified()));
    return false;
}

bool RequestSpool::holds(const TRemoteActionDetails& details) {
    QString error;
    const bool held = spool_.holds(details.RMA_ID, queuedAt(details), &error);
    // The error text decides, not the result: false alone could also mean that the request is
    // simply not in the spool.
    if (!error.isEmpty())
        log_.write(
            QStringLiteral("the ticket spool could not be read (%1)").arg(error.simplified()));
    return held;
}

void RequestSpool::marked(std::int32_t RMA_ID) {
    // Not known here, the mark is sent once more after a restart: the queue takes it again.
    if (QString error; !spool_.setMarked(RMA_ID, &error))
        log_.write(QStringLiteral("remote action %1: its mark could not be noted in the ticket "
                                  "spool (%2)")
                       .arg(RMA_ID)
                       .arg(error.simplified()));
}

void RequestSpool::finished(std::int32_t RMA_ID) {
    // If this end is lost, pending() reports the request as unfinished and it goes through
    // printing again; nextTicket() then answers Confirmed for the tickets that printed() recorded.
    if (QString error; !spool_.finish(RMA_ID, clock_.now(), &error))
        log_.write(QStringLiteral("remote action %1: its end could not be noted in the ticket "
                                  "spool (%2); after a restart its confirmed tickets are "
                                  "skipped")
                       .arg(RMA_ID)
                       .arg(error.simplified()));
}

QList<RequestSpool::Pending> RequestSpool::pending() {
    QList<Pending> out;
    QList<db::TicketSpool::Entry> entries;
    QString error;
    if (!spool_.pending(&entries, &error)) {
        log_.write(
            QStringLiteral("the ticket spool could not be read (%1)").arg(error.simplified()));
        // An empty list thus means either that nothing is left or that the read failed; only the
        // log tells which.
        return out;
    }
    for (const db::TicketSpool::Entry& entry : entries) {
        Pending p;
        if (!Decode(entry.request, &p.details)) {
            log_.write(QStringLiteral("remote action %1 in the ticket spool cannot be read; "
                                      "order %2's tickets of it are not printed")
                           .arg(entry.requestId)
                           .arg(entry.orderId));
            // The same bytes would fail to decode on every later run, so the entry is given an end
            // time and its tickets are given up.
            spool_.finish(entry.requestId, clock_.now());
            continue;
        }
        p.spooled = entry.spooled;
        p.marked = entry.marked;
        p.finished = entry.finished.isValid();
        out.append(p);
    }
    return out;
}

void RequestSpool::begin(std::int32_t RMA_ID) {
    // Zero means that no ticket is current yet; the first nextTicket() makes it 1.
    ordinal_ = 0;
    printer_.clear();
    QString error;
    loaded_ = spool_.load(RMA_ID, &error);
    if (!loaded_)
        log_.write(QStringLiteral("remote action %1: its tickets could not be read from the "
                                  "ticket spool (%2); they print with the request's own repeat "
                                  "flag")
                       .arg(RMA_ID)
                       .arg(error.simplified()));
}

print::TicketTracker::Past RequestSpool::nextTicket(const QString& printerName) {
    // Counts before anything else, so a ticket the caller skips still uses up its position. With
    // states Confirmed, Started and NotStarted, three calls return them in that order at positions
    // 1, 2 and 3. The printer name is kept because the output callbacks receive none.
    ++ordinal_;
    printer_ = printerName;
    if (!loaded_)
        return Past::Unknown;
    switch (spool_.state(ordinal_)) {
    case db::TicketSpool::State::NotStarted:
        return Past::NotStarted;
    case db::TicketSpool::State::Started:
        return Past::Started;
    case db::TicketSpool::State::Confirmed:
        return Past::Confirmed;
    }
    // Reached only if state() yields a value outside the three cases. With no default label, the
    // compiler can warn when a new state is added.
    return Past::Unknown;
}

void RequestSpool::outputStarts() {
    // The record has to be made before output leaves: a stop in between would print the ticket
    // again without the repeat mark.
    recordStart(true);
}

// As with the ticket ledger: a ticket file appears whole by its rename, after this returns.
void RequestSpool::outputPublishes() {
    recordStart(false);
}

void RequestSpool::recordStart(bool synced) {
    // Without loaded states, or before the first nextTicket(), there is no position to record
    // against.
    if (!loaded_ || ordinal_ == 0)
        return;
    QString error;
    // A failure is only logged, and the ticket still prints.
    if (!spool_.start(ordinal_, printer_, clock_.now(), synced, &error))
        log_.write(QStringLiteral("remote action %1: the start of ticket %2 could not be "
                                  "recorded in the ticket spool (%3); if the agent stops now it "
                                  "prints again without the repeat mark")
                       .arg(spool_.loadedRequest())
                       .arg(ordinal_)
                       .arg(error.simplified()));
}

void RequestSpool::printed() {
    if (!loaded_ || ordinal_ == 0)
        return;
    QString error;
    // Turns a started ticket into a confirmed one. If the agent stops before this, the ticket
    // stays Started and prints again with the repeat mark.
    if (!spool_.confirm(ordinal_, clock_.now(), &error))
        log_.write(QStringLiteral("remote action %1: ticket %2 printed but could not be recorded "
                                  "in the ticket spool (%3); a restart would print it again, "
                                  "marked")
                       .arg(spool_.loadedRequest())
                       .arg(ordinal_)
                       .arg(error.simplified()));
}

} // namespace kestrel
