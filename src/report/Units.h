#pragma once

namespace kestrel::report {

// Geometry is in millimetres; measured text is in 96-dpi screen pixels.
inline constexpr double kPixelsPerMm = 3.78;

inline constexpr double mmToPx(double mm) {
    return mm * kPixelsPerMm;
}
inline constexpr double pxToMm(double px) {
    return px / kPixelsPerMm;
}

} // namespace kestrel::report
