#pragma once

#include "platform/PrintSpooler.h"
#include "printer/Printer.h"

namespace kestrel::print {

// A queue of the print spooler (a CUPS destination). A ticket is one job, a PDF rendered at the
// print quality on the report's paper, followed for a bounded time until the spooler says it
// completed. Never a raw queue: a receipt printer would print the PDF's bytes as garbage.
class QueuePrinter final : public Printer {
public:
    QueuePrinter(platform::InstalledPrinter entry, platform::PrintSpooler& spooler)
        : Printer(std::move(entry)), spooler_(spooler) {}

    Description describe() const override;
    PrinterState status(ReceiptStatusMemory* memory = nullptr) const override;
    Outcome print(report::Report& report, PrintSession& session, QString* error) override;
    bool canConfirm() const override { return true; }
    QString remedy(const PrinterState& state) const override;

    // The options of a job for a printed (or prepared) report: its paper, for a roll the page
    // as laid out (it grows past the form's length to hold wrapped rows), the quality.
    static platform::PrintSpooler::Options jobOptions(const report::Report& report);

    // What a queue's state says, in the printer vocabulary: its stop, its refusal of jobs and
    // its fault reasons, or its warnings when it has no fault; news left out.
    static QStringList reasonsOf(const platform::PrintSpooler::QueueState& queue);
    // The queue named so, asked now. rawIsFault: a ticket's PDF would reach it (not an ESC/POS
    // job).
    static PrinterState queueStatus(platform::PrintSpooler& spooler, const QString& queue,
                                    const QString& printerName, bool rawIsFault);

private:
    Outcome follow(int job, PrintSession& session, QString* error);

    platform::PrintSpooler& spooler_;
};

} // namespace kestrel::print
