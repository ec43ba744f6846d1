#pragma once

#include "support/EscPosPrinterDouble.h"

#include <atomic>

namespace kestrel::test {

// The state a receipt printer double reports: its answers to DLE EOT 1-4 and GS r 1 as an
// ESC/POS printer gives them. A printer out of paper or with its cover open stops: it still
// answers real-time requests but no longer gets to GS r. Settable from any thread.
class PrinterStatusModel final {
public:
    std::atomic<bool> paperEnd{false};
    std::atomic<bool> paperNearEnd{false};
    std::atomic<bool> coverOpen{false};
    // Off line for no reason it says (paused at its panel): it answers real-time requests only.
    std::atomic<bool> offline{false};
    // Answers nothing at all, as a one-way printer.
    std::atomic<bool> silent{false};
    // The paper runs out once a session has sent this many bytes; -1 never.
    std::atomic<qint64> paperOutAfter{-1};
    // The cover is opened once a session has sent this many bytes; -1 never.
    std::atomic<qint64> coverOpenAfter{-1};
    // Answers GS r 1 with its paper sensor whatever else stopped it (as models that answer it
    // from the receive buffer do): paper there says nothing of an open cover.
    std::atomic<bool> paperSensorAlways{false};

    EscPosPrinterDouble::Responder responder();

    // The answer to one request as the state stands (empty for none).
    QByteArray answer(const print::EscPosDecoder::Request& request) const;
};

} // namespace kestrel::test
