#pragma once

#include "platform/PrintSpooler.h"
#include "printer/Printer.h"

#include <QByteArray>
#include <QList>

namespace kestrel::report {
class BitImage;
}

namespace kestrel::print {

// An ESC/POS receipt printer of agent.ini, reached without a driver (raw TCP, a device file, a
// raw spooler queue): one job of the report's 1-bit raster, cut, with a drawer pulse after an
// invoice where its entry asks for one. It is asked its status before and after (ReceiptSession).
class EscPosPrinter final : public Printer {
public:
    EscPosPrinter(platform::InstalledPrinter entry, platform::PrintSpooler& spooler)
        : Printer(std::move(entry)), spooler_(spooler) {}

    Description describe() const override;
    PrinterState status(ReceiptStatusMemory* memory = nullptr) const override;
    Outcome print(report::Report& report, PrintSession& session, QString* error) override;
    // Where it answers status; one that never does prints unconfirmed.
    bool canConfirm() const override { return entry().receipt.statusChecks; }
    QString remedy(const PrinterState& state) const override;
    // Its 1-bit raster at its own width, as PNG pages at its resolution.
    bool preview(report::Report& report, const QString& folder,
                 platform::InstalledPrinter::Format format, PrinterOutput& output,
                 QStringList* files, QString* error) override;

    // A report as a receipt printer of those settings prints it: its 1-bit raster and the job.
    // False with the reason when it cannot be drawn.
    static bool receiptJob(const ReceiptPrinter& printer, report::Report& report, QByteArray* job,
                           QString* error, double* scale = nullptr);
    // The pages of that raster alone.
    static bool receiptRaster(const ReceiptPrinter& printer, report::Report& report,
                              QList<report::BitImage>* pages, QString* error,
                              double* scale = nullptr);

private:
    platform::PrintSpooler& spooler_;
};

} // namespace kestrel::print
