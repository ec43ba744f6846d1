#pragma once

#include "printer/PrinterWaits.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace kestrel {

// Asks the printers the print lines name how they are, once the database is there and then
// every minute, between requests: paper near its end before the evening rush, a printer gone
// or back reaches the operator once, before a ticket needs it.
class PrinterWatch final : public QObject {
    Q_OBJECT

public:
    static constexpr int IntervalMs = 60000;

    // names: the printers in use, false while they cannot be read (no database yet). idle:
    // whether no request is being printed (a printer is not asked in the middle of a job).
    PrinterWatch(print::PrinterWaits& waits, std::function<bool(QStringList*)> names,
                 std::function<bool()> idle);

    void start();
    // Asks now; false when it could not (busy, or the names could not be read).
    bool check();
    // Asks now if it has never managed to (the polling step calls it until it has).
    void checkIfNeverDone();

    QTimer timer;

private:
    print::PrinterWaits& waits_;
    std::function<bool(QStringList*)> names_;
    std::function<bool()> idle_;
    bool done_ = false;
};

} // namespace kestrel
