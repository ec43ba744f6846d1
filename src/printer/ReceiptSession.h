#pragma once

#include <functional>

#include "common/ReceiptPrinter.h"
#include "escpos/EscPosStatus.h"

#include <QByteArray>
#include <QString>

namespace kestrel::print {

// What earlier sessions showed of a printer's return channel (ReceiptStatusMemory).
enum class ReceiptReturn {
    // Never asked, or not for a while: asked, and a printer that does not answer the first
    // question is taken as one without a return channel.
    Unknown,
    // It has answered a status request before: silence now is a stall, never a one-way printer.
    TwoWay,
    // It did not answer lately: its tickets go unasked, unconfirmed, without waiting out the
    // question each time.
    Silent,
};

// How one ticket went on a receipt printer.
struct ReceiptOutcome {
    // A ticket (RunReceiptJob): every byte reached the printer and, where it answers status, it
    // confirmed the ticket. The status alone (AskReceiptStatus): the printer was reached and,
    // when asked, answered (or is silent); whatever fault it reports is in status, not here.
    bool printed = false;
    bool confirmed = false;
    // The printer answers no status request: printed means sent whole.
    bool silent = false;
    // Whether a status request was put to the printer, and whether it answered one.
    bool asked = false;
    bool answered = false;
    // A printer known to answer answered nothing: it stopped reading.
    bool stalled = false;
    // As the printer last reported it (a warning prints; a fault stops the ticket).
    EscPosStatus status;
    // English, for the log; empty when printed.
    QString error;
    // Persian, for the operator, when the printer said what is wrong.
    QString operatorText;
    // The agent began to end while the ticket was on its way: nothing is known of it.
    bool interrupted = false;
};

// One ticket on a receipt printer: asks its status first (DLE EOT 1-4) and sends nothing to a
// printer in fault; sends the job; then asks for its paper sensor (GS r 1), which the printer
// answers only once it has printed what came before, and its status again (cover opened or
// gone offline during the ticket), and counts the ticket printed only on those answers without
// a fault. The wait for them stretches while the printer still takes the job's bytes. A printer
// that does not answer the first request is taken as one without a return channel, unless it
// is known as TwoWay: then its silence fails the ticket before anything is sent. A Silent one
// and `status=none` are not asked. Blocking, every wait bounded. beforeJob runs once the
// printer said it can print, just before the job's first byte leaves.
ReceiptOutcome RunReceiptJob(const QString& printerName, const ReceiptPrinter& printer,
                             const QByteArray& job, double ticketLengthMm,
                             const std::function<void()>& beforeJob = {},
                             ReceiptReturn known = ReceiptReturn::Unknown);

// The printer's status alone (DLE EOT 1-4), without a ticket, asked whatever is known: error
// set when it cannot be reached, or when a TwoWay printer answers nothing; silent when it
// answers no status request or its entry says status=none.
ReceiptOutcome AskReceiptStatus(const QString& printerName, const ReceiptPrinter& printer,
                                ReceiptReturn known = ReceiptReturn::Unknown);

} // namespace kestrel::print
