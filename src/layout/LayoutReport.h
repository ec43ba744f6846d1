#pragma once

#include "layout/LayoutContext.h"

namespace kestrel {

class TRep_Form;

// Lays the whole report out on the form in its fixed order (head texts, captions, page, reset
// of the numbered controls, line table, head, summary), prepares it once, prints it on
// Inputs.PrinterIndex and writes the action-log row. False when nothing was printed: a layout
// fault (logged in English) or a printer fault (the operator was told "چاپگر ").
bool LayoutReport(TRep_Form& Form, const LayoutContext& Context);

} // namespace kestrel
