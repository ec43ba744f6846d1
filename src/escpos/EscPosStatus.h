#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrel::print {

// What a receipt printer says of itself through ESC/POS's real-time status requests (DLE EOT 1
// to 4) and the paper sensor request GS r 1, which a printer answers only once it has processed
// everything sent before it.
class EscPosStatus final {
public:
    enum class Level { Healthy, Warning, Fault };

    Level level = Level::Healthy;
    // Each set condition; a fault stops a ticket, a warning prints and is told once.
    bool offline = false;
    bool coverOpen = false;
    bool paperEnd = false;
    bool paperNearEnd = false;
    bool cutterError = false;
    bool unrecoverableError = false;
    bool autoRecoverableError = false;
    bool feedButton = false;

    // The four requests, in order.
    static QByteArray realTimeRequest(int n);
    static QByteArray paperSensorRequest();
    // Whether a byte read back is the answer to DLE EOT (any n) or to GS r: the two have fixed
    // bits that tell them apart from each other and from unasked status blocks.
    static bool isRealTimeAnswer(char byte);
    static bool isPaperSensorAnswer(char byte);

    // Adds the answer to DLE EOT n.
    void addRealTimeAnswer(int n, char byte);
    // Adds the answer to GS r 1.
    void addPaperSensorAnswer(char byte);

    // Each condition set, as the printers' status vocabulary words it (IPP's
    // printer-state-reasons where IPP has a word: "media-empty-error", "cover-open-error",
    // "media-low-warning"); empty when healthy.
    QStringList reasons() const;

private:
    void settle();
};

} // namespace kestrel::print
