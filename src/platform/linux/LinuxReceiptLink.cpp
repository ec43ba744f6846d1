/*
 * Chooses the receipt link class for a printer by its transport; the Cups link also gets the
 * system's print spooler.
 */
#include "platform/ReceiptLink.h"

#include "platform/PrintSpooler.h"
#include "platform/SpoolerReceiptLink.h"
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
        return std::make_unique<SpoolerReceiptLink>(printer, PrintSpooler::system());
    }
    // Reached only by a transport value outside the three cases, so the result can be null.
    return nullptr;
}

} // namespace kestrel::platform
