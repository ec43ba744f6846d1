/*
 * Turns settable printer flags into the status byte a decoded request gets back. The double calls
 * the function from responder() on its own thread; answer() reduces the flags and the request's
 * offset to three conditions, then gives one byte or none.
 */
#include "support/PrinterStatusModel.h"

namespace kestrel::test {

EscPosPrinterDouble::Responder PrinterStatusModel::responder() {
    // The function holds this model's address, so the model must outlive the double's use of it.
    return [this](int, const print::EscPosDecoder::Request& request) { return answer(request); };
}

QByteArray PrinterStatusModel::answer(const print::EscPosDecoder::Request& request) const {
    if (silent)
        return {};
    const qint64 out = paperOutAfter;
    // With paperOutAfter at 100, a request at offset 99 still finds paper and one at 100 does not.
    const bool noPaper = paperEnd || (out >= 0 && request.offset >= out);
    const qint64 openAt = coverOpenAfter;
    const bool open = coverOpen || (openAt >= 0 && request.offset >= openAt);
    const bool stopped = noPaper || open || offline;
    int byte = 0x12;
    if (request.command == QStringLiteral("DLE EOT")) {
        switch (request.n) {
        case 1:
            byte |= stopped ? 0x08 : 0;
            break;
        case 2:
            byte |= (open ? 0x04 : 0) | (noPaper ? 0x20 : 0);
            break;
        case 3:
            break;
        case 4:
            // Paper out sets the near-end bits too: 0x12 | 0x0C | 0x60 gives 0x7E, near end alone
            // 0x1E.
            byte |= (paperNearEnd || noPaper ? 0x0C : 0) | (noPaper ? 0x60 : 0);
            break;
        default:
            return {};
        }
        return QByteArray(1, static_cast<char>(byte));
    }
    if (request.command == QStringLiteral("GS r") && (request.n == 1 || request.n == 49)) {
        if (stopped && !paperSensorAlways)
            return {};
        if (noPaper)
            return QByteArray(1, static_cast<char>(0x0F));
        return QByteArray(1, static_cast<char>(paperNearEnd ? 0x03 : 0x00));
    }
    return {};
}

} // namespace kestrel::test
