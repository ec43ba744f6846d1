/*
 * Lists the installed printers with their position, kind and present status, taking the list from
 * the configuration and building a printer object for each entry just to question it. An error
 * from CUPS is reported but does not stop the listing.
 */
#include "tools/PrintersCommand.h"

#include "platform/InstalledPrinters.h"
#include "printer/MakePrinter.h"
#include "tools/Kestrelctl.h"

namespace kestrel::tools {

int PrintersCommand(Kestrelctl& ctl, const QStringList& args) {
    if (!args.isEmpty())
        return ctl.usageError(QStringLiteral("printers takes no options: ") + args.join(u' '));

    const platform::InstalledPrinters printers(ctl.config().printers);
    QString cupsError;
    const QList<platform::InstalledPrinter> list = printers.list(&cupsError);
    if (!cupsError.isEmpty()) {
        ctl.err() << "kestrelctl: " << cupsError
                  << "; the file printers of agent.ini are listed all the same\n";
        // Flushed before the list is written, so the warning comes ahead of it when both streams
        // share a terminal.
        ctl.err().flush();
    }
    // The position in the list is the printed index, so sorting or filtering here would change the
    // numbers.
    for (int i = 0; i < list.size(); ++i) {
        const std::unique_ptr<print::Printer> printer = print::MakePrinter(list[i]);
        // Asked now, the way a ticket would reach it.
        ctl.out() << i << "  " << printer->name() << "  (" << printer->describe().summary << ")  "
                  << printer->status().describe() << '\n';
    }
    if (list.isEmpty())
        ctl.out() << "no installed printers\n";
    ctl.out().flush();
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
