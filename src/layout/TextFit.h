#pragma once

#include "report/TextCache.h"

namespace kestrel::report {
class Control;
class Label;
} // namespace kestrel::report

namespace kestrel::layout {

// The smallest size a text is shrunk to so that it fits: the engine's own.
constexpr double kMinTextPoints = report::kMinFittedPoints;

// Whether a control's text fits widthMm on one line, its margins included.
bool fitsWidth(const report::Control& control, double widthMm);

// Lowers the label's font size, never below kMinTextPoints, until its text fits widthMm on one
// line. An autosized label keeps the edge its alignment names and takes its text's height.
// Returns whether the text fits.
bool shrinkToWidth(report::Label& label, double widthMm);

// Breaks the label's text between words into lines at most widthMm wide (a word wider than
// that shrinks, see TextCache) and gives the label its text's height. Balanced: the lines as
// even as the same number of lines allows, so that a centred heading does not leave one word
// on a line of its own. The caller places the left edge.
void wrapToWidth(report::Label& label, double widthMm, bool balanced);

} // namespace kestrel::layout
