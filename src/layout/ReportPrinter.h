#pragma once

#include "layout/PrintReportInputs.h"

namespace kestrel {

// The one entry every ticket, invoice and message goes through: lay out, print on
// Inputs.PrinterIndex, log. Returns false when nothing was handed to the printer; it has
// already told the operator when the printer itself failed. The print operations take it by
// reference so tests can count and inspect the reports without paper.
class ReportPrinter {
public:
    virtual ~ReportPrinter() = default;
    virtual bool PrintReport(const PrintReportInputs& Inputs) = 0;
    // A new request starts: what is said once per request may be said again.
    virtual void BeginRequest() {}
};

} // namespace kestrel
