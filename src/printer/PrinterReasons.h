#pragma once

#include "printer/PrinterState.h"

#include <QString>
#include <QStringList>

namespace kestrel::print {

// The one vocabulary every printer kind says its state in: IPP's printer-state-reasons keywords
// ("media-empty-error", "cover-open-error", "offline-report", "media-low-warning", "paused"),
// and a few of the same form where IPP has no word (a receipt printer's cutter, a file
// printer's folder). Each has a severity, the English the log says and the Persian the operator
// reads. The ESC/POS status parser, the spooler's queue state and the folder check all answer
// in these words.
class PrinterReasons final {
public:
    enum class Severity { Report, Warning, Fault };

    // A keyword the vocabulary does not hold is a warning when it ends in "-warning" (it is its
    // own English then) and news otherwise.
    static Severity severityOf(const QString& keyword);
    static QString englishOf(const QString& keyword);
    // Names the printer; empty where there is nothing to tell the operator.
    static QString operatorTextOf(const QString& keyword, const QString& printerName);

    // The vocabulary's keyword for a reason as a spooler words it ("media-empty" and
    // "media-empty-error" are "media-empty-error"); the reason itself when it holds none.
    static QString canonical(const QString& reason);

    // The English of each, joined by ", ".
    static QString english(const QStringList& keywords);
    // The Persian of the weightiest (out of paper before a cover open before an error ...).
    static QString operatorText(const QStringList& keywords, const QString& printerName);

    // A printer's state from what it reports: in fault when one reason is a fault, else with a
    // warning when one is, else ready; reason is their English (what a probe adds to it is its
    // own), operatorText the weightiest one's Persian.
    static PrinterState stateOf(const QStringList& keywords, const QString& printerName);
};

} // namespace kestrel::print
