/*
 * Maps printer state keywords to a severity, an English phrase and a Persian sentence, all from
 * one constant table. Raw spooler words go through canonical() first, because every other lookup
 * matches the keyword exactly. stateOf() then folds a list of keywords into one PrinterState: the
 * worst severity sets the level, all the English phrases are joined, and a single sentence is
 * chosen for the operator. Keywords the table does not hold are still accepted, with a severity
 * taken from their ending and themselves as their English.
 */
#include "printer/PrinterReasons.h"

#include <QHash>

namespace kestrel::print {

namespace {

using Severity = PrinterReasons::Severity;

// What the operator is told, weightiest first.
enum class Tell {
    // Has the lowest value and would win every comparison by weight, so operatorText() drops it
    // before comparing. The order of these values is the ranking: moving one changes which
    // sentence the operator sees when several reasons of equal severity hold.
    Nothing,
    PaperOut,
    CoverOpen,
    Error,
    NotReady,
    Unreachable,
    NotAnswering,
    Stopped,
    NotInstalled,
    RawQueue,
    FolderMissing,
    FolderNotWritable,
    FolderFull,
    FolderLow,
    PaperLow,
};

// Several keywords share one sentence, so the operator's text is coarser than the English: a
// cutter error and an overheated head both read as Tell::Error. The switch has no default, which
// lets a compiler warn when a new Tell value lacks its sentence.
QString tellText(Tell tell, const QString& printer) {
    switch (tell) {
    case Tell::Nothing:
        break;
    case Tell::PaperOut:
        return QStringLiteral("کاغذ چاپگر %1 تمام شده است").arg(printer);
    case Tell::CoverOpen:
        return QStringLiteral("درب چاپگر %1 باز است").arg(printer);
    case Tell::Error:
        return QStringLiteral("چاپگر %1 خطا دارد").arg(printer);
    case Tell::NotReady:
        return QStringLiteral("چاپگر %1 آماده چاپ نیست").arg(printer);
    case Tell::Unreachable:
        return QStringLiteral("چاپگر %1 در دسترس نیست").arg(printer);
    case Tell::NotAnswering:
        return QStringLiteral("چاپگر %1 پاسخ نمی‌دهد").arg(printer);
    case Tell::Stopped:
        return QStringLiteral("چاپگر %1 متوقف شده است").arg(printer);
    case Tell::NotInstalled:
        return QStringLiteral("چاپگر %1 نصب نیست").arg(printer);
    case Tell::RawQueue:
        return QStringLiteral("چاپگر %1 صف خام چاپ است").arg(printer);
    case Tell::FolderMissing:
        return QStringLiteral("پوشه چاپگر %1 در دسترس نیست").arg(printer);
    case Tell::FolderNotWritable:
        return QStringLiteral("پوشه چاپگر %1 قابل نوشتن نیست").arg(printer);
    case Tell::FolderFull:
        return QStringLiteral("پوشه چاپگر %1 جا ندارد").arg(printer);
    case Tell::FolderLow:
        return QStringLiteral("پوشه چاپگر %1 جای کمی دارد").arg(printer);
    case Tell::PaperLow:
        return QStringLiteral("کاغذ چاپگر %1 رو به اتمام است").arg(printer);
    }
    return QString();
}

// One table row. The English is a pointer to a string literal, so nothing owns or frees it, and it
// is read as UTF-8.
struct Reason {
    Severity severity;
    const char* english;
    Tell tell;
};

// Built once, on the first call, and constant afterwards, which is what lets find() hand out
// pointers into it. A new keyword needs its row here, and a new Tell value only when no present
// sentence fits.
const QHash<QString, Reason>& vocabulary() {
    static const QHash<QString, Reason> reasons{
        // IPP's own.
        {QStringLiteral("media-empty-error"), {Severity::Fault, "out of paper", Tell::PaperOut}},
        {QStringLiteral("media-needed-error"), {Severity::Fault, "paper needed", Tell::PaperOut}},
        {QStringLiteral("media-jam-error"), {Severity::Fault, "paper jam", Tell::PaperOut}},
        {QStringLiteral("media-low-warning"),
         {Severity::Warning, "paper near its end", Tell::PaperLow}},
        {QStringLiteral("cover-open-error"), {Severity::Fault, "cover open", Tell::CoverOpen}},
        {QStringLiteral("door-open-error"), {Severity::Fault, "door open", Tell::CoverOpen}},
        {QStringLiteral("other-error"), {Severity::Fault, "error", Tell::Error}},
        {QStringLiteral("offline-report"), {Severity::Fault, "offline", Tell::Unreachable}},
        {QStringLiteral("shutdown-error"), {Severity::Fault, "shut down", Tell::Unreachable}},
        {QStringLiteral("timed-out-error"), {Severity::Fault, "timed out", Tell::Unreachable}},
        {QStringLiteral("paused"), {Severity::Fault, "paused", Tell::Stopped}},
        {QStringLiteral("stopping"), {Severity::Fault, "stopping", Tell::Stopped}},
        // A spooler's queue: its state and whether it takes jobs, and one without a driver.
        {QStringLiteral("stopped"), {Severity::Fault, "the queue is stopped", Tell::Stopped}},
        {QStringLiteral("rejecting-jobs"),
         {Severity::Fault, "the queue is rejecting jobs", Tell::Stopped}},
        {QStringLiteral("raw-queue-error"),
         {Severity::Fault, "a raw queue, which would print a ticket's PDF as garbage",
          Tell::RawQueue}},
        {QStringLiteral("not-installed-error"),
         {Severity::Fault, "not installed", Tell::NotInstalled}},
        // A receipt printer's own conditions (ESC/POS DLE EOT).
        {QStringLiteral("cutter-error"), {Severity::Fault, "cutter error", Tell::Error}},
        {QStringLiteral("unrecoverable-error"),
         {Severity::Fault, "unrecoverable error", Tell::Error}},
        {QStringLiteral("head-overheat-error"),
         {Severity::Fault, "print head too hot", Tell::Error}},
        {QStringLiteral("feed-button-error"),
         {Severity::Fault, "feed button held", Tell::NotReady}},
        {QStringLiteral("not-ready-error"), {Severity::Fault, "offline", Tell::NotReady}},
        {QStringLiteral("not-answering-error"),
         {Severity::Fault, "answers no status request though it did before", Tell::NotAnswering}},
        {QStringLiteral("status-unknown-report"),
         {Severity::Report, "answers no status request", Tell::Nothing}},
        // A file printer's folder.
        {QStringLiteral("folder-missing-error"),
         {Severity::Fault, "its folder cannot be made", Tell::FolderMissing}},
        {QStringLiteral("folder-not-writable-error"),
         {Severity::Fault, "its folder cannot be written", Tell::FolderNotWritable}},
        {QStringLiteral("folder-read-only-error"),
         {Severity::Fault, "its folder is on a read-only mount", Tell::FolderNotWritable}},
        {QStringLiteral("folder-full-error"),
         {Severity::Fault, "its folder has less room than a ticket needs", Tell::FolderFull}},
        {QStringLiteral("folder-low-warning"),
         {Severity::Warning, "its folder's disk is nearly full", Tell::FolderLow}},
    };
    return reasons;
}

// Null when the table lacks the keyword. The match is exact, including case and suffix, and the
// pointer refers to the shared table, so callers must not delete it.
const Reason* find(const QString& keyword) {
    const auto& reasons = vocabulary();
    const auto it = reasons.constFind(keyword);
    return it == reasons.cend() ? nullptr : &it.value();
}

} // namespace

// Tries the word as it stands before adding a suffix, so that "paused" and "stopped", which the
// table holds bare, come back unchanged.
QString PrinterReasons::canonical(const QString& reason) {
    const QString trimmed = reason.trimmed();
    if (find(trimmed))
        return trimmed;
    // Said without its severity ("media-empty", "offline"): the vocabulary's word for it.
    const bool suffixed = trimmed.endsWith(QStringLiteral("-error")) ||
                          trimmed.endsWith(QStringLiteral("-warning")) ||
                          trimmed.endsWith(QStringLiteral("-report"));
    // A word that already carries a severity is not given a second one; if the table lacks it, it
    // falls through to the last return.
    if (!suffixed) {
        // The first suffix that makes a known keyword wins. "offline" fails as "offline-error" and
        // becomes "offline-report"; "media-low" fails twice and becomes "media-low-warning".
        for (const QString& suffix :
             {QStringLiteral("-error"), QStringLiteral("-report"), QStringLiteral("-warning")}) {
            if (find(trimmed + suffix))
                return trimmed + suffix;
        }
    }
    // Unknown words come back too, without their surrounding spaces, so that the log can still
    // show them.
    return trimmed;
}

PrinterReasons::Severity PrinterReasons::severityOf(const QString& keyword) {
    if (const Reason* reason = find(keyword))
        return reason->severity;
    // An unknown keyword cannot put a printer in fault, even one ending in "-error": that takes a
    // row in the table.
    return keyword.endsWith(QStringLiteral("-warning")) ? Severity::Warning : Severity::Report;
}

QString PrinterReasons::englishOf(const QString& keyword) {
    if (const Reason* reason = find(keyword))
        return QString::fromUtf8(reason->english);
    return keyword;
}

// Empty both for an unknown keyword and for one whose row says Tell::Nothing.
QString PrinterReasons::operatorTextOf(const QString& keyword, const QString& printerName) {
    const Reason* reason = find(keyword);
    return reason ? tellText(reason->tell, printerName) : QString();
}

// Keeps the order and any repeats of the input; an empty list gives an empty string.
QString PrinterReasons::english(const QStringList& keywords) {
    QStringList parts;
    for (const QString& keyword : keywords)
        parts.append(englishOf(keyword));
    return parts.join(QStringLiteral(", "));
}

QString PrinterReasons::operatorText(const QStringList& keywords, const QString& printerName) {
    // Faults before warnings, then the weightiest, then the first said.
    const Reason* best = nullptr;
    // From "media-low-warning", "cover-open-error" and "media-empty-error", the low paper is taken
    // first, the open cover replaces it as a fault, and the missing paper replaces that because
    // PaperOut ranks before CoverOpen.
    for (const QString& keyword : keywords) {
        const Reason* reason = find(keyword);
        if (!reason || reason->tell == Tell::Nothing)
            continue;
        // The comparison is strict, so of two reasons with equal severity and weight the earlier
        // one stays. A warning never replaces a fault, whatever its weight.
        if (!best || (reason->severity == Severity::Fault && best->severity != Severity::Fault) ||
            (reason->severity == best->severity && reason->tell < best->tell))
            best = reason;
    }
    return best ? tellText(best->tell, printerName) : QString();
}

// An empty list is a ready printer with empty texts. The keywords should already be canonical: a
// bare "media-empty" is not found here and would count as mere news.
PrinterState PrinterReasons::stateOf(const QStringList& keywords, const QString& printerName) {
    PrinterState state;
    state.level = PrinterState::Level::Ready;
    for (const QString& keyword : keywords) {
        const Severity severity = severityOf(keyword);
        // Fault is final: the warning branch raises the level only from Ready, so the order of the
        // keywords does not matter. Severity::Report leaves the level alone but still adds its
        // English to the reason.
        if (severity == Severity::Fault)
            state.level = PrinterState::Level::Fault;
        else if (severity == Severity::Warning && state.level == PrinterState::Level::Ready)
            state.level = PrinterState::Level::Warning;
    }
    state.reasons = keywords;
    state.reason = english(keywords);
    state.operatorText = operatorText(keywords, printerName);
    return state;
}

} // namespace kestrel::print
