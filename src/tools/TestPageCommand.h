#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl test-page PRINTER": prints a test page for real on that installed printer (its
// name and address, its width in dots, a millimetre ruler, the Persian alphabet and digits in
// the tickets' faces, a barcode).
int TestPageCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
