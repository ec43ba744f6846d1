/*
 * Sends a finished report to an installed printer, either as a PDF job through CUPS or as PDF or
 * PNG files in a folder. The overload taking an index checks it against the snapshot and passes
 * the entry on; the other picks the path by the printer's kind. Each call first resets the
 * remembered files and job id, so afterwards they describe that call alone. Inner steps report a
 * bare reason, to which the printer's name is added at the end.
 */
#include "print/PrinterOutput.h"

#include "common/Clock.h"
#include "common/PrivateFiles.h"
#include "platform/linux/CupsClient.h"
#include "print/PrinterTarget.h"
#include "print/TicketFiles.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kestrel::print {

using platform::InstalledPrinter;
namespace cups = platform::cups;

namespace {

// What a report is as a file name on any file system the folder may live on, without blanks
// that a shell or a script would have to quote.
QString fileNameStem(const QString& title) {
    QString stem;
    for (const QChar c : title.trimmed()) {
        // Control characters are tested before blanks, so a tab turns into an underscore while a
        // space turns into a hyphen: "Order 12/3" becomes "Order-12_3".
        const bool bad = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        stem.append(bad ? QLatin1Char('_') : c.isSpace() ? QLatin1Char('-') : c);
    }
    // Some file systems do not keep trailing dots. A title made only of dots ends up empty and
    // falls back to "Report".
    while (stem.endsWith(QLatin1Char('.')))
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("Report") : stem;
}

QString millimetres(double mm) {
    // The two fixed decimals guarantee a point, so only zeros after it are cut: 80.00 gives "80",
    // 72.10 gives "72.1", and 210.00 keeps the zero of "210".
    return QString::number(mm, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

QList<QPair<QString, QString>> PrinterOutput::cupsJobOptions(const report::Report& report) {
    cups::Options options;
    const report::PageSetup& page = report.page();
    switch (page.paper()) {
    case report::Paper::A4:
        options.append({QStringLiteral("media"), QStringLiteral("A4")});
        break;
    case report::Paper::A5:
        options.append({QStringLiteral("media"), QStringLiteral("A5")});
        break;
    case report::Paper::Custom: {
        // The page as laid out: a roll grows past the form's length to hold wrapped rows.
        const QSizeF size = report.pages().empty() ? page.sizeMm() : report.pages().front().sizeMm;
        // The first page's size stands for the whole job; a page of 80 by 210.5 mm gives
        // "Custom.80x210.5mm". With no pages the form's own size is used.
        options.append({QStringLiteral("media"),
                        QStringLiteral("Custom.%1x%2mm")
                            .arg(millimetres(size.width()), millimetres(size.height()))});
        break;
    }
    }
    // With a quality of zero or less no resolution is requested, which leaves the choice to the
    // print queue.
    if (report.printQuality() > 0)
        options.append({QStringLiteral("printer-resolution"),
                        QStringLiteral("%1dpi").arg(report.printQuality())});
    return options;
}

bool PrinterOutput::print(const platform::PrinterSnapshot& printers, int index,
                          report::Report& report, QString* error) {
    if (index < 0 || index >= printers.entries.size()) {
        // This exit does not reach the other overload, so the previous job's files and id have to
        // be cleared here as well.
        lastFiles_.clear();
        lastJobId_ = 0;
        if (error) {
            *error = QStringLiteral("No installed printer has index %1; there are %2.")
                         .arg(index)
                         .arg(printers.entries.size());
            if (!printers.cupsError.isEmpty())
                *error += QLatin1Char(' ') + printers.cupsError;
        }
        return false;
    }
    return print(printers.entries[index], report, error);
}

bool PrinterOutput::print(const InstalledPrinter& printer, report::Report& report, QString* error) {
    lastFiles_.clear();
    lastJobId_ = 0;
    QString reason;
    // The helpers write through their error pointer unchecked, so they get a local string; the
    // caller's pointer may be null. On success the caller's text is emptied.
    const bool ok = printer.kind == InstalledPrinter::Kind::Cups
                        ? printOnCups(printer.name, report, &reason)
                        : printToFile(printer, report, &reason);
    if (error)
        *error = ok ? QString() : QStringLiteral("Printer \"%1\": %2").arg(printer.name, reason);
    return ok;
}

// Rendered to a PDF of our own and handed to CUPS with libcups, whose answer we can check
// (Qt's own CUPS engine drops a refused job without a word).
bool PrinterOutput::printOnCups(const QString& destination, report::Report& report,
                                QString* error) {
    // The folder and the PDF in it are deleted when this object goes out of scope, so the file
    // must have been handed over before the function returns.
    QTemporaryDir work;
    if (!work.isValid()) {
        *error = QStringLiteral("no temporary folder for the job: %1").arg(work.errorString());
        return false;
    }
    const QString path = work.filePath(QStringLiteral("job.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setCreator(QStringLiteral("RemoteAction"));
    PrinterTarget target(printer);
    if (!report.print(target)) {
        *error = report.lastError();
        return false;
    }
    // The options are built after drawing, when the report's pages can give the media size. A job
    // id of 0 means that no job was created, and the reason is then in error.
    lastJobId_ = cups::printFile(destination, path, report.title(), cupsJobOptions(report), error);
    return lastJobId_ != 0;
}

bool PrinterOutput::printToFile(const InstalledPrinter& printer, report::Report& report,
                                QString* error) {
    QString why;
    // An empty directory skips the folder creation and leaves why empty, which selects the general
    // message below.
    if (printer.directory.isEmpty() || !MakePrivateFolder(printer.directory, &why)) {
        *error = why.isEmpty()
                     ? QStringLiteral("cannot create the folder \"%1\"").arg(printer.directory)
                     : why;
        return false;
    }
    const bool png = printer.format == FilePrinter::Format::Png;
    // When first, then what and which order: "2026-12-16_031502_kitchen_order-12_1.pdf".
    const QString stem =
        clock_.now().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QLatin1Char('_') +
        fileNameStem(report.fileName().isEmpty() ? report.title() : report.fileName());
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".pdf");

    // Drawn under a temporary name and named only when whole (TicketFiles).
    const QString temporary = TemporaryTicketPath(printer.directory, suffix);
    QStringList written;
    bool drawn = false;
    if (png) {
        report::PngTarget target(temporary,
                                 report.printQuality() > 0 ? report.printQuality() : 203);
        drawn = report.print(target);
        // A PNG target writes a file per page, so the paths are known only after drawing. They are
        // collected even when drawing failed, because the cleanup below needs them.
        for (int i = 0; i < target.pages().size(); ++i)
            written.append(target.pagePath(i));
    } else {
        report::PdfTarget target(temporary);
        drawn = report.print(target);
        written.append(temporary);
    }
    // Nothing has its final name yet, so a failed drawing is undone by deleting the temporary
    // files, and lastFiles_ stays empty.
    if (!drawn) {
        *error = report.lastError();
        for (const QString& path : written)
            QFile::remove(path);
        return false;
    }
    return PublishTicketFiles(written, printer.directory, stem, suffix, &lastFiles_, error);
}

} // namespace kestrel::print
