/*
 * Prints a test page on one installed printer chosen by name, through the same printer and output
 * classes that the entry describes. The name is resolved in a snapshot of the installed printers,
 * the page is built from the chosen printer's own description, and it must be prepared before it
 * is sent. Notices go to standard error, and the success line tells where the output went.
 */
#include "tools/TestPageCommand.h"

#include "platform/InstalledPrinters.h"
#include "printer/MakePrinter.h"
#include "printer/PrinterOutput.h"
#include "printer/PrinterTestPage.h"
#include "report/Report.h"
#include "tools/Kestrelctl.h"

namespace kestrel::tools {

int TestPageCommand(Kestrelctl& ctl, const QStringList& args) {
    // A leading dash is refused, so a mistyped option is not looked up as a printer name.
    if (args.size() != 1 || args.front().startsWith(u'-'))
        return ctl.usageError(QStringLiteral("test-page takes the name of one installed printer"));
    const platform::InstalledPrinters installed(ctl.config().printers);
    // Index and entry come from this one snapshot, so the position cannot shift between the lookup
    // and its use.
    const platform::PrinterSnapshot snapshot = installed.snapshot();
    const int index = snapshot.indexOf(args.front());
    if (index < 0) {
        QString known;
        for (const platform::InstalledPrinter& p : snapshot.entries)
            known += (known.isEmpty() ? QString() : QStringLiteral(", ")) + p.name;
        return ctl.failure(
            QStringLiteral("no installed printer is named \"%1\" (installed: %2)")
                .arg(args.front(), known.isEmpty() ? QStringLiteral("none") : known));
    }
    const platform::InstalledPrinter& entry = snapshot.entries[index];
    const std::unique_ptr<print::Printer> printer = print::MakePrinter(entry);
    const std::unique_ptr<report::Report> page =
        print::MakePrinterTestPage(printer->describe(), ctl.clock());
    print::PrinterOutput output(ctl.clock());
    // A test page only tries the printer; its folder is the agent's to make.
    output.setMakesFolders(false);
    output.setNotice([&ctl](const QString& text) {
        ctl.err() << "kestrelctl: " << text << '\n';
        ctl.err().flush();
    });
    QString error;
    // When prepare fails, print is never called and error stays empty, so the text comes from the
    // page. Line breaks in a print error are replaced to keep the failure on one line.
    if (!page->prepare() || !output.print(entry, *page, &error))
        return ctl.failure(error.isEmpty() ? page->lastError()
                                           : error.replace(u'\n', QStringLiteral(" — ")));
    ctl.out() << "test page printed on " << printer->name();
    // Filled only for output sent as a receipt job; the address and byte count are left out
    // otherwise.
    if (!output.lastReceiptJob().isEmpty())
        ctl.out() << " (" << entry.receipt.address() << ", " << output.lastReceiptJob().size()
                  << " bytes)";
    for (const QString& file : output.lastFiles())
        ctl.out() << ' ' << file;
    ctl.out() << '\n';
    ctl.out().flush();
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
