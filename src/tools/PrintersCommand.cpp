#include "tools/PrintersCommand.h"

#include "platform/InstalledPrinters.h"
#include "printer/PrinterProbe.h"
#include "tools/Kestrelctl.h"

namespace kestrel::tools {

int PrintersCommand(Kestrelctl& ctl, const QStringList& args) {
    if (!args.isEmpty())
        return ctl.usageError(QStringLiteral("printers takes no options: ") + args.join(u' '));

    const platform::InstalledPrinters printers(ctl.config().filePrinters);
    QString cupsError;
    const QList<platform::InstalledPrinter> list = printers.list(&cupsError);
    if (!cupsError.isEmpty()) {
        ctl.err() << "kestrelctl: " << cupsError
                  << "; the file printers of agent.ini are listed all the same\n";
        ctl.err().flush();
    }
    for (int i = 0; i < list.size(); ++i) {
        const platform::InstalledPrinter& p = list[i];
        QString kind = QStringLiteral("CUPS");
        if (p.kind == platform::InstalledPrinter::Kind::File)
            kind = QStringLiteral("%1 files in %2")
                       .arg(p.format == FilePrinter::Format::Png ? QStringLiteral("PNG")
                                                                 : QStringLiteral("PDF"),
                            p.directory);
        else if (p.kind == platform::InstalledPrinter::Kind::Receipt)
            kind = QStringLiteral("ESC/POS receipt printer at %1, %2 dots at %3 dpi")
                       .arg(p.receipt.address(), p.receipt.dots > 0
                                                     ? QString::number(p.receipt.dots)
                                                     : QStringLiteral("576 (80 mm) or 384 (58 mm)"))
                       .arg(p.receipt.dpi);
        // Asked now, the way a ticket would reach it.
        ctl.out() << i << "  " << p.name << "  (" << kind << ")  "
                  << print::ProbePrinter(p).describe() << '\n';
    }
    if (list.isEmpty())
        ctl.out() << "no installed printers\n";
    ctl.out().flush();
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
