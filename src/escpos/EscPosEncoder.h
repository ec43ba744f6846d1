#pragma once

#include "common/ReceiptPrinter.h"
#include "report/BitImage.h"

#include <QByteArray>

namespace kestrel::print {

// One ticket as an ESC/POS job: initialise (ESC @), the raster in bands (GS v 0), feed
// (ESC J), cut (GS V) and, where asked, a cash-drawer pulse (ESC p).
class EscPosEncoder final {
public:
    struct Options {
        ReceiptPrinter::Cut cut = ReceiptPrinter::Cut::Partial;
        int feedDots = 32;
        // Connector pin 2 or 5; 0 for none.
        int drawerPin = 0;
    };

    // Bands stay within this many bytes, so a printer's input buffer (4 KB on the smallest
    // models) is never overrun by one command.
    static constexpr int MaxBandBytes = 4096;

    // Rows of the raster are sent whole; blank pages are sent too (they still feed and cut).
    static QByteArray encode(const report::BitImage& raster, const Options& options);
    static Options optionsFor(const ReceiptPrinter& printer, bool cashDrawer);
};

} // namespace kestrel::print
