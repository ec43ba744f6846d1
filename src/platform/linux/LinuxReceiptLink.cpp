#include "platform/ReceiptLink.h"

#include "platform/linux/CupsReceiptLink.h"
#include "platform/linux/DeviceReceiptLink.h"
#include "platform/linux/TcpReceiptLink.h"

namespace kestrel::platform {

std::unique_ptr<ReceiptLink> ReceiptLink::make(const ReceiptPrinter& printer) {
    switch (printer.transport) {
    case ReceiptPrinter::Transport::Tcp:
        return std::make_unique<TcpReceiptLink>(printer);
    case ReceiptPrinter::Transport::Device:
        return std::make_unique<DeviceReceiptLink>(printer);
    case ReceiptPrinter::Transport::Cups:
        return std::make_unique<CupsReceiptLink>(printer);
    }
    return nullptr;
}

bool SendReceiptJob(const ReceiptPrinter& printer, const QByteArray& job, QString* error) {
    QString reason;
    const std::unique_ptr<ReceiptLink> link = ReceiptLink::make(printer);
    const bool ok =
        link && link->open(&reason) && link->write(job, &reason) && link->finish(&reason);
    if (!ok && link)
        link->close();
    if (error)
        *error = ok ? QString() : reason;
    return ok;
}

} // namespace kestrel::platform
