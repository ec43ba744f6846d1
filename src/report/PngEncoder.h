#pragma once

#include <QByteArray>
#include <QImage>

namespace kestrel::report {

// A Format_Grayscale8 page as a 16-level grey PNG (the high nibble of each pixel) carrying the
// page's dots per metre. False only for an image that is not 8-bit grey or is empty.
bool encodeGreyPng(const QImage& page, QByteArray& out);

} // namespace kestrel::report
