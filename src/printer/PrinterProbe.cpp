/*
 * Turns three kinds of printer check into one PrinterState: a spooler queue's state, a receipt
 * printer's status answer, or a look at a ticket folder and its disk. ProbePrinter picks the check
 * by the entry's kind, and a receipt printer whose transport is CUPS is judged by its queue. Each
 * check tests in order and returns at the first fault, so the reason names one cause even when
 * several hold. The only state shared between probes is the optional receipt memory, which is read
 * before the printer is asked and updated after.
 */
#include "printer/PrinterProbe.h"

#include "platform/InstalledPrinter.h"
#include "platform/linux/CupsClient.h"
#include "printer/CupsQueueStatus.h"
#include "printer/ReceiptSession.h"
#include "printer/ReceiptStatusMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

namespace kestrel::print {

namespace {

PrinterState fault(const QString& reason, const QString& operatorText) {
    return {PrinterState::Level::Fault, reason, operatorText};
}

// Asks about queue but words the operator's text with printerName, since the two differ for a
// receipt printer reached through CUPS.
PrinterState fromCups(const QString& printerName, const QString& queue) {
    const platform::cups::QueueState state = platform::cups::queueState(queue);
    const CupsQueueStatus status =
        CupsQueueStatus::of(state.found, state.state, state.accepting, state.reasons);
    switch (status.level) {
    case CupsQueueStatus::Level::Healthy:
        return {PrinterState::Level::Ready, {}, {}};
    case CupsQueueStatus::Level::Warning:
        return {PrinterState::Level::Warning, status.reason, status.operatorText(printerName)};
    case CupsQueueStatus::Level::Fault:
        break;
    }
    return fault(status.reason, status.operatorText(printerName));
}

PrinterState fromReceipt(const QString& printerName, const ReceiptPrinter& printer,
                         ReceiptStatusMemory* memory) {
    // Without a memory the request starts from Unknown, so earlier answers play no part in how
    // silence is judged.
    const ReceiptOutcome outcome = AskReceiptStatus(
        printerName, printer, memory ? memory->known(printer, true) : ReceiptReturn::Unknown);
    // Comes before the returns below, so failed and silent outcomes are handed to the memory as
    // well as good ones.
    if (memory)
        memory->learn(printer, outcome);
    // Tested before printed, so a stalled printer keeps its own error text and is not called
    // unreachable.
    if (outcome.stalled)
        return fault(outcome.error, outcome.operatorText);
    if (!outcome.printed)
        return fault(QStringLiteral("not reachable: %1").arg(outcome.error), outcome.operatorText);
    // Silence gives Unknown rather than Fault, and canPrint() stays true for it. The reason tells
    // a printer that was asked from one set not to be asked.
    if (outcome.silent)
        return {PrinterState::Level::Unknown,
                printer.statusChecks ? QStringLiteral("reachable; answers no status request")
                                     : QStringLiteral("reachable; status=none, not asked"),
                {}};
    // The status is read only here, once a stall, an unreachable printer and silence are ruled
    // out.
    switch (outcome.status.level) {
    case EscPosStatus::Level::Healthy:
        return {PrinterState::Level::Ready, {}, {}};
    case EscPosStatus::Level::Warning:
        return {PrinterState::Level::Warning, outcome.status.reason(), outcome.operatorText};
    case EscPosStatus::Level::Fault:
        break;
    }
    return fault(outcome.status.reason(), outcome.operatorText);
}

} // namespace

QString PrinterState::describe() const {
    switch (level) {
    case Level::Ready:
        return QStringLiteral("ready");
    case Level::Warning:
        return QStringLiteral("warning: ") + reason;
    case Level::Fault:
        return QStringLiteral("fault: ") + reason;
    case Level::Unknown:
        break;
    }
    return reason.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("unknown: ") + reason;
}

PrinterState ProbeTicketFolder(const QString& printerName, const QString& directory) {
    // An empty path has to stop here: QDir would take it for the current directory and the checks
    // would judge that instead.
    if (directory.isEmpty())
        return fault(QStringLiteral("no folder \"%1\"").arg(directory),
                     QStringLiteral("پوشه چاپگر %1 در دسترس نیست").arg(printerName));
    // Only looked at: a folder made here by root (sudo kestrelctl printers) would be root's,
    // and the service could not print into it. A missing one is made by its first ticket, so
    // the nearest folder above it is what must take it.
    QString existing = QDir::cleanPath(QDir(directory).absolutePath());
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    // The walk also stops at a plain file, under which no folder can be made.
    if (!QFileInfo(existing).isDir())
        return fault(QStringLiteral("its folder \"%1\" cannot be made: %2 is not a folder")
                         .arg(directory, existing),
                     QStringLiteral("پوشه چاپگر %1 در دسترس نیست").arg(printerName));
    const QByteArray path = QFile::encodeName(existing);
    // Adding an entry to a folder takes both write and search permission. The answer holds for the
    // user running the probe.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return fault(
            existing == QDir::cleanPath(QDir(directory).absolutePath())
                ? QStringLiteral("its folder \"%1\" cannot be written").arg(directory)
                : QStringLiteral("its folder \"%1\" cannot be made in %2").arg(directory, existing),
            QStringLiteral("پوشه چاپگر %1 قابل نوشتن نیست").arg(printerName));
    QStorageInfo storage(existing);
    storage.refresh();
    if (storage.isReadOnly())
        return fault(
            QStringLiteral("its folder \"%1\" is on a read-only file system").arg(directory),
            QStringLiteral("پوشه چاپگر %1 قابل نوشتن نیست").arg(printerName));
    // An unknown size is no fault. With 1500000 bytes free, under the 2097152 needed, the text
    // says 1464 KB; exactly 2097152 passes.
    if (storage.isValid() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() < kTicketRoomBytes)
        return fault(QStringLiteral("its folder \"%1\" has %2 KB free, less than a ticket needs")
                         .arg(directory)
                         .arg(storage.bytesAvailable() / 1024),
                     QStringLiteral("پوشه چاپگر %1 جا ندارد").arg(printerName));
    return {PrinterState::Level::Ready, {}, {}};
}

PrinterState ProbePrinter(const platform::InstalledPrinter& printer, ReceiptStatusMemory* memory) {
    switch (printer.kind) {
    case platform::InstalledPrinter::Kind::Cups:
        return fromCups(printer.name, printer.name);
    case platform::InstalledPrinter::Kind::File:
        return ProbeTicketFolder(printer.name, printer.directory);
    case platform::InstalledPrinter::Kind::Receipt:
        if (printer.receipt.transport == ReceiptPrinter::Transport::Cups)
            return fromCups(printer.name, printer.receipt.cupsQueue);
        return fromReceipt(printer.name, printer.receipt, memory);
    }
    // A kind without a case above gets the default state, whose level is Unknown.
    return {};
}

} // namespace kestrel::print
