#pragma once

#include "printer/Printer.h"

namespace kestrel::print {

// A file printer of agent.ini: each ticket is a file in its folder,
// "<yyyy-MM-dd_HHmmss>_<file name or title>_<n>.pdf|png", never over an existing file, whole or
// not at all and readable by its owner only (TicketFiles).
class FilePrinter final : public Printer {
public:
    // A folder with less room than this fails its tickets (a receipt PNG is about 200 KB, an
    // A4 invoice a few hundred); below the second it is a warning.
    static constexpr qint64 TicketRoomBytes = 2LL * 1024 * 1024;
    static constexpr qint64 LowRoomBytes = 200LL * 1024 * 1024;

    explicit FilePrinter(platform::InstalledPrinter entry) : Printer(std::move(entry)) {}

    Description describe() const override;
    PrinterState status(ReceiptStatusMemory* memory = nullptr) const override;
    Outcome print(report::Report& report, PrintSession& session, QString* error) override;
    bool canConfirm() const override { return true; }
    QString remedy(const PrinterState& state) const override;

    // A folder of tickets: writable, with room; a missing one, whether it can be made there (its
    // first ticket makes it). Creates nothing.
    static PrinterState folderStatus(const QString& printerName, const QString& directory);
};

} // namespace kestrel::print
