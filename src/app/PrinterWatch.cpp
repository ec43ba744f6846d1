#include "app/PrinterWatch.h"

namespace kestrel {

PrinterWatch::PrinterWatch(print::PrinterWaits& waits, std::function<bool(QStringList*)> names,
                           std::function<bool()> idle)
    : waits_(waits), names_(std::move(names)), idle_(std::move(idle)) {
    timer.setInterval(IntervalMs);
    connect(&timer, &QTimer::timeout, this, [this] { check(); });
}

void PrinterWatch::start() {
    timer.start();
}

bool PrinterWatch::check() {
    if (idle_ && !idle_())
        return false;
    QStringList printers;
    if (!names_ || !names_(&printers))
        return false;
    // Asked in the background; the answers are taken by the next polling steps.
    waits_.watch(printers);
    done_ = true;
    return true;
}

void PrinterWatch::checkIfNeverDone() {
    if (!done_)
        check();
}

} // namespace kestrel
