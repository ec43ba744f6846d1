#pragma once

#include "platform/InstalledPrinter.h"
#include "platform/PrinterSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel::platform {

class PrintSpooler;

// The installed-printer list: the spooler's queues in its own order, then the printers of
// agent.ini in their order. A position in this list is a printer index. The spooler is asked
// afresh on every call, as printers come and go while the agent runs: take a snapshot() once
// per job and print on an entry of that same snapshot (print::PrinterOutput).
class InstalledPrinters final {
public:
    // configured: the printers of agent.ini. spooler: the system's by default.
    explicit InstalledPrinters(QList<InstalledPrinter> configured, PrintSpooler* spooler = nullptr);

    // When the spooler cannot be reached the list holds the printers of agent.ini alone and
    // cupsError says why.
    QList<InstalledPrinter> list(QString* cupsError = nullptr) const;
    PrinterSnapshot snapshot() const;
    // Position of the printer named so, letter case ignored; -1 when absent.
    int indexOf(const QString& name) const;

private:
    QList<InstalledPrinter> configured_;
    PrintSpooler* spooler_;
};

} // namespace kestrel::platform
