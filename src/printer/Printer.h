#pragma once

#include "platform/InstalledPrinter.h"
#include "printer/PrinterState.h"

#include <QString>
#include <QStringList>

namespace kestrel::report {
class Report;
}

namespace kestrel::print {

class PrintSession;
class PrinterOutput;
class ReceiptStatusMemory;

// One installed printer, whatever reaches it: a queue of the print spooler (QueuePrinter), a
// folder of ticket files (FilePrinter), an ESC/POS receipt printer (EscPosPrinter). Made from
// its entry by MakePrinter, the one place that asks an entry its kind.
class Printer {
public:
    // How a print went.
    enum class Outcome {
        CameOut,
        // At the printer itself (in fault, gone, its folder full or read-only): may mend by
        // itself, so its ticket may wait for it.
        FailedAtPrinter,
        // Before the printer: the report could not be drawn, or the printer is set up wrong.
        FailedBefore,
    };

    // What it is and where, as kestrelctl and the test page say it.
    struct Description {
        QString name;
        // "CUPS", "PDF files in /var/lib/kestrel/out/kitchen", "ESC/POS receipt printer at
        // tcp://10.0.0.7:9100, 576 dots at 203 dpi"
        QString summary;
        // "CUPS queue", "files in /var/lib/kestrel/out/kitchen", "ESC/POS at tcp://10.0.0.7:9100"
        QString where;
        // How an installation check names it: "CUPS queue Kitchen", "file printer", "receipt
        // printer at tcp://10.0.0.7:9100"
        QString label;
        // Its printable width on an 80 mm roll, and its resolution.
        int dots = 576;
        int dpi = 203;
    };

    explicit Printer(platform::InstalledPrinter entry) : entry_(std::move(entry)) {}
    virtual ~Printer() = default;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    const platform::InstalledPrinter& entry() const { return entry_; }
    const QString& name() const { return entry_.name; }

    virtual Description describe() const = 0;

    // How it is now, asked the way its tickets reach it. Only looks: it creates nothing (a
    // folder made by root here would be root's). Blocking, bounded by the printer's timeout.
    // memory, when given: a receipt printer known to answer status is in fault when it does
    // not, and what it answers is learnt.
    virtual PrinterState status(ReceiptStatusMemory* memory = nullptr) const = 0;

    // Prints a laid-out report through what the session shares across tickets. error: the
    // English reason, then, when the printer said what is wrong, the operator's Persian text
    // on a line of its own. What came out confirmed is in the session (lastConfirmed).
    virtual Outcome print(report::Report& report, PrintSession& session, QString* error) = 0;

    // Whether the printer itself can say a ticket came out (a spooler's completed job, a
    // receipt printer's paper sensor); a file printer's ticket is whole once it has its name.
    virtual bool canConfirm() const = 0;

    // What an installer should do about that state; empty when nothing.
    virtual QString remedy(const PrinterState& state) const = 0;

    // Draws the report as this printer would print it into files in folder, printing nothing:
    // the page as a PDF or PNG file (format), through output as a file printer would; a receipt
    // printer's own 1-bit raster as PNG pages. files: what was written, first page first.
    virtual bool preview(report::Report& report, const QString& folder,
                         platform::InstalledPrinter::Format format, PrinterOutput& output,
                         QStringList* files, QString* error);

private:
    platform::InstalledPrinter entry_;
};

} // namespace kestrel::print
