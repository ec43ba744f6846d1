#pragma once

#include <functional>

#include "common/ReceiptPrinter.h"
#include "print/EscPosStatus.h"

#include <QByteArray>
#include <QString>

namespace kestrel::print {

// How one ticket went on a receipt printer.
struct ReceiptOutcome {
    // Every byte reached the printer and, where it answers status, it confirmed the ticket.
    bool printed = false;
    bool confirmed = false;
    // The printer answers no status request: printed means sent whole.
    bool silent = false;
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
// answers only once it has printed what came before, and counts the ticket printed only on
// that answer without a fault. A printer that does not answer the first request is taken as
// one without a return channel, and so is `status=none`. Blocking, every wait bounded.
// beforeJob runs once the printer said it can print, just before the job's first byte leaves.
ReceiptOutcome RunReceiptJob(const QString& printerName, const ReceiptPrinter& printer,
                             const QByteArray& job, double ticketLengthMm,
                             const std::function<void()>& beforeJob = {});

// The printer's status alone (DLE EOT 1-4), without a ticket: error set when it cannot be
// reached, silent when it answers no status request or its entry says status=none.
ReceiptOutcome AskReceiptStatus(const QString& printerName, const ReceiptPrinter& printer);

} // namespace kestrel::print
