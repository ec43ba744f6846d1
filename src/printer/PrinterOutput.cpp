#include "printer/PrinterOutput.h"

#include "common/AbandonableCall.h"
#include "common/Clock.h"
#include "common/PrivateFiles.h"
#include "escpos/EscPosEncoder.h"
#include "platform/linux/CupsClient.h"
#include "printer/CupsQueueStatus.h"
#include "printer/PrinterProbe.h"
#include "printer/PrinterTarget.h"
#include "printer/ReceiptSend.h"
#include "printer/ReceiptSession.h"
#include "printer/TicketFiles.h"
#include "report/BitmapTarget.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace kestrel::print {

using platform::InstalledPrinter;
namespace cups = platform::cups;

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

QString millimetres(double mm) {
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
        options.append({QStringLiteral("media"),
                        QStringLiteral("Custom.%1x%2mm")
                            .arg(millimetres(size.width()), millimetres(size.height()))});
        break;
    }
    }
    if (report.printQuality() > 0)
        options.append({QStringLiteral("printer-resolution"),
                        QStringLiteral("%1dpi").arg(report.printQuality())});
    return options;
}

bool PrinterOutput::print(const platform::PrinterSnapshot& printers, int index,
                          report::Report& report, QString* error) {
    if (index < 0 || index >= printers.entries.size()) {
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
    lastReceiptJob_.clear();
    lastReceiptConfirmed_ = false;
    lastFailureAtPrinter_ = false;
    QString reason;
    bool ok = false;
    switch (printer.kind) {
    case InstalledPrinter::Kind::Cups:
        ok = printOnCups(printer.name, report, &reason);
        break;
    case InstalledPrinter::Kind::File:
        ok = printToFile(printer, report, &reason);
        break;
    case InstalledPrinter::Kind::Receipt:
        ok = printOnReceipt(printer, report, &reason);
        break;
    }
    if (error)
        *error = ok ? QString() : QStringLiteral("Printer \"%1\": %2").arg(printer.name, reason);
    return ok;
}

// Rendered to a PDF of our own and handed to CUPS with libcups, whose answer we can check
// (Qt's own CUPS engine drops a refused job without a word).
bool PrinterOutput::printOnCups(const QString& destination, report::Report& report,
                                QString* error) {
    if (cups::isRawQueue(destination)) {
        *error =
            QStringLiteral("it is a raw CUPS queue, which would print the ticket's PDF as "
                           "garbage; nothing was sent. For a receipt printer name it in "
                           "agent.ini's [Printers] as NAME=escpos:cups:%1")
                .arg(destination) +
            QLatin1Char('\n') +
            QStringLiteral("چاپگر %1 صف خام چاپ است و برگه به آن فرستاده نشد").arg(destination);
        return false;
    }
    const cups::QueueState queue = cups::queueState(destination);
    const CupsQueueStatus status =
        CupsQueueStatus::of(queue.found, queue.state, queue.accepting, queue.reasons);
    if (status.level == CupsQueueStatus::Level::Fault) {
        lastFailureAtPrinter_ = true;
        *error = QStringLiteral("the CUPS queue reports: %1; nothing was sent").arg(status.reason);
        const QString text = status.operatorText(destination);
        if (!text.isEmpty())
            *error += QLatin1Char('\n') + text;
        return false;
    }
    if (status.level == CupsQueueStatus::Level::Warning && notice_ &&
        warningNoted_.value(destination) != status.reason) {
        warningNoted_.insert(destination, status.reason);
        notice_(QStringLiteral("Printer \"%1\": %2").arg(destination, status.reason));
    }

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
    if (outputStarts_)
        outputStarts_();
    lastJobId_ = cups::printFile(destination, path, report.title(), cupsJobOptions(report), error);
    if (lastJobId_ == 0) {
        // CUPS itself or the queue gone.
        lastFailureAtPrinter_ = true;
        return false;
    }
    return followCupsJob(destination, lastJobId_, error);
}

// A job CUPS took may still fail at the printer: it is followed for a bounded time, while the
// event loop turns. Completed is printed; stopped, canceled or aborted is not; still on its
// way at the bound is "handed to CUPS" and counts as printed.
bool PrinterOutput::followCupsJob(const QString& destination, int job, QString* error) {
    if (cupsConfirmSecs_ <= 0)
        return true;
    int state = cups::jobState(destination, job);
    QElapsedTimer waited;
    waited.start();
    const auto ended = [](int s) { return s >= 6 || s == 0; };
    if (!ended(state) && QCoreApplication::instance()) {
        const AbandonableCall abandonable;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            state = cups::jobState(destination, job);
            if (heartbeat_ && waited.elapsed() % 5000 < 100)
                heartbeat_();
            if (ended(state) || waited.elapsed() >= cupsConfirmSecs_ * 1000LL)
                loop.quit();
        });
        tick.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    switch (state) {
    case 9:
        return true;
    case 6:
    case 7:
    case 8: {
        const QString how = state == 6   ? QStringLiteral("stopped")
                            : state == 7 ? QStringLiteral("canceled")
                                         : QStringLiteral("aborted");
        const cups::QueueState queue = cups::queueState(destination);
        // A job somebody canceled is not to be printed again.
        lastFailureAtPrinter_ = state != 7;
        *error = QStringLiteral("CUPS job %1 was %2").arg(job).arg(how);
        if (!queue.reasons.isEmpty())
            *error += QStringLiteral(" (%1)").arg(queue.reasons.join(QStringLiteral(", ")));
        const CupsQueueStatus status =
            CupsQueueStatus::of(queue.found, queue.state, queue.accepting, queue.reasons);
        const QString text = status.operatorText(destination);
        if (!text.isEmpty())
            *error += QLatin1Char('\n') + text;
        return false;
    }
    default:
        if (notice_)
            notice_(QStringLiteral("Printer \"%1\": CUPS job %2 handed to CUPS, not finished "
                                   "after %3 s")
                        .arg(destination)
                        .arg(job)
                        .arg(cupsConfirmSecs_));
        return true;
    }
}

bool PrinterOutput::printToFile(const InstalledPrinter& printer, report::Report& report,
                                QString* error) {
    if (!printer.directory.isEmpty() && !QFileInfo(printer.directory).isDir()) {
        QString why;
        if (!makesFolders_) {
            *error = QStringLiteral("its folder \"%1\" does not exist yet; the agent makes it at "
                                    "its first ticket")
                         .arg(printer.directory);
            return false;
        }
        if (!MakePrivateFolder(printer.directory, &why)) {
            lastFailureAtPrinter_ = true;
            *error = why + QLatin1Char('\n') +
                     QStringLiteral("پوشه چاپگر %1 در دسترس نیست").arg(printer.name);
            return false;
        }
    }
    // A full or read-only folder would fail every ticket behind this one. Asked once a request
    // (it reads the mount table): a folder that fails a ticket later is asked again then.
    if (!foldersReady_.contains(printer.directory)) {
        if (const PrinterState folder = ProbeTicketFolder(printer.name, printer.directory);
            !folder.canPrint()) {
            lastFailureAtPrinter_ = true;
            *error = folder.reason + QLatin1Char('\n') + folder.operatorText;
            return false;
        }
        foldersReady_.insert(printer.directory);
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
        for (int i = 0; i < target.pages().size(); ++i)
            written.append(target.pagePath(i));
    } else {
        report::PdfTarget target(temporary);
        drawn = report.print(target);
        written.append(temporary);
    }
    if (!drawn) {
        foldersReady_.remove(printer.directory);
        *error = report.lastError();
        for (const QString& path : written)
            QFile::remove(path);
        // The folder filled up, or went read-only, while the ticket was written.
        if (const PrinterState folder = ProbeTicketFolder(printer.name, printer.directory);
            !folder.canPrint()) {
            lastFailureAtPrinter_ = true;
            *error +=
                QStringLiteral("; ") + folder.reason + QLatin1Char('\n') + folder.operatorText;
        }
        return false;
    }
    // Its bytes are on the disk already (the targets sync their file as they close it); its
    // start is recorded before it gets its name, and the name is on the disk before the
    // request is marked done (settle()).
    if (!PrepareTicketFiles(written, error)) {
        for (const QString& path : written)
            QFile::remove(path);
        foldersReady_.remove(printer.directory);
        lastFailureAtPrinter_ = true;
        return false;
    }
    if (outputPublishes_)
        outputPublishes_();
    else if (outputStarts_)
        outputStarts_();
    QPair<QString, int>& next = nextFileNumber_[printer.directory];
    if (next.first != stem)
        next = {stem, 1};
    if (!PublishTicketFiles(written, printer.directory, stem, suffix, &lastFiles_, error,
                            &next.second, true)) {
        foldersReady_.remove(printer.directory);
        lastFailureAtPrinter_ = true;
        return false;
    }
    // The name is durable by the time anything counts on it (settle()); meanwhile the next
    // ticket is drawn.
    folderSyncs_.emplace_back([folder = printer.directory] { SyncTicketFolder(folder); });
    return true;
}

PrinterOutput::~PrinterOutput() {
    settle();
}

void PrinterOutput::settle() {
    for (std::thread& sync : folderSyncs_)
        sync.join();
    folderSyncs_.clear();
}

bool PrinterOutput::receiptRaster(const ReceiptPrinter& printer, report::Report& report,
                                  QList<report::BitImage>* pages, QString* error, double* scale) {
    const report::PageSetup& page = report.page();
    const double widthMm =
        report.pages().empty() ? page.sizeMm().width() : report.pages().front().sizeMm.width();
    report::BitmapTarget target(printer.dotsFor(widthMm), printer.dpi);
    // The roll's own edges are the side margins; a sheet's length means nothing on a roll.
    target.setSideMargins(page.leftMargin(), page.rightMargin());
    if (page.paper() != report::Paper::Custom)
        target.setEndAtInk(page.bottomMargin());
    if (!report.print(target)) {
        *error = report.lastError();
        return false;
    }
    if (scale)
        *scale = target.scale();
    *pages = target.pages();
    return true;
}

bool PrinterOutput::receiptJob(const ReceiptPrinter& printer, report::Report& report,
                               QByteArray* job, QString* error, double* scale) {
    QList<report::BitImage> pages;
    if (!receiptRaster(printer, report, &pages, error, scale))
        return false;
    const EscPosEncoder::Options options =
        EscPosEncoder::optionsFor(printer, report.opensCashDrawer());
    job->clear();
    // A sheet report laid out as several pages is still one job, each page cut.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EscPosEncoder::Options pageOptions = options;
        if (i + 1 < pages.size())
            pageOptions.drawerPin = 0;
        job->append(EscPosEncoder::encode(pages[i], pageOptions));
    }
    return true;
}

bool PrinterOutput::printOnReceipt(const InstalledPrinter& printer, report::Report& report,
                                   QString* error) {
    QByteArray job;
    double scale = 1.0;
    if (!receiptJob(printer.receipt, report, &job, error, &scale))
        return false;
    if (scale < 1.0 && notice_) {
        // Once per printer, layout and width: every ticket of a wide profile would say it again.
        const QString key = printer.name + QLatin1Char('/') + report.source() + QLatin1Char('/') +
                            QString::number(scale, 'f', 3);
        if (!scaledNoted_.contains(key)) {
            scaledNoted_.append(key);
            QString ticket = report.fileName().isEmpty() ? report.title() : report.fileName();
            if (!report.source().isEmpty())
                ticket += QStringLiteral(" of ") + report.source();
            notice_(QStringLiteral("Printer \"%1\": %2 is laid out wider than its %3 dots at %4 "
                                   "dpi; printed at %5% of its size to fit")
                        .arg(printer.name, ticket)
                        .arg(printer.receipt.dotsFor(report.page().sizeMm().width()))
                        .arg(printer.receipt.dpi)
                        .arg(std::lround(scale * 100)));
        }
    }
    lastReceiptJob_ = job;
    const double lengthMm = report.pages().empty() ? report.page().sizeMm().height()
                                                   : report.pages().front().sizeMm.height();
    const ReceiptOutcome outcome =
        SendReceiptJobResponsive(printer.name, printer.receipt, job, lengthMm, heartbeat_,
                                 outputStarts_, receiptMemory_->known(printer.receipt));
    if (QString why; !receiptMemory_->learn(printer.receipt, outcome, &why) && notice_)
        notice_(QStringLiteral("Printer \"%1\" answers status requests, which is not remembered "
                               "for the next start: %2")
                    .arg(printer.name, why));
    lastReceiptConfirmed_ = outcome.confirmed;
    if (outcome.interrupted) {
        // Neither printed nor failed: a failure would have the request marked done. Ending here,
        // as a stop signal during the wait does, leaves it for the next start.
        if (notice_)
            notice_(QStringLiteral("Printer \"%1\": the agent is ending while a ticket is on its "
                                   "way; ending at once, the request stays unmarked")
                        .arg(printer.name));
        std::fflush(nullptr);
        ::_exit(0);
    }
    if (outcome.printed && outcome.silent && notice_ && printer.receipt.statusChecks &&
        !silentNoted_.contains(printer.name)) {
        silentNoted_.append(printer.name);
        notice_(QStringLiteral("Printer \"%1\" answers no status request: its tickets count as "
                               "printed once sent whole, unconfirmed, and it is asked again only "
                               "between requests (status=none in its agent.ini entry says so "
                               "without asking)")
                    .arg(printer.name));
    }
    if (outcome.printed && outcome.status.level == EscPosStatus::Level::Warning && notice_) {
        const QString reason = outcome.status.reason();
        if (warningNoted_.value(printer.name) != reason) {
            warningNoted_.insert(printer.name, reason);
            notice_(QStringLiteral("Printer \"%1\": %2").arg(printer.name, reason));
        }
    } else if (outcome.printed) {
        warningNoted_.remove(printer.name);
    }
    if (!outcome.printed) {
        lastFailureAtPrinter_ = true;
        *error = outcome.error;
        if (!outcome.operatorText.isEmpty())
            *error += QLatin1Char('\n') + outcome.operatorText;
    }
    return outcome.printed;
}

} // namespace kestrel::print
