#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The few libcups calls the agent needs. The server is libcups's own choice: CUPS_SERVER,
// ~/.cups/client.conf, then the local scheduler.
namespace kestrel::platform::cups {

// The scheduler's destinations in its own order (by name, letter case ignored), without
// lpoptions instances. An unreachable scheduler gives an empty list and the reason in error.
QStringList destinationNames(QString* error = nullptr);

using Options = QList<QPair<QString, QString>>;

// Submits a file as one job titled title; the job id, or 0 with the reason in error.
int printFile(const QString& destination, const QString& path, const QString& title,
              const Options& options, QString* error = nullptr);

// Whether the queue has no driver: CUPS hands its jobs to the device as they are, so a PDF
// would come out of a receipt printer as metres of garbage. False when it cannot be told.
bool isRawQueue(const QString& destination);

// Submits bytes as one raw job (application/vnd.cups-raw) titled title; the job id, or 0 with
// the reason in error.
int printRaw(const QString& destination, const QByteArray& data, const QString& title,
             QString* error = nullptr);

// A queue as the scheduler reports it now.
struct QueueState {
    bool found = false;
    // IPP printer-state: 3 idle, 4 processing, 5 stopped.
    int state = 3;
    bool accepting = true;
    // printer-state-reasons, "none" left out.
    QStringList reasons;
};
QueueState queueState(const QString& destination);

// IPP job-state of one job of the queue: 3 pending, 4 held, 5 processing, 6 stopped,
// 7 canceled, 8 aborted, 9 completed; 0 when the scheduler does not know it (or is gone).
int jobState(const QString& destination, int job);

} // namespace kestrel::platform::cups
