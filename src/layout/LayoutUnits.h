#pragma once

#include "report/Units.h"

#include <cmath>

namespace kestrel::layout {

// The whole millimetres a band must grow by to hold px pixels: rounded up, so that the
// band never cuts the last line it was grown for.
inline int pxToBandMm(double px) {
    return static_cast<int>(std::ceil(std::lround(px) / report::kPixelsPerMm - 1e-9));
}

} // namespace kestrel::layout
