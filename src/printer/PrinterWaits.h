#pragma once

#include "printer/PrinterState.h"

#include <QHash>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace kestrel {
class Log;
class Operator;
} // namespace kestrel

namespace kestrel::print {

// Which printers are in fault and which tickets wait for them. With waiting on
// ([Agent] PrinterFault=wait) a ticket whose printer failed at the printer itself, and every
// later ticket for that printer, is held back instead of failing; its request stays unmarked
// and is printed again (confirmed tickets skipped) once the printer reports healthy. The
// operator hears of each change of a printer once: a fault in a dialog that holds nothing up
// and a balloon, a warning and the recovery in the tray.
class PrinterWaits final {
public:
    // Asks a printer, by its name in the installed list, how it is now.
    using Probe = std::function<PrinterState(const QString& printer)>;

    PrinterWaits(Operator& op, const Log& log, QPoint balloonPoint, Probe probe);
    // Waits for the questions still on their way (each bounded by its printer's timeout).
    ~PrinterWaits();
    PrinterWaits(const PrinterWaits&) = delete;
    PrinterWaits& operator=(const PrinterWaits&) = delete;

    void setWaiting(bool wait) { waiting_ = wait; }
    // Milliseconds of a steady clock; tests set their own.
    void setClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }
    // How long a printer whose tickets failed that many times in a row is left alone before it
    // is asked and tried again: the next step after the first failure, then 6, 12, 24, 48 and
    // at most 60 s, so a printer that takes part of every ticket and drops it does not print
    // a piece of it every 3 s.
    static qint64 retryDelayMs(int failures);
    bool waiting() const { return waiting_; }

    // A request starts printing (again): what it holds back is counted afresh. With
    // reportFaults its wait has run out: its tickets are tried and a fault fails them.
    void beginRequest(std::int32_t RMA_ID, bool reportFaults = false);
    // Whether the request just printed left tickets waiting, and for which printers.
    bool requestHeld() const;
    QStringList requestPrinters() const;
    // The request no longer waits (marked done, or taken by another agent).
    void endRequest(std::int32_t RMA_ID);

    // Before a ticket for that printer is laid out: true when it waits instead (its printer
    // is in fault), counted and logged. ticket names it for the operator (its heading: the
    // kitchen's name on a kitchen ticket).
    bool holdBack(const QString& printer, std::int32_t FactorID, const QString& ticket = {});
    // The print step failed on that printer; atPrinter when the printer itself failed. The
    // error is the English reason, then the operator's Persian text after a line break.
    void printFailed(const QString& printer, const QString& error, bool atPrinter);
    // A ticket came out on the printer: a printer back from a fault is told back now, once a
    // ticket proved it, not when it merely answered its status (one that drops every job
    // answers well between them).
    void printedOn(const QString& printer);
    // Whether the last ticket waits (held back, or its failure taken to wait): nothing more is
    // shown for it.
    bool lastTicketWaits() const { return lastTicketWaits_; }

    // Asks each printer in fault; answers those that may take tickets again. A printer that
    // takes long to answer (switched off: its connection times out) does not hold the step:
    // its answer is taken at a later step.
    QStringList checkFaulted();
    // The idle watch: asks these printers in the background (those in fault are asked by the
    // steps)...
    void watch(const QStringList& printers);
    // ...and takes the answers that came, telling each change once.
    void collectWatched();
    // What the idle watch read of a printer: a change is told once.
    void watched(const QString& printer, const PrinterState& state);

    bool inFault(const QString& printer) const;
    // Every printer something is known of (a fault, a warning, a state read by the watch).
    QStringList knownPrinters() const;
    PrinterState stateOf(const QString& printer) const;
    // The tickets of all requests waiting for the printer.
    int waitingTickets(const QString& printer) const;
    // Tells the operator in the tray how many tickets wait, when that changed.
    void showWaiting();

    // "۳ برگه در انتظار چاپگر آشپزخانه گرم"
    static QString waitingText(int tickets, const QString& printer);
    // What the operator is told of a ticket whose wait ran out and whose printer then failed
    // it: the order, the ticket's heading (its kitchen) and the printer.
    static QString droppedText(std::int32_t FactorID, const QString& ticket,
                               const QString& printer);

private:
    struct Question {
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<PrinterState> answer;
        std::thread thread;
        // Asked before the fault now known: its answer may say ready of a printer that no
        // longer is.
        bool stale = false;
    };

    void tell(const QString& printer, const PrinterState& state);
    // Starts asking the printer on a thread of its own, unless a question is on its way.
    void ask(const QString& printer);
    // The answer, when it came within waitMs.
    bool answer(const QString& printer, PrinterState* state, int waitMs);

    Operator& op_;
    const Log& log_;
    QPoint balloonPoint_;
    Probe probe_;
    bool waiting_ = true;
    bool reportThisRequest_ = false;
    bool lastTicketWaits_ = false;
    std::int32_t current_ = 0;
    // The ticket holdBack was last asked about: the one a failure that follows is of.
    std::int32_t ticketFactorID_ = 0;
    QString ticketName_;
    // Printers in fault, by name.
    QMap<QString, PrinterState> faults_;
    // What the operator was last told of each printer.
    QHash<QString, PrinterState> told_;
    // Tickets held back, by request and printer.
    QMap<std::int32_t, QMap<QString, int>> held_;
    QString lastWaitingShown_;
    std::map<QString, Question> questions_;
    std::function<qint64()> nowMs_;
    // Failed tickets in a row of each printer, and when it may be tried again.
    QHash<QString, int> failures_;
    QHash<QString, qint64> retryAt_;
};

} // namespace kestrel::print
