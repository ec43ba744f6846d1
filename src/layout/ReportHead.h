#pragma once

#include "layout/LayoutContext.h"

namespace kestrel {

class TRep_Form;
namespace report {
class Label;
}

// The head of every report: the date and time, the band of payment and order type, the
// heading block with the logo, the order information, and the head's height and rules. Its
// steps run at three points of the layout, in this order.
class ReportHead final {
public:
    ReportHead(TRep_Form& form, const LayoutContext& context) : f_(form), c_(context) {}

    // The date value, the time value and the payment and order-type band.
    void LayoutDateTimeAndTypes();
    // The heading block, the date and time block, the page counter and the order block.
    void LayoutHead();
    // The head band's height and its rules; after the summary's totals.
    void LayoutHeightAndRules();

private:
    // Tops of the payment and order type and the height of their band, from their heights.
    void PlaceTypeBand();
    // The payment and order type wrapped to the paper's band, once it and the faces are set.
    void FitTypeBand();
    void LayoutHeading();
    void LayoutDateTime();
    void LayoutOrderBlock();
    // Tops of the order block's rows, each under the one above it.
    void StackOrderRows();
    // A value that would start left of the band's edge gap shrinks or wraps to its room.
    void FitOrderValue(report::Label& value, bool oneLine);
    void MoveOrderBlockBelowDateTime();

    TRep_Form& f_;
    const LayoutContext& c_;
    bool TypePayment = false;
    bool TypeOrder = false;
    double HeadY = 0;
    int HeadHeight = 0;
};

} // namespace kestrel
