#pragma once

#include <QString>

namespace kestrel {

// An ESC/POS receipt printer of agent.ini's [Printers], reached without a driver:
//   Name=escpos:tcp://HOST[:PORT][?OPTIONS]     raw TCP, port 9100 by default; [v6] in brackets
//   Name=escpos:/dev/usb/lp0[?OPTIONS]          a device file (USB, serial, parallel)
//   Name=escpos:cups:QUEUE[?OPTIONS]            a raw job on that CUPS queue
// OPTIONS: dots=N, dpi=N, cut=partial|full|none, feed=MM, drawer=2|5, timeout=S,
// status=auto|none, joined by "&".
struct ReceiptPrinter final {
    enum class Transport { Tcp, Device, Cups };
    enum class Cut { Partial, Full, None };

    Transport transport = Transport::Tcp;
    QString host;
    int port = 9100;
    QString devicePath;
    QString cupsQueue;

    // Printable width in dots; 0 takes it from the report's paper (576 on an 80 mm roll and
    // wider, 384 below).
    int dots = 0;
    int dpi = 203;
    Cut cut = Cut::Partial;
    int feedMm = 4;
    // Connector pin of the cash drawer kicked after each invoice; 0 for none.
    int drawerPin = 0;
    int timeoutSecs = 10;
    // status=auto asks the printer's status before a ticket and its confirmation after;
    // status=none, for a model that never answers, sends the ticket unasked.
    bool statusChecks = true;

    static constexpr int DefaultPort = 9100;

    // The text after "escpos:"; false with an English reason naming what is wrong.
    static bool parse(const QString& text, ReceiptPrinter* printer, QString* error);

    // Where it is, as an installer wrote it: "tcp://10.0.0.7:9100", "/dev/usb/lp0", "cups:Q".
    QString address() const;
    // The width used for a report of that paper width.
    int dotsFor(double paperWidthMm) const;
};

} // namespace kestrel
