#include "printer/FilePrinter.h"

#include "common/Clock.h"
#include "common/PrivateFiles.h"
#include "printer/PrintSession.h"
#include "printer/PrinterReasons.h"
#include "printer/TicketFiles.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

namespace kestrel::print {

namespace {

// What a report is as a file name on any file system the folder may live on, without blanks
// that a shell or a script would have to quote.
QString fileNameStem(const QString& title) {
    QString stem;
    for (const QChar c : title.trimmed()) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        stem.append(bad ? QLatin1Char('_') : c.isSpace() ? QLatin1Char('-') : c);
    }
    while (stem.endsWith(QLatin1Char('.')))
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("Report") : stem;
}

// The folder, or the nearest one above it that is there: a missing folder is made by its first
// ticket, so that one must take it.
QString existingFolder(const QString& directory) {
    QString existing = QDir::cleanPath(QDir(directory).absolutePath());
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    return existing;
}

PrinterState said(const QString& keyword, const QString& printerName, const QString& reason) {
    PrinterState state = PrinterReasons::stateOf({keyword}, printerName);
    state.reason = reason;
    return state;
}

} // namespace

Printer::Description FilePrinter::describe() const {
    Description description;
    description.name = name();
    description.summary =
        QStringLiteral("%1 files in %2")
            .arg(entry().format == platform::InstalledPrinter::Format::Png ? QStringLiteral("PNG")
                                                                           : QStringLiteral("PDF"),
                 entry().directory);
    description.where = QStringLiteral("files in ") + entry().directory;
    description.label = QStringLiteral("file printer");
    return description;
}

PrinterState FilePrinter::folderStatus(const QString& printerName, const QString& directory) {
    if (directory.isEmpty())
        return said(QStringLiteral("folder-missing-error"), printerName,
                    QStringLiteral("no folder \"%1\"").arg(directory));
    // Only looked at: a folder made here by root (sudo kestrelctl printers) would be root's,
    // and the service could not print into it.
    const QString existing = existingFolder(directory);
    if (!QFileInfo(existing).isDir())
        return said(QStringLiteral("folder-missing-error"), printerName,
                    QStringLiteral("its folder \"%1\" cannot be made: %2 is not a folder")
                        .arg(directory, existing));
    QStorageInfo storage(existing);
    storage.refresh();
    if (storage.isValid() && storage.isReadOnly())
        return said(QStringLiteral("folder-read-only-error"), printerName,
                    QStringLiteral("its folder \"%1\" is on %2, which is mounted read-only")
                        .arg(directory, storage.rootPath()));
    const QByteArray path = QFile::encodeName(existing);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return said(QStringLiteral("folder-not-writable-error"), printerName,
                    existing == QDir::cleanPath(QDir(directory).absolutePath())
                        ? QStringLiteral("its folder \"%1\" cannot be written").arg(directory)
                        : QStringLiteral("its folder \"%1\" cannot be made in %2")
                              .arg(directory, existing));
    const qint64 room = storage.isValid() ? storage.bytesAvailable() : -1;
    if (room >= 0 && room < TicketRoomBytes)
        return said(QStringLiteral("folder-full-error"), printerName,
                    QStringLiteral("its folder \"%1\" has %2 KB free, less than a ticket needs")
                        .arg(directory)
                        .arg(room / 1024));
    if (room >= 0 && room < LowRoomBytes)
        return said(QStringLiteral("folder-low-warning"), printerName,
                    QStringLiteral("its folder \"%1\" has %2 MB free")
                        .arg(directory)
                        .arg(room / (1024 * 1024)));
    return {PrinterState::Level::Ready, {}, {}, {}};
}

PrinterState FilePrinter::status(ReceiptStatusMemory* /*memory*/) const {
    return folderStatus(name(), entry().directory);
}

QString FilePrinter::remedy(const PrinterState& state) const {
    const QStringList& reasons = state.reasons;
    if (reasons.contains(QStringLiteral("folder-missing-error")))
        return QStringLiteral("move the file away or point %1= in [Printers] at a folder")
            .arg(name());
    if (reasons.contains(QStringLiteral("folder-read-only-error"))) {
        QStorageInfo storage(existingFolder(entry().directory));
        return QStringLiteral("remount it read-write (mount -o remount,rw %1), or point %2= in "
                              "[Printers] at a folder on a writable disk")
            .arg(storage.rootPath(), name());
    }
    if (reasons.contains(QStringLiteral("folder-not-writable-error")))
        return QStringLiteral("give the agent's user the folder (chown, chmod 700)");
    if (reasons.contains(QStringLiteral("folder-full-error")))
        return QStringLiteral("make room on that disk or move the folder");
    if (reasons.contains(QStringLiteral("folder-low-warning")))
        return QStringLiteral("make room on that disk");
    return QString();
}

Printer::Outcome FilePrinter::print(report::Report& report, PrintSession& session, QString* error) {
    const QString& directory = entry().directory;
    if (!directory.isEmpty() && !QFileInfo(directory).isDir()) {
        QString why;
        if (!session.makesFolders) {
            *error = QStringLiteral("its folder \"%1\" does not exist yet; the agent makes it at "
                                    "its first ticket")
                         .arg(directory);
            return Outcome::FailedBefore;
        }
        if (!MakePrivateFolder(directory, &why)) {
            *error = why + QLatin1Char('\n') +
                     PrinterReasons::operatorTextOf(QStringLiteral("folder-missing-error"), name());
            return Outcome::FailedAtPrinter;
        }
    }
    // A full or read-only folder would fail every ticket behind this one. Asked once a request
    // (it reads the mount table): a folder that fails a ticket later is asked again then.
    if (!session.foldersReady.contains(directory)) {
        if (const PrinterState folder = folderStatus(name(), directory); !folder.canPrint()) {
            *error = folder.reason + QLatin1Char('\n') + folder.operatorText;
            return Outcome::FailedAtPrinter;
        }
        session.foldersReady.insert(directory);
    }
    const bool png = entry().format == platform::InstalledPrinter::Format::Png;
    // When first, then what and which order: "2026-12-16_031502_kitchen_order-12_1.pdf".
    const QString stem =
        session.clock.now().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QLatin1Char('_') +
        fileNameStem(report.fileName().isEmpty() ? report.title() : report.fileName());
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".pdf");

    // Drawn under a temporary name and named only when whole (TicketFiles).
    const QString temporary = TemporaryTicketPath(directory, suffix);
    QStringList written;
    bool drawn = false;
    if (png) {
        report::PngTarget target(temporary,
                                 report.printQuality() > 0 ? report.printQuality() : 203);
        drawn = report.print(target);
        for (int i = 0; i < target.pages().size(); ++i)
            written.append(target.pagePath(i));
    } else {
        report::PdfTarget target(temporary);
        drawn = report.print(target);
        written.append(temporary);
    }
    if (!drawn) {
        session.foldersReady.remove(directory);
        *error = report.lastError();
        for (const QString& path : written)
            QFile::remove(path);
        // The folder filled up, or went read-only, while the ticket was written.
        if (const PrinterState folder = folderStatus(name(), directory); !folder.canPrint()) {
            *error +=
                QStringLiteral("; ") + folder.reason + QLatin1Char('\n') + folder.operatorText;
            return Outcome::FailedAtPrinter;
        }
        return Outcome::FailedBefore;
    }
    // Its bytes are on the disk already (the targets sync their file as they close it); its
    // start is recorded before it gets its name, and the name is on the disk before the
    // request is marked done (PrinterOutput::settle()).
    if (!PrepareTicketFiles(written, error)) {
        for (const QString& path : written)
            QFile::remove(path);
        session.foldersReady.remove(directory);
        return Outcome::FailedAtPrinter;
    }
    if (session.outputPublishes)
        session.outputPublishes();
    else if (session.outputStarts)
        session.outputStarts();
    QPair<QString, int>& next = session.nextFileNumber[directory];
    if (next.first != stem)
        next = {stem, 1};
    if (!PublishTicketFiles(written, directory, stem, suffix, &session.lastFiles, error,
                            &next.second, true)) {
        session.foldersReady.remove(directory);
        return Outcome::FailedAtPrinter;
    }
    // The name is durable by the time anything counts on it (settle()); meanwhile the next
    // ticket is drawn.
    session.folderSyncs.emplace_back([folder = directory] { SyncTicketFolder(folder); });
    session.lastConfirmed = true;
    return Outcome::CameOut;
}

} // namespace kestrel::print
