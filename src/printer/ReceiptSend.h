#pragma once

#include "common/ReceiptPrinter.h"
#include "printer/ReceiptSession.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestrel::print {

// Runs one receipt printer's ticket (RunReceiptJob) on a worker thread while this thread's
// event loop keeps turning, so the tray and the timers stay alive during a printer's waits. A
// stop signal meanwhile ends the process at once (the request is then not marked). Without an
// application object the ticket runs on this thread.
// heartbeat, when given, runs every few seconds of the wait; outputStarts runs on this thread
// once the printer said it can print, before the job's first byte leaves (the worker waits
// for it). known: what earlier sessions showed of its return channel.
ReceiptOutcome SendReceiptJobResponsive(const QString& printerName, const ReceiptPrinter& printer,
                                        const QByteArray& job, double ticketLengthMm,
                                        const std::function<void()>& heartbeat = {},
                                        const std::function<void()>& outputStarts = {},
                                        ReceiptReturn known = ReceiptReturn::Unknown);

} // namespace kestrel::print
