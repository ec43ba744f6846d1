/*
 * Limits each text to MaxChars and leaves out undrawable characters, logging each loss once per
 * request. fit() collects the losses; report() logs and clears them, remembering them in the
 * "Said" lists so that later reports stay quiet. beginRequest() empties both, so it belongs before
 * a request's first fit().
 */
#include "layout/TicketTexts.h"

#include "common/Log.h"
#include "layout/UndrawableCharacters.h"

namespace kestrel::print {

void TicketTexts::beginRequest() {
    leftOut_.clear();
    leftOutSaid_.clear();
    cut_.clear();
    cutSaid_.clear();
}

QString TicketTexts::fit(const QString& text, const QString& what) {
    QString out = text;
    if (out.size() > MaxChars) {
        qsizetype keep = MaxChars;
        // Cutting between the halves of a surrogate pair would leave a lone half, so one unit less
        // is kept: MaxChars - 1.
        if (out.at(keep - 1).isHighSurrogate())
            --keep;
        if (!cut_.contains(what) && !cutSaid_.contains(what))
            cut_.insert(what, QStringLiteral("%1 has %2 characters; the ticket prints the first %3")
                                  .arg(what)
                                  .arg(text.size())
                                  .arg(keep));
        out.truncate(keep);
    }
    return LeaveOutUndrawable(out, &leftOut_);
}

void TicketTexts::report(const Log& log, const QString& reportTitle) {
    for (auto it = cut_.cbegin(); it != cut_.cend(); ++it) {
        cutSaid_.append(it.key());
        log.write(QStringLiteral("Report \"%1\": %2").arg(reportTitle, it.value()));
    }
    cut_.clear();
    QList<char32_t> fresh;
    for (const char32_t c : leftOut_)
        if (!leftOutSaid_.contains(c))
            fresh.append(c);
    leftOut_.clear();
    if (fresh.isEmpty())
        return;
    leftOutSaid_ += fresh;
    log.write(QStringLiteral("Report \"%1\": no font here can draw %2; left out of the ticket")
                  .arg(reportTitle, CharacterNames(fresh)));
}

void TicketTexts::beat() {
    if (!heartbeat_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Calls within a second of the last beat are dropped.
    if (now - lastBeat_ < std::chrono::seconds(1))
        return;
    lastBeat_ = now;
    heartbeat_();
}

} // namespace kestrel::print
