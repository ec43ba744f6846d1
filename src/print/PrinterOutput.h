#pragma once

#include "platform/InstalledPrinter.h"
#include "platform/PrinterSnapshot.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kestrel {
class Clock;
}

namespace kestrel::report {
class Report;
}

namespace kestrel::print {

// Puts a laid-out report onto one entry of the installed-printer list. A CUPS destination
// gets one job, a PDF rendered at the print quality on the report's paper; a file printer
// writes "<yyyy-MM-dd_HHmmss>_<file name or title>_<n>.pdf|png" into its folder, never over an
// existing file, whole or not at all and readable by its owner only (TicketFiles).
class PrinterOutput final {
public:
    explicit PrinterOutput(const Clock& clock) : clock_(clock) {}

    // False with an English reason on any failure.
    bool print(const platform::InstalledPrinter& printer, report::Report& report,
               QString* error = nullptr);
    // Entry index of a snapshot the caller took once for the job.
    bool print(const platform::PrinterSnapshot& printers, int index, report::Report& report,
               QString* error = nullptr);

    // The options of a CUPS job for a printed (or prepared) report: its paper, for a roll the
    // page as laid out (it grows past the form's length to hold wrapped rows), the quality.
    static QList<QPair<QString, QString>> cupsJobOptions(const report::Report& report);

    // The files the last print wrote (file printers; PNG pages after the first included).
    const QStringList& lastFiles() const { return lastFiles_; }
    // The CUPS job id of the last print, 0 when none.
    int lastJobId() const { return lastJobId_; }

private:
    bool printOnCups(const QString& destination, report::Report& report, QString* error);
    bool printToFile(const platform::InstalledPrinter& printer, report::Report& report,
                     QString* error);

    const Clock& clock_;
    QStringList lastFiles_;
    int lastJobId_ = 0;
};

} // namespace kestrel::print
