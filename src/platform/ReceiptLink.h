#pragma once

#include "common/ReceiptPrinter.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kestrel::platform {

// A byte pipe to one receipt printer (a TCP socket, a device file, a raw CUPS job). Every wait
// is bounded by the printer's timeout, so a printer that is off, unplugged or never reads
// fails its ticket instead of holding the agent. Calls come from one thread at a time.
class ReceiptLink {
public:
    virtual ~ReceiptLink() = default;

    virtual bool open(QString* error) = 0;
    // Every byte, or false; a wait for the printer to take more gives up after the timeout
    // without progress.
    virtual bool write(const QByteArray& bytes, QString* error) = 0;
    // Waits until every byte written has reached the printer (a TCP peer's acknowledgement, a
    // drained device, a job CUPS accepted), then closes. False when that cannot be known.
    virtual bool finish(QString* error) = 0;
    virtual void close() = 0;

    // Whether the printer can answer on this link (a TCP socket, a device opened both ways).
    virtual bool canRead() const { return false; }
    // Bytes the printer sent back, waiting at most waitMs for the first; empty when none came.
    // False when the link broke.
    virtual bool read(QByteArray* bytes, int waitMs, QString* error) {
        bytes->clear();
        (void)waitMs;
        (void)error;
        return true;
    }

    // Bytes written that the printer has not taken yet (a socket's unacknowledged bytes, a
    // terminal's output queue); -1 where the link cannot tell. A count that falls while the
    // printer is quiet says it is still taking the ticket, only slowly.
    virtual qint64 unsentBytes() const { return -1; }

    // The link for that printer on this platform.
    static std::unique_ptr<ReceiptLink> make(const ReceiptPrinter& printer);
};

} // namespace kestrel::platform
