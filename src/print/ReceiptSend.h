#pragma once

#include "common/ReceiptPrinter.h"

#include <QByteArray>
#include <QString>

namespace kestrel::print {

// Sends one ESC/POS job on a worker thread while this thread's event loop keeps turning, so
// the tray and the timers stay alive during a printer's waits. A stop signal meanwhile ends
// the process at once (the job is then not counted printed: nothing was marked). Without an
// application object the job is sent on this thread. False with an English reason.
bool SendReceiptJobResponsive(const ReceiptPrinter& printer, const QByteArray& job, QString* error);

} // namespace kestrel::print
