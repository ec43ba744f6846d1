/*
 * Turns a laid-out report into bytes for an ESC/POS printer and judges the printer from what it
 * answers. Every print runs receiptJob(), which calls receiptRaster() for the 1-bit pages and
 * encodes them one after another; preview() stops at the raster and saves it as images. print()
 * and status() both feed the outcome of talking to the printer into a ReceiptStatusMemory, and
 * what that memory knows goes into the next exchange. In print() the memory and the lists of notes
 * already given live in the session, so they carry over from ticket to ticket.
 */
#include "printer/EscPosPrinter.h"

#include "escpos/EscPosEncoder.h"
#include "printer/PrintSession.h"
#include "printer/PrinterReasons.h"
#include "printer/QueuePrinter.h"
#include "printer/ReceiptSend.h"
#include "printer/ReceiptSession.h"
#include "printer/ReceiptStatusMemory.h"
#include "report/BitImage.h"
#include "report/BitmapTarget.h"
#include "report/Report.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace kestrel::print {

namespace {

// The keyword alone decides the level and the reasons, through PrinterReasons::stateOf(); the
// other arguments only replace the wording.
PrinterState said(const QString& keyword, const QString& printerName, const QString& reason,
                  const QString& operatorText) {
    PrinterState state = PrinterReasons::stateOf({keyword}, printerName);
    state.reason = reason;
    // An empty text keeps the operator text that stateOf() gave for the keyword.
    if (!operatorText.isEmpty())
        state.operatorText = operatorText;
    return state;
}

} // namespace

Printer::Description EscPosPrinter::describe() const {
    const ReceiptPrinter& receipt = entry().receipt;
    Description description;
    description.name = name();
    description.summary =
        QStringLiteral("ESC/POS receipt printer at %1, %2 dots at %3 dpi")
            .arg(receipt.address(), receipt.dots > 0 ? QString::number(receipt.dots)
                                                     : QStringLiteral("576 (80 mm) or 384 (58 mm)"))
            .arg(receipt.dpi);
    description.where = QStringLiteral("ESC/POS at ") + receipt.address();
    description.label = receipt.transport == ReceiptPrinter::Transport::Cups
                            ? QStringLiteral("CUPS queue ") + receipt.cupsQueue
                            : QStringLiteral("receipt printer at ") + receipt.address();
    description.dots = receipt.dotsFor(80);
    description.dpi = receipt.dpi;
    return description;
}

// The order of the tests matters: stalled, then unreachable, then silent, and only an answer that
// passes all three is read for its reasons. A spooler queue is judged by its queue and never
// touches the memory.
PrinterState EscPosPrinter::status(ReceiptStatusMemory* memory) const {
    const ReceiptPrinter& printer = entry().receipt;
    // Through the spooler: its queue says how the printer is (raw, as it must be).
    if (printer.transport == ReceiptPrinter::Transport::Cups)
        return QueuePrinter::queueStatus(spooler_, printer.cupsQueue, name(), false);
    const ReceiptOutcome outcome = AskReceiptStatus(
        name(), printer, memory ? memory->known(printer, true) : ReceiptReturn::Unknown);
    if (memory)
        memory->learn(printer, outcome);
    // Tested before printed, so that a printer that stalled is reported as not answering rather
    // than as not reachable.
    if (outcome.stalled)
        return said(QStringLiteral("not-answering-error"), name(), outcome.error,
                    outcome.operatorText);
    if (!outcome.printed)
        return said(QStringLiteral("offline-report"), name(),
                    QStringLiteral("not reachable: %1").arg(outcome.error), outcome.operatorText);
    if (outcome.silent) {
        PrinterState silent =
            said(QStringLiteral("status-unknown-report"), name(),
                 printer.statusChecks ? QStringLiteral("reachable; answers no status request")
                                      : QStringLiteral("reachable; status=none, not asked"),
                 {});
        // Overrides the level that came with the keyword: silence proves neither health nor fault.
        // remedy() has no advice for Unknown.
        silent.level = PrinterState::Level::Unknown;
        return silent;
    }
    return PrinterReasons::stateOf(outcome.status.reasons(), name());
}

QString EscPosPrinter::remedy(const PrinterState& state) const {
    const ReceiptPrinter& printer = entry().receipt;
    switch (state.level) {
    case PrinterState::Level::Ready:
    case PrinterState::Level::Unknown:
        return QString();
    case PrinterState::Level::Warning:
        return QStringLiteral("see to the printer");
    case PrinterState::Level::Fault:
        break;
    }
    // Only a fault gets this far, and its mending depends on how the printer is reached, not on
    // which reason it gave.
    switch (printer.transport) {
    case ReceiptPrinter::Transport::Cups:
        // One arg() fills all three %1 with the queue name.
        return QStringLiteral("mend the printer, then cupsenable %1 && cupsaccept %1 (lpstat -p "
                              "%1 shows it)")
            .arg(printer.cupsQueue);
    case ReceiptPrinter::Transport::Tcp:
        return QStringLiteral("switch the printer on, check its cable and that it answers at %1 "
                              "(kestrelctl test-page %2)")
            .arg(printer.address(), name());
    case ReceiptPrinter::Transport::Device:
        break;
    }
    return QStringLiteral("plug the printer in and give the agent's user the device (usermod "
                          "-aG lp kestrel)");
}

bool EscPosPrinter::preview(report::Report& report, const QString& folder,
                            platform::InstalledPrinter::Format /*format*/,
                            PrinterOutput& /*output*/, QStringList* files, QString* error) {
    const ReceiptPrinter& receipt = entry().receipt;
    QList<report::BitImage> pages;
    if (!QDir().mkpath(folder) || !receiptRaster(receipt, report, &pages, error))
        return false;
    // Cleared only once the raster is drawn. If a later page cannot be saved, the list still names
    // the pages written before it.
    files->clear();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QImage image = pages[i].toImage();
        // Dots per inch to dots per metre, rounded to the nearest: 203 / 0.0254 is 7992.1, so
        // 7992. With it the PNG shows at the ticket's physical size.
        const int perMetre = static_cast<int>(receipt.dpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(perMetre);
        image.setDotsPerMeterY(perMetre);
        const QString path = QDir(folder).filePath(QStringLiteral("%1.png").arg(i + 1));
        if (!image.save(path, "PNG")) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        files->append(path);
    }
    return true;
}

// The width comes from the first laid-out page, or from the page setup when the report has no
// pages yet, and sets how many dots wide the target is. pages and scale are written only on
// success, so a caller's initial scale survives a failure.
bool EscPosPrinter::receiptRaster(const ReceiptPrinter& printer, report::Report& report,
                                  QList<report::BitImage>* pages, QString* error, double* scale) {
    const report::PageSetup& page = report.page();
    const double widthMm =
        report.pages().empty() ? page.sizeMm().width() : report.pages().front().sizeMm.width();
    report::BitmapTarget target(printer.dotsFor(widthMm), printer.dpi);
    // The roll's own edges are the side margins; a sheet's length means nothing on a roll.
    target.setSideMargins(page.leftMargin(), page.rightMargin());
    // Paper of a custom size is left out here and keeps the target's own rule for where a page
    // ends.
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

bool EscPosPrinter::receiptJob(const ReceiptPrinter& printer, report::Report& report,
                               QByteArray* job, QString* error, double* scale) {
    QList<report::BitImage> pages;
    if (!receiptRaster(printer, report, &pages, error, scale))
        return false;
    const EscPosEncoder::Options options =
        EscPosEncoder::optionsFor(printer, report.opensCashDrawer());
    // Cleared after the raster succeeded, so a report that cannot be drawn leaves the caller's job
    // as it was.
    job->clear();
    // A sheet report laid out as several pages is still one job, each page cut.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EscPosEncoder::Options pageOptions = options;
        // Only the last page keeps the drawer pin: of three pages, the first two are encoded with
        // 0 and the third with the pin from the options.
        if (i + 1 < pages.size())
            pageOptions.drawerPin = 0;
        job->append(EscPosEncoder::encode(pages[i], pageOptions));
    }
    return true;
}

// Draws, sends, learns from the outcome, then notes what is worth telling once.
// session.receiptMemory must not be null; it points at the session's own memory unless the owner
// sets another.
Printer::Outcome EscPosPrinter::print(report::Report& report, PrintSession& session,
                                      QString* error) {
    const ReceiptPrinter& receipt = entry().receipt;
    QByteArray job;
    double scale = 1.0;
    // Nothing has been sent yet, so the fault lies with the report or the setup and waiting for
    // the printer would not help.
    if (!receiptJob(receipt, report, &job, error, &scale))
        return Outcome::FailedBefore;
    // Without a listener the key is not stored either, so the note is still given once someone
    // listens.
    if (scale < 1.0 && session.notice) {
        // Once per printer, layout and width: every ticket of a wide profile would say it again.
        const QString key = name() + QLatin1Char('/') + report.source() + QLatin1Char('/') +
                            QString::number(scale, 'f', 3);
        if (!session.scaledNoted.contains(key)) {
            session.scaledNoted.append(key);
            QString ticket = report.fileName().isEmpty() ? report.title() : report.fileName();
            if (!report.source().isEmpty())
                ticket += QStringLiteral(" of ") + report.source();
            session.note(QStringLiteral("Printer \"%1\": %2 is laid out wider than its %3 dots at "
                                        "%4 dpi; printed at %5% of its size to fit")
                             .arg(name(), ticket)
                             .arg(receipt.dotsFor(report.page().sizeMm().width()))
                             .arg(receipt.dpi)
                             .arg(std::lround(scale * 100)));
        }
    }
    // Kept before sending, so the bytes can be looked at even when the send fails.
    session.lastReceiptJob = job;
    const double lengthMm = report.pages().empty() ? report.page().sizeMm().height()
                                                   : report.pages().front().sizeMm.height();
    const ReceiptOutcome outcome =
        SendReceiptJobResponsive(name(), receipt, job, lengthMm, session.heartbeat,
                                 session.outputStarts, session.receiptMemory->known(receipt));
    // Learnt from every outcome, failed ones included, and before any return below. False means
    // only that the knowledge could not be kept for the next start; the print goes on.
    if (QString why; !session.receiptMemory->learn(receipt, outcome, &why))
        session.note(QStringLiteral("Printer \"%1\" answers status requests, which is not "
                                    "remembered for the next start: %2")
                         .arg(name(), why));
    session.lastConfirmed = outcome.confirmed;
    if (outcome.interrupted) {
        // Neither printed nor failed: a failure would have the request marked done. Ending here,
        // as a stop signal during the wait does, leaves it for the next start.
        session.note(QStringLiteral("Printer \"%1\": the agent is ending while a ticket is on "
                                    "its way; ending at once, the request stays unmarked")
                         .arg(name()));
        // _exit() runs no destructors and flushes no stdio buffers, so the notes just written
        // would be lost without this flush.
        std::fflush(nullptr);
        ::_exit(0);
    }
    // A printer whose entry turns status checks off is expected to be silent and gets no note. The
    // name stays in silentNoted, so the note comes once per session.
    if (outcome.printed && outcome.silent && receipt.statusChecks &&
        !session.silentNoted.contains(name()) && session.notice) {
        session.silentNoted.append(name());
        session.note(QStringLiteral("Printer \"%1\" answers no status request: its tickets count "
                                    "as printed once sent whole, unconfirmed, and it is asked "
                                    "again only between requests (status=none in its agent.ini "
                                    "entry says so without asking)")
                         .arg(name()));
    }
    if (outcome.printed && outcome.status.level == EscPosStatus::Level::Warning && session.notice) {
        const QString reason = PrinterReasons::english(outcome.status.reasons());
        // The same warning on ticket after ticket is noted once; a different reason text is noted
        // again.
        if (session.warningNoted.value(name()) != reason) {
            session.warningNoted.insert(name(), reason);
            session.note(QStringLiteral("Printer \"%1\": %2").arg(name(), reason));
        }
    } else if (outcome.printed) {
        // Forgets the warning once a ticket comes out without one, so that if it returns later it
        // is noted afresh. A failed print leaves it remembered.
        session.warningNoted.remove(name());
    }
    if (outcome.printed)
        return Outcome::CameOut;
    *error = outcome.error;
    if (!outcome.operatorText.isEmpty())
        *error += QLatin1Char('\n') + outcome.operatorText;
    return Outcome::FailedAtPrinter;
}

} // namespace kestrel::print
