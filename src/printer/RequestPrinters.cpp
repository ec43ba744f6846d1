#include "printer/RequestPrinters.h"

namespace kestrel::print {

RequestPrinters::RequestPrinters(Source source) : source_(std::move(source)) {}

void RequestPrinters::TakeSnapshot() {
    snapshot_ = source_ ? source_() : platform::PrinterSnapshot{};
}

int RequestPrinters::PrinterIndexByName(const QString& PrinterName) const {
    const int index = snapshot_.indexOf(PrinterName);
    // A wider index would be cut to 8 bits and name another printer.
    return index > 255 ? -1 : index;
}

} // namespace kestrel::print
