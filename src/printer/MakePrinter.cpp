/*
 * Picks the Printer subclass for an installed entry, and hands the spooler to the kinds that may
 * print through a queue.
 */
#include "printer/MakePrinter.h"

#include "platform/PrintSpooler.h"
#include "printer/EscPosPrinter.h"
#include "printer/FilePrinter.h"
#include "printer/QueuePrinter.h"

namespace kestrel::print {

std::unique_ptr<Printer> MakePrinter(const platform::InstalledPrinter& entry,
                                     platform::PrintSpooler* spooler) {
    // EscPosPrinter keeps this as a reference, so a spooler passed in must outlive the printer.
    platform::PrintSpooler& queues = spooler ? *spooler : platform::PrintSpooler::system();
    switch (entry.kind) {
    case platform::InstalledPrinter::Kind::Cups:
        return std::make_unique<QueuePrinter>(entry, queues);
    case platform::InstalledPrinter::Kind::File:
        return std::make_unique<FilePrinter>(entry);
    case platform::InstalledPrinter::Kind::Receipt:
        return std::make_unique<EscPosPrinter>(entry, queues);
    }
    // A kind that matches no case gives null.
    return nullptr;
}

} // namespace kestrel::print
