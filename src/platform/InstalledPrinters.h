#pragma once

#include "common/AgentConfig.h"
#include "platform/InstalledPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {
class Clock;
}

namespace kestrel::report {
class Report;
}

namespace kestrel::platform {

// The installed-printer list: the CUPS destinations in the scheduler's order, then the file
// printers of agent.ini in their order. A position in this list is a printer index. CUPS is
// asked afresh on every call, as printers come and go while the agent runs.
class InstalledPrinters final {
public:
    InstalledPrinters(QList<FilePrinter> filePrinters, const Clock& clock);

    // When CUPS cannot be reached the list holds the file printers alone and cupsError says why.
    QList<InstalledPrinter> list(QString* cupsError = nullptr) const;
    QStringList names() const;
    // Position of the printer named so, letter case ignored; -1 when absent.
    int indexOf(const QString& name) const;

    // Prints the report on entry index with the report's title and print quality.
    // A CUPS destination gets one job, a PDF rendered at the print quality on the report's
    // paper; a file printer writes "<title>_<yyyyMMdd-HHmmss>_<n>.pdf|png" into its folder,
    // never over an existing file. False with an English reason on any failure.
    bool print(int index, report::Report& report, QString* error = nullptr);

    // The files the last print wrote (file printers; PNG pages after the first included).
    const QStringList& lastFiles() const { return lastFiles_; }
    // The CUPS job id of the last print, 0 when none.
    int lastJobId() const { return lastJobId_; }

private:
    bool printOnCups(const QString& destination, report::Report& report, QString* error);
    bool printToFile(const InstalledPrinter& printer, report::Report& report, QString* error);

    QList<FilePrinter> filePrinters_;
    const Clock& clock_;
    QStringList lastFiles_;
    int lastJobId_ = 0;
};

} // namespace kestrel::platform
