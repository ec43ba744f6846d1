/*
 * Gathers a ticket in memory; nothing reaches the spooler before finish, so only finish can fail.
 */
#include "platform/SpoolerReceiptLink.h"

#include "platform/PrintSpooler.h"

namespace kestrel::platform {

bool SpoolerReceiptLink::open(QString* /*error*/) {
    job_.clear();
    return true;
}

bool SpoolerReceiptLink::write(const QByteArray& bytes, QString* /*error*/) {
    job_.append(bytes);
    return true;
}

bool SpoolerReceiptLink::finish(QString* error) {
    const int job =
        spooler_.submitRaw(printer_.cupsQueue, job_, QStringLiteral("RemoteAction ticket"), error);
    // Emptied on failure too, so another try must write the bytes again.
    job_.clear();
    return job > 0;
}

} // namespace kestrel::platform
