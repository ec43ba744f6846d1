#pragma once

#include "printer/PrinterState.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrel::print {

// What the running agent knows of its printers and of the requests waiting for them, kept in
// the data folder ("agent-status.json") for kestrelctl, which cannot ask the agent itself.
struct AgentStatus {
    struct Printer {
        QString name;
        PrinterState state;
        // Tickets waiting for it.
        int waiting = 0;
    };
    struct Waiting {
        int requestId = 0;
        int orderId = 0;
        QDateTime since;
        QStringList printers;
    };

    QDateTime written;
    int pid = 0;
    QList<Printer> printers;
    QList<Waiting> requests;

    static QString fileName() { return QStringLiteral("agent-status.json"); }

    QByteArray toJson() const;
    static bool fromJson(const QByteArray& json, AgentStatus* status, QString* error);

    // Written whole (a temporary file renamed over the old one, or over a link planted in its
    // place), readable by its owner only.
    bool write(const QString& dataFolder, QString* error) const;
    static bool read(const QString& dataFolder, AgentStatus* status, QString* error);
};

} // namespace kestrel::print
