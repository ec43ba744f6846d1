#pragma once

#include "common/ReceiptPrinter.h"
#include "printer/ReceiptSession.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>

namespace kestrel::print {

// What the agent learnt of its receipt printers' return channels, by address. A printer that
// has once answered a status request is two-way for good, kept in the data folder across
// starts: its silence later is a stall (a printer or print server that stopped reading), never
// a printer without a return channel. One that did not answer is not asked before its tickets
// for a while, so each does not wait out the question; the idle watch asks it meanwhile.
// Shared by the tickets and the printer probes' threads.
class ReceiptStatusMemory final {
public:
    // How long a printer that did not answer goes unasked before its tickets.
    static constexpr qint64 SilentRecheckMs = 10 * 60 * 1000;

    // file: where the two-way printers are kept; empty keeps them for this process only.
    explicit ReceiptStatusMemory(QString file = QString());

    // "<data folder>/receipt-printers.json"
    static QString fileIn(const QString& dataFolder);

    // Reads the file; a missing one knows nothing. False with an English reason.
    bool load(QString* error);
    // Milliseconds of a steady clock; tests set their own.
    void setClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }

    // What to expect of the printer before a ticket; a probe asks whatever it is (forProbe).
    ReceiptReturn known(const ReceiptPrinter& printer, bool forProbe = false) const;
    // What a session showed. False with an English reason when a printer newly two-way could
    // not be written down (it is still known as such until the agent ends).
    bool learn(const ReceiptPrinter& printer, const ReceiptOutcome& outcome,
               QString* error = nullptr);

private:
    bool save(QString* error) const;

    QString file_;
    std::function<qint64()> nowMs_;
    mutable QMutex mutex_;
    QSet<QString> twoWay_;
    // When each printer last left a status request unanswered.
    QHash<QString, qint64> silentSince_;
};

} // namespace kestrel::print
