#pragma once

#include "layout/LayoutContext.h"

namespace kestrel {

class ReportHead;
class TRep_Form;

// Everything below the line table: the totals box or the order's description, the barcode
// of a delivery order, the message of a report without lines, the texts under an invoice,
// the version line and the credit line. The summary band grows with each text it places.
class ReportSummary final {
public:
    ReportSummary(TRep_Form& form, const LayoutContext& context, ReportHead& head)
        : f_(form), c_(context), head_(head) {}

    void Layout();

    // The running bottom of the totals box.
    double sumY() const { return SumY; }

private:
    void LayoutTotals();
    // The box's width and the size of its texts, so that every caption clears its value.
    void FitTotals();
    void LayoutBoxAndFooter();
    void LayoutDescription();
    void LayoutBarcode();
    void LayoutMessageOrQuote();
    void LayoutFooterTexts();
    void LayoutVersionLine();
    void LayoutCreditLine();

    // Grows the summary band by a placed memo's whole height.
    void growSummaryBy(double px, double extraMm = 0);

    TRep_Form& f_;
    const LayoutContext& c_;
    ReportHead& head_;
    double SumY = 0;
    double BoxWidth = 38;
};

} // namespace kestrel
