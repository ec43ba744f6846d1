#pragma once

#include "platform/PrinterSnapshot.h"

#include <QString>

#include <functional>

namespace kestrel::print {

// The installed-printer list one request works on. The request resolves every printer name
// on it and the report is printed on the entry of this same snapshot, so a queue added or
// removed meanwhile cannot send a ticket to another printer.
class RequestPrinters final {
public:
    using Source = std::function<platform::PrinterSnapshot()>;

    explicit RequestPrinters(Source source);

    // A fresh snapshot; called at the start of every request.
    void TakeSnapshot();
    const platform::PrinterSnapshot& Snapshot() const { return snapshot_; }

    // Position on the snapshot, letter case ignored; -1 when absent, and also beyond the
    // 256 positions a report's printer index can hold.
    int PrinterIndexByName(const QString& PrinterName) const;

private:
    Source source_;
    platform::PrinterSnapshot snapshot_;
};

} // namespace kestrel::print
