#pragma once

#include "platform/PrintSpooler.h"

namespace kestrel::platform {

// The spooler through libcups. The server is libcups's own choice: CUPS_SERVER,
// ~/.cups/client.conf, then the local scheduler.
class CupsSpooler final : public PrintSpooler {
public:
    // The scheduler's destinations without lpoptions instances.
    QStringList queueNames(QString* error = nullptr) override;
    QueueState queueState(const QString& queue) override;
    int submitFile(const QString& queue, const QString& path, const QString& title,
                   const Options& options, QString* error = nullptr) override;
    int submitRaw(const QString& queue, const QByteArray& data, const QString& title,
                  QString* error = nullptr) override;
    JobState jobState(const QString& queue, int job) override;
};

} // namespace kestrel::platform
