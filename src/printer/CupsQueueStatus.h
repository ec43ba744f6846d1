#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::print {

// Whether a CUPS queue can take a ticket now, from its state and state reasons: stopped or
// paused, out of paper, cover open, offline or in error is a fault (the ticket is not sent);
// a reason that ends in "-warning" is a warning (it prints).
class CupsQueueStatus final {
public:
    enum class Level { Healthy, Warning, Fault };

    Level level = Level::Healthy;
    QString reason;      // English, for the log
    QString operatorKey; // which Persian text: "paper", "cover", "offline", "stopped", "error"

    static CupsQueueStatus of(bool found, int state, bool accepting, const QStringList& reasons);

    QString operatorText(const QString& printerName) const;
};

} // namespace kestrel::print
