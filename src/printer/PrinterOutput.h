#pragma once

#include "platform/InstalledPrinter.h"
#include "platform/PrinterSnapshot.h"
#include "printer/PrintSession.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrel {
class Clock;
}

namespace kestrel::platform {
class PrintSpooler;
}

namespace kestrel::report {
class Report;
} // namespace kestrel::report

namespace kestrel::print {

// Puts a laid-out report onto one entry of the installed-printer list, through the printer
// MakePrinter makes for it (QueuePrinter, FilePrinter, EscPosPrinter), and keeps what their
// tickets share from one to the next.
class PrinterOutput final {
public:
    // spooler: the system's by default.
    explicit PrinterOutput(const Clock& clock, platform::PrintSpooler* spooler = nullptr);
    ~PrinterOutput();
    PrinterOutput(const PrinterOutput&) = delete;
    PrinterOutput& operator=(const PrinterOutput&) = delete;

    static constexpr int DefaultCupsConfirmSecs = 20;

    // English notes that are no failure (a report scaled down to a receipt printer's width).
    using Notice = std::function<void(const QString& text)>;
    void setNotice(Notice notice) { session_.notice = std::move(notice); }
    // Beaten while a ticket waits on its printer, so a slow printer is not taken for a hung
    // agent by the service watchdog.
    void setHeartbeat(std::function<void()> beat) { session_.heartbeat = std::move(beat); }
    // Runs when a ticket's output starts: its first byte is about to leave for the printer (a
    // receipt printer that said it can print, a CUPS job about to be sent) or its file is
    // about to be named. Nothing that fails before reaches the printer.
    void setOutputStarts(std::function<void()> starts) {
        session_.outputStarts = std::move(starts);
    }
    // Runs instead, where given, when a ticket file is about to be named: the ticket appears
    // whole at that moment and not before.
    void setOutputPublishes(std::function<void()> publishes) {
        session_.outputPublishes = std::move(publishes);
    }
    // A new request starts: the state of the printers' folders is asked again before their
    // next ticket (between tickets of one request it is asked only after a failure).
    void newRequest() {
        settle();
        session_.foldersReady.clear();
    }
    // Returns once the ticket files printed so far are durable under their names: a request
    // is marked done only after (its ticket bytes are durable before their names appear).
    void settle() { session_.settle(); }
    // What the receipt printers' status answers taught, shared with the probes and kept in the
    // data folder; without it this output remembers for its own life.
    void setReceiptMemory(ReceiptStatusMemory* memory) {
        session_.receiptMemory = memory ? memory : &session_.ownReceiptMemory;
    }
    // Whether a file printer's missing folder is made (0700) for its ticket, as the agent's first
    // ticket does; a one-off print (kestrelctl test-page, perhaps as root) leaves it to the agent.
    void setMakesFolders(bool makes) { session_.makesFolders = makes; }
    // How long a CUPS job is followed until CUPS says it completed; 0 does not follow.
    void setCupsConfirmSecs(int secs) { session_.cupsConfirmSecs = secs; }

    // False with an English reason on any failure; when the printer said what is wrong, the
    // operator's Persian text follows on a line of its own.
    bool print(const platform::InstalledPrinter& printer, report::Report& report,
               QString* error = nullptr);
    // Entry index of a snapshot the caller took once for the job.
    bool print(const platform::PrinterSnapshot& printers, int index, report::Report& report,
               QString* error = nullptr);

    // The files the last print wrote (file printers; PNG pages after the first included).
    const QStringList& lastFiles() const { return session_.lastFiles; }
    // The CUPS job id of the last print, 0 when none.
    int lastJobId() const { return session_.lastJobId; }
    // Whether the printer of the last print said it printed the ticket (a receipt printer's
    // answers, a completed CUPS job; a ticket file once named).
    bool lastConfirmed() const { return session_.lastConfirmed; }
    // Whether the last print failed at the printer itself (in fault, gone, its folder full or
    // read-only), which may mend by itself, rather than in drawing the report or in how the
    // printer is set up.
    bool lastFailureAtPrinter() const { return lastFailureAtPrinter_; }
    // The ESC/POS bytes of the last print on a receipt printer.
    const QByteArray& lastReceiptJob() const { return session_.lastReceiptJob; }

private:
    PrintSession session_;
    bool lastFailureAtPrinter_ = false;
};

} // namespace kestrel::print
