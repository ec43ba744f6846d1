#pragma once

#include "common/FilePrinter.h"
#include "platform/InstalledPrinter.h"
#include "platform/PrinterSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel::platform {

// The installed-printer list: the CUPS destinations in the scheduler's order, then the file
// printers of agent.ini in their order. A position in this list is a printer index. CUPS is
// asked afresh on every call, as printers come and go while the agent runs: take a snapshot()
// once per job and print on an entry of that same snapshot (print::PrinterOutput).
class InstalledPrinters final {
public:
    explicit InstalledPrinters(QList<FilePrinter> filePrinters);

    // When CUPS cannot be reached the list holds the file printers alone and cupsError says why.
    QList<InstalledPrinter> list(QString* cupsError = nullptr) const;
    PrinterSnapshot snapshot() const;
    QStringList names() const;
    // Position of the printer named so, letter case ignored; -1 when absent.
    int indexOf(const QString& name) const;

private:
    QList<FilePrinter> filePrinters_;
};

} // namespace kestrel::platform
