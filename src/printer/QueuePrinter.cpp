/*
 * Prints a ticket as a PDF job on a CUPS queue and reports how that went. print() asks the queue
 * first, renders the report into a temporary folder, submits the file and hands over to follow(),
 * which polls the job until it ends or the session's time is up. queueStatus and reasonsOf turn
 * the spooler's answer into the printer vocabulary, for the status, for the check before printing
 * and for the error text after a failed job. Errors carry an English line, then, where there is
 * one, a Persian line for the operator.
 */
#include "printer/QueuePrinter.h"

#include "common/AbandonableCall.h"
#include "printer/PrintSession.h"
#include "printer/PrinterReasons.h"
#include "printer/PrinterTarget.h"
#include "report/Report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace kestrel::print {

using platform::PrintSpooler;

namespace {

// Two decimals are written first, so there is a point and the zeros taken off are not those of the
// whole number: 100 goes from "100.00" to "100", and 72.5 from "72.50" to "72.5".
QString millimetres(double mm) {
    return QString::number(mm, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

Printer::Description QueuePrinter::describe() const {
    Description description;
    description.name = name();
    description.summary = QStringLiteral("CUPS");
    description.where = QStringLiteral("CUPS queue");
    description.label = QStringLiteral("CUPS queue ") + name();
    return description;
}

// The queue's refusal and stop come ahead of the reasons it gives. One fault hides all warnings: a
// stopped queue that also reports a warning returns just "stopped". An empty list means neither
// was found.
QStringList QueuePrinter::reasonsOf(const PrintSpooler::QueueState& queue) {
    QStringList faults;
    QStringList warnings;
    if (!queue.accepting)
        faults.append(QStringLiteral("rejecting-jobs"));
    if (queue.activity == PrintSpooler::QueueActivity::Stopped)
        faults.append(QStringLiteral("stopped"));
    for (const QString& said : queue.reasons) {
        const QString keyword = PrinterReasons::canonical(said);
        switch (PrinterReasons::severityOf(keyword)) {
        case PrinterReasons::Severity::Fault:
            faults.append(keyword);
            break;
        case PrinterReasons::Severity::Warning:
            warnings.append(keyword);
            break;
        case PrinterReasons::Severity::Report:
            break;
        }
    }
    return faults.isEmpty() ? warnings : faults;
}

// The spooler is asked for queue, while printerName only goes into the texts; the two may differ.
// The raw test comes before the reasons, so with rawIsFault a raw queue that is also stopped is
// reported as raw.
PrinterState QueuePrinter::queueStatus(PrintSpooler& spooler, const QString& queue,
                                       const QString& printerName, bool rawIsFault) {
    const PrintSpooler::QueueState state = spooler.queueState(queue);
    if (!state.found) {
        PrinterState gone =
            PrinterReasons::stateOf({QStringLiteral("offline-report")}, printerName);
        gone.reason = QStringLiteral("CUPS does not know the queue");
        return gone;
    }
    if (rawIsFault && state.raw)
        return PrinterReasons::stateOf({QStringLiteral("raw-queue-error")}, printerName);
    return PrinterReasons::stateOf(reasonsOf(state), printerName);
}

// A raw queue counts as a fault here; print() turns it away itself and so asks with false.
PrinterState QueuePrinter::status(ReceiptStatusMemory* /*memory*/) const {
    return queueStatus(spooler_, name(), name(), true);
}

QString QueuePrinter::remedy(const PrinterState& state) const {
    if (state.level != PrinterState::Level::Fault && state.level != PrinterState::Level::Warning)
        return QString();
    // One arg() fills each %1, so a queue K is given K=escpos:cups:K.
    if (state.reasons.contains(QStringLiteral("raw-queue-error")))
        return QStringLiteral("for a receipt printer name it in [Printers] as %1=escpos:cups:%1")
            .arg(name());
    return QStringLiteral("mend the printer, then cupsenable %1 && cupsaccept %1 (lpstat -p %1 "
                          "shows it)")
        .arg(name());
}

PrintSpooler::Options QueuePrinter::jobOptions(const report::Report& report) {
    PrintSpooler::Options options;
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
        // A roll page of 80 by 297.5 mm gives Custom.80x297.5mm; the first page's size stands for
        // the whole job.
        options.append({QStringLiteral("media"),
                        QStringLiteral("Custom.%1x%2mm")
                            .arg(millimetres(size.width()), millimetres(size.height()))});
        break;
    }
    }
    // Without a quality set, the option is left out and the queue's own default applies.
    if (report.printQuality() > 0)
        options.append({QStringLiteral("printer-resolution"),
                        QStringLiteral("%1dpi").arg(report.printQuality())});
    return options;
}

// Rendered to a PDF of our own and handed to the spooler, whose answer we can check (Qt's own
// CUPS engine drops a refused job without a word).
Printer::Outcome QueuePrinter::print(report::Report& report, PrintSession& session,
                                     QString* error) {
    const QString& destination = name();
    const PrintSpooler::QueueState queue = spooler_.queueState(destination);
    // FailedBefore, since waiting for the printer would not make the queue fit for a PDF. A queue
    // that was not found passes on to the status check below.
    if (queue.found && queue.raw) {
        *error =
            QStringLiteral("it is a raw CUPS queue, which would print the ticket's PDF as "
                           "garbage; nothing was sent. For a receipt printer name it in "
                           "agent.ini's [Printers] as NAME=escpos:cups:%1")
                .arg(destination) +
            QLatin1Char('\n') +
            QStringLiteral("چاپگر %1 صف خام چاپ است و برگه به آن فرستاده نشد").arg(destination);
        return Outcome::FailedBefore;
    }
    const PrinterState status = queueStatus(spooler_, destination, destination, false);
    if (status.level == PrinterState::Level::Fault) {
        *error = QStringLiteral("the CUPS queue reports: %1; nothing was sent").arg(status.reason);
        // The operator's text goes after the line break, where PrinterWaits::printFailed looks for
        // it.
        if (!status.operatorText.isEmpty())
            *error += QLatin1Char('\n') + status.operatorText;
        return Outcome::FailedAtPrinter;
    }
    // The session remembers the last warning noted for each queue, so a run of tickets notes it
    // once until its reason changes.
    if (status.level == PrinterState::Level::Warning &&
        session.warningNoted.value(destination) != status.reason) {
        session.warningNoted.insert(destination, status.reason);
        session.note(QStringLiteral("Printer \"%1\": %2").arg(destination, status.reason));
    }

    // The folder and the PDF in it are deleted when work goes out of scope, so it has to live past
    // submitFile.
    QTemporaryDir work;
    if (!work.isValid()) {
        *error = QStringLiteral("no temporary folder for the job: %1").arg(work.errorString());
        return Outcome::FailedBefore;
    }
    const QString path = work.filePath(QStringLiteral("job.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setCreator(QStringLiteral("RemoteAction"));
    PrinterTarget target(printer);
    if (!report.print(target)) {
        *error = report.lastError();
        return Outcome::FailedBefore;
    }
    if (session.outputStarts)
        session.outputStarts();
    // jobOptions has to come after report.print, as it takes a roll's length from the pages laid
    // out; with no pages it would fall back to the form's size.
    session.lastJobId =
        spooler_.submitFile(destination, path, report.title(), jobOptions(report), error);
    // The spooler itself or the queue gone.
    if (session.lastJobId == 0)
        return Outcome::FailedAtPrinter;
    return follow(session.lastJobId, session, error);
}

// A job the spooler took may still fail at the printer: it is followed for a bounded time,
// while the event loop turns. Completed is printed; stopped, canceled or aborted is not; still
// on its way at the bound is "handed to CUPS" and counts as printed.
Printer::Outcome QueuePrinter::follow(int job, PrintSession& session, QString* error) {
    // No confirmation is wanted: the job counts as out, and lastConfirmed is not set.
    if (session.cupsConfirmSecs <= 0)
        return Outcome::CameOut;
    const QString& destination = name();
    PrintSpooler::JobState state = spooler_.jobState(destination, job);
    QElapsedTimer waited;
    waited.start();
    // A job that has already ended needs no wait. Without an application object no event loop can
    // run, so the one state read above decides.
    if (!PrintSpooler::hasEnded(state) && QCoreApplication::instance()) {
        const AbandonableCall abandonable;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            state = spooler_.jobState(destination, job);
            // With a tick about every 100 ms this calls the heartbeat roughly once in 5 s: 5040
            // leaves 40 and calls it, 5140 leaves 140 and does not.
            if (session.heartbeat && waited.elapsed() % 5000 < 100)
                session.heartbeat();
            if (PrintSpooler::hasEnded(state) ||
                waited.elapsed() >= session.cupsConfirmSecs * 1000LL)
                loop.quit();
        });
        tick.start();
        // User input stays queued during the wait, so no click is handled in the middle of a job.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    switch (state) {
    case PrintSpooler::JobState::Completed:
        session.lastConfirmed = true;
        return Outcome::CameOut;
    case PrintSpooler::JobState::Stopped:
    case PrintSpooler::JobState::Canceled:
    case PrintSpooler::JobState::Aborted: {
        const QString how = state == PrintSpooler::JobState::Stopped    ? QStringLiteral("stopped")
                            : state == PrintSpooler::JobState::Canceled ? QStringLiteral("canceled")
                                                                        : QStringLiteral("aborted");
        // Asked anew for what the queue says now that the job has failed. The English line lists
        // its reasons as given; the operator's text uses the ones filtered by reasonsOf.
        const PrintSpooler::QueueState queue = spooler_.queueState(destination);
        *error = QStringLiteral("CUPS job %1 was %2").arg(job).arg(how);
        if (!queue.reasons.isEmpty())
            *error += QStringLiteral(" (%1)").arg(queue.reasons.join(QStringLiteral(", ")));
        const QString text =
            queue.found
                ? PrinterReasons::operatorText(reasonsOf(queue), destination)
                : PrinterReasons::operatorTextOf(QStringLiteral("offline-report"), destination);
        if (!text.isEmpty())
            *error += QLatin1Char('\n') + text;
        // A job somebody canceled is not to be printed again.
        return state == PrintSpooler::JobState::Canceled ? Outcome::FailedBefore
                                                         : Outcome::FailedAtPrinter;
    }
    default:
        // lastConfirmed is left alone here, which tells this case from a job seen to complete.
        session.note(QStringLiteral("Printer \"%1\": CUPS job %2 handed to CUPS, not finished "
                                    "after %3 s")
                         .arg(destination)
                         .arg(job)
                         .arg(session.cupsConfirmSecs));
        return Outcome::CameOut;
    }
}

} // namespace kestrel::print
