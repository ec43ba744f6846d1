#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl escpos-decode JOB.bin --out DIR": reads a captured ESC/POS stream as a receipt
// printer would, writes one PNG per cut (DIR/page-1.png ...; a last page the stream did not
// cut too), and says per page its size, cut and drawer pulses, then the commands met and the
// sequences not known. The folder must exist.
int EscPosDecodeCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
