/*
 * Gathers a ticket in memory and submits it as a single raw job in finish. Nothing reaches CUPS
 * before that, so open and write cannot fail.
 */
#include "platform/linux/CupsReceiptLink.h"

#include "platform/linux/CupsClient.h"

namespace kestrel::platform {

bool CupsReceiptLink::open(QString* /*error*/) {
    job_.clear();
    return true;
}

bool CupsReceiptLink::write(const QByteArray& bytes, QString* /*error*/) {
    job_.append(bytes);
    return true;
}

bool CupsReceiptLink::finish(QString* error) {
    const int job =
        cups::printRaw(printer_.cupsQueue, job_, QStringLiteral("RemoteAction ticket"), error);
    // Cleared even when CUPS refused the job, so another try has to write the bytes again.
    job_.clear();
    return job > 0;
}

} // namespace kestrel::platform
