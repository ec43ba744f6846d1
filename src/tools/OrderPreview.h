#pragma once

#include <QStringList>

namespace kestrel::tools {

class Kestrelctl;

// "kestrelctl preview --order N --kind kitchen|invoice|message [--text T] [--printer NAME]
// --out FILE.pdf|.png": runs the agent's own print operation for the order against the
// configured database and writes each ticket it prints to a file instead of its printer:
// FILE itself for one ticket, FILE-1, FILE-2 … for several. With --printer only the tickets
// of that printer are written. The order is not marked printed and no action-log row is
// written; the operator's dialogs go to standard error.
int OrderPreviewCommand(Kestrelctl& ctl, const QStringList& args);

} // namespace kestrel::tools
