#pragma once

#include <QString>

namespace kestrel::report {

// The text that draws Digits as a Code 128 set C barcode in the barcode font: U+00E6, start
// C, one character per pair of digits (padded with "0" to an even length of 4 or more), the
// check character, stop, U+00E6. ok is false, and the result empty, when Digits (trimmed)
// holds anything but the digits 0-9: set C encodes digit pairs only.
QString Code128Text(const QString& Digits, bool* ok = nullptr);

} // namespace kestrel::report
