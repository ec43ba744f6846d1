#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::print {

// What a printer says of itself now: ready, ready with a warning (paper near its end), in
// fault (a ticket would not come out), or unknown (it answers no status request).
struct PrinterState {
    enum class Level { Ready, Warning, Fault, Unknown };

    PrinterState() = default;
    PrinterState(Level level, QString reason, QString operatorText, QStringList reasons = {})
        : level(level), reason(std::move(reason)), operatorText(std::move(operatorText)),
          reasons(std::move(reasons)) {}

    Level level = Level::Unknown;
    // English, for the log and kestrelctl; empty when ready.
    QString reason;
    // Persian, for the operator, naming the printer; empty when there is nothing to tell.
    QString operatorText;
    // What it reports, in the printers' one vocabulary (PrinterReasons): "media-empty-error".
    QStringList reasons;

    bool canPrint() const { return level != Level::Fault; }
    // "ready", "warning: paper near its end", "fault: out of paper", "unknown: ..."
    QString describe() const;

    // The same thing to tell: what the operator reads, else the reason (a ticket's failure and
    // a status request word the same fault differently in English).
    friend bool operator==(const PrinterState& a, const PrinterState& b) {
        if (a.level != b.level || a.operatorText != b.operatorText)
            return false;
        return !a.operatorText.isEmpty() || a.reason == b.reason;
    }
};

} // namespace kestrel::print
