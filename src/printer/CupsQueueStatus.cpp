/*
 * Reduces what CUPS reports about a queue to one level, an English reason and a short key from
 * which the operator's Persian sentence is chosen. of() sorts the state reasons into faults and
 * warnings, adds the queue's own stopped or rejecting condition, and lets any fault outrank all
 * warnings. operatorText() later turns the key into text for a given printer name.
 */
#include "printer/CupsQueueStatus.h"

namespace kestrel::print {

CupsQueueStatus CupsQueueStatus::of(bool found, int state, bool accepting,
                                    const QStringList& reasons) {
    CupsQueueStatus status;
    // Without a queue the other arguments mean nothing, so they are not looked at.
    if (!found) {
        status.level = Level::Fault;
        status.reason = QStringLiteral("CUPS does not know the queue");
        status.operatorKey = QStringLiteral("offline");
        return status;
    }
    QStringList faults;
    QStringList warnings;
    QString key;
    for (const QString& reason : reasons) {
        // Tested before the names, so "media-empty-warning" is a warning and never reaches the
        // paper fault below.
        if (reason.endsWith(QStringLiteral("-warning"))) {
            warnings.append(reason);
            continue;
        }
        // "-report" reasons are news, not trouble; "offline-report" is the one that is.
        if (reason.endsWith(QStringLiteral("-report")) &&
            reason != QStringLiteral("offline-report"))
            continue;
        // Only the copy loses its suffix for matching: "media-jam-error" is compared as
        // "media-jam" but listed in the reason in full. A reason that fits no group below, such as
        // "none", adds nothing.
        QString name = reason;
        if (name.endsWith(QStringLiteral("-error")))
            name.chop(6);
        if (name == QStringLiteral("media-empty") || name == QStringLiteral("media-needed") ||
            name == QStringLiteral("media-jam")) {
            faults.append(reason);
            // Paper replaces a key already set, while the other groups fill only an empty one.
            // "cover-open" followed by "media-empty" therefore ends as "paper", and "cover-open"
            // followed by "offline" stays "cover".
            key = QStringLiteral("paper");
        } else if (name == QStringLiteral("cover-open") || name == QStringLiteral("door-open")) {
            faults.append(reason);
            if (key.isEmpty())
                key = QStringLiteral("cover");
        } else if (name == QStringLiteral("offline-report") || name == QStringLiteral("offline") ||
                   name == QStringLiteral("shutdown") || name == QStringLiteral("timed-out")) {
            faults.append(reason);
            if (key.isEmpty())
                key = QStringLiteral("offline");
        } else if (name == QStringLiteral("other") || name == QStringLiteral("paused") ||
                   name == QStringLiteral("stopped") || name == QStringLiteral("stopping")) {
            faults.append(reason);
            if (key.isEmpty())
                key = name == QStringLiteral("other") ? QStringLiteral("error")
                                                      : QStringLiteral("stopped");
        }
    }
    // 5 is the IPP printer-state value for stopped. The key is set only when no reason gave one,
    // so a queue stopped by a paper fault still tells the operator about the paper.
    if (state == 5) {
        faults.prepend(QStringLiteral("the queue is stopped"));
        if (key.isEmpty())
            key = QStringLiteral("stopped");
    }
    // Prepended last, so it leads the text: a stopped and rejecting queue reads "the queue is
    // rejecting jobs, the queue is stopped", then the other faults.
    if (!accepting) {
        faults.prepend(QStringLiteral("the queue is rejecting jobs"));
        if (key.isEmpty())
            key = QStringLiteral("stopped");
    }
    // With a fault present the warnings are left out of the reason. A warning alone sets no
    // operatorKey, and with neither the status keeps its initial values.
    if (!faults.isEmpty()) {
        status.level = Level::Fault;
        status.reason = faults.join(QStringLiteral(", "));
        status.operatorKey = key;
    } else if (!warnings.isEmpty()) {
        status.level = Level::Warning;
        status.reason = warnings.join(QStringLiteral(", "));
    }
    return status;
}

// Every key that of() sets has a branch here; a new one needs its own, or the operator gets the
// empty string, as for a warning.
QString CupsQueueStatus::operatorText(const QString& printerName) const {
    if (operatorKey == QStringLiteral("paper"))
        return QStringLiteral("کاغذ چاپگر %1 تمام شده است").arg(printerName);
    if (operatorKey == QStringLiteral("cover"))
        return QStringLiteral("درب چاپگر %1 باز است").arg(printerName);
    if (operatorKey == QStringLiteral("offline"))
        return QStringLiteral("چاپگر %1 در دسترس نیست").arg(printerName);
    if (operatorKey == QStringLiteral("stopped"))
        return QStringLiteral("چاپگر %1 متوقف شده است").arg(printerName);
    if (operatorKey == QStringLiteral("error"))
        return QStringLiteral("چاپگر %1 خطا دارد").arg(printerName);
    return QString();
}

} // namespace kestrel::print
