#pragma once

#include "platform/InstalledPrinter.h"
#include "platform/PrinterSnapshot.h"
#include "printer/ReceiptStatusMemory.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <thread>
#include <vector>

namespace kestrel {
class Clock;
}

namespace kestrel::report {
class BitImage;
class Report;
} // namespace kestrel::report

namespace kestrel::print {

// Puts a laid-out report onto one entry of the installed-printer list. A CUPS destination
// gets one job, a PDF rendered at the print quality on the report's paper (never a raw queue:
// a receipt printer would print the PDF's bytes as garbage); a file printer writes
// "<yyyy-MM-dd_HHmmss>_<file name or title>_<n>.pdf|png" into its folder, never over an
// existing file, whole or not at all and readable by its owner only (TicketFiles); a receipt
// printer gets one ESC/POS job of the report's 1-bit raster, cut, with a drawer pulse after an
// invoice where its entry asks for one.
class PrinterOutput final {
public:
    explicit PrinterOutput(const Clock& clock) : clock_(clock) {}
    ~PrinterOutput();
    PrinterOutput(const PrinterOutput&) = delete;
    PrinterOutput& operator=(const PrinterOutput&) = delete;

    static constexpr int DefaultCupsConfirmSecs = 20;

    // English notes that are no failure (a report scaled down to a receipt printer's width).
    using Notice = std::function<void(const QString& text)>;
    void setNotice(Notice notice) { notice_ = std::move(notice); }
    // Beaten while a ticket waits on its printer, so a slow printer is not taken for a hung
    // agent by the service watchdog.
    void setHeartbeat(std::function<void()> beat) { heartbeat_ = std::move(beat); }
    // Runs when a ticket's output starts: its first byte is about to leave for the printer (a
    // receipt printer that said it can print, a CUPS job about to be sent) or its file is
    // about to be named. Nothing that fails before reaches the printer.
    void setOutputStarts(std::function<void()> starts) { outputStarts_ = std::move(starts); }
    // Runs instead, where given, when a ticket file is about to be named: the ticket appears
    // whole at that moment and not before.
    void setOutputPublishes(std::function<void()> publishes) {
        outputPublishes_ = std::move(publishes);
    }
    // A new request starts: the state of the printers' folders is asked again before their
    // next ticket (between tickets of one request it is asked only after a failure).
    void newRequest() {
        settle();
        foldersReady_.clear();
    }
    // Returns once the ticket files printed so far are durable under their names: a request
    // is marked done only after (its ticket bytes are durable before their names appear).
    void settle();
    // What the receipt printers' status answers taught, shared with the probes and kept in the
    // data folder; without it this output remembers for its own life.
    void setReceiptMemory(ReceiptStatusMemory* memory) {
        receiptMemory_ = memory ? memory : &ownReceiptMemory_;
    }
    // Whether a file printer's missing folder is made (0700) for its ticket, as the agent's first
    // ticket does; a one-off print (kestrelctl test-page, perhaps as root) leaves it to the agent.
    void setMakesFolders(bool makes) { makesFolders_ = makes; }
    // How long a CUPS job is followed until CUPS says it completed; 0 does not follow.
    void setCupsConfirmSecs(int secs) { cupsConfirmSecs_ = secs; }

    // False with an English reason on any failure; when the printer said what is wrong, the
    // operator's Persian text follows on a line of its own.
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
    // Whether the receipt printer of the last print said it printed the ticket.
    bool lastReceiptConfirmed() const { return lastReceiptConfirmed_; }
    // Whether the last print failed at the printer itself (in fault, gone, its folder full or
    // read-only), which may mend by itself, rather than in drawing the report or in how the
    // printer is set up.
    bool lastFailureAtPrinter() const { return lastFailureAtPrinter_; }
    // The ESC/POS bytes of the last print on a receipt printer.
    const QByteArray& lastReceiptJob() const { return lastReceiptJob_; }

    // A report as a receipt printer of that entry prints it: its 1-bit raster and the job.
    // False with the reason when it cannot be drawn.
    static bool receiptJob(const ReceiptPrinter& printer, report::Report& report, QByteArray* job,
                           QString* error, double* scale = nullptr);
    // The pages of that raster alone.
    static bool receiptRaster(const ReceiptPrinter& printer, report::Report& report,
                              QList<report::BitImage>* pages, QString* error,
                              double* scale = nullptr);

private:
    bool printOnCups(const QString& destination, report::Report& report, QString* error);
    bool followCupsJob(const QString& destination, int job, QString* error);
    bool printToFile(const platform::InstalledPrinter& printer, report::Report& report,
                     QString* error);
    bool printOnReceipt(const platform::InstalledPrinter& printer, report::Report& report,
                        QString* error);

    const Clock& clock_;
    Notice notice_;
    std::function<void()> heartbeat_;
    std::function<void()> outputStarts_;
    std::function<void()> outputPublishes_;
    int cupsConfirmSecs_ = DefaultCupsConfirmSecs;
    // Folders found fit for a ticket since the request started.
    QSet<QString> foldersReady_;
    // Per folder, the stem of its last ticket file's name and the number to try next.
    QHash<QString, QPair<QString, int>> nextFileNumber_;
    // The folders' syncs after a ticket file was named, still on their way.
    std::vector<std::thread> folderSyncs_;
    ReceiptStatusMemory ownReceiptMemory_;
    ReceiptStatusMemory* receiptMemory_ = &ownReceiptMemory_;
    bool makesFolders_ = true;
    QStringList scaledNoted_;
    QStringList silentNoted_;
    QHash<QString, QString> warningNoted_;
    bool lastReceiptConfirmed_ = false;
    bool lastFailureAtPrinter_ = false;
    QStringList lastFiles_;
    int lastJobId_ = 0;
    QByteArray lastReceiptJob_;
};

} // namespace kestrel::print
