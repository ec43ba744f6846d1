#include "print/PrintEnvironment.h"

#include "common/Log.h"
#include "print/PrintReportInputs.h"
#include "print/RepeatMark.h"
#include "print/ReportPrinter.h"
#include "print/RequestPrinters.h"
#include "print/TicketTracker.h"

namespace kestrel::print {

bool PrintReport(PrintEnvironment& env, const PrintReportInputs& Inputs) {
    bool repeat = env.Repeat;
    if (env.tickets) {
        const auto& entries = env.printers.Snapshot().entries;
        const QString printer = Inputs.PrinterIndex < entries.size()
                                    ? entries[Inputs.PrinterIndex].name
                                    : QString::number(Inputs.PrinterIndex);
        switch (env.tickets->nextTicket(printer)) {
        case TicketTracker::Past::Confirmed:
            env.log.write(QStringLiteral("order %1: its ticket for \"%2\" came out before; not "
                                         "printed again")
                              .arg(Inputs.FactorID)
                              .arg(printer));
            return true;
        case TicketTracker::Past::Started:
            repeat = true;
            break;
        case TicketTracker::Past::NotStarted:
            // Its output never started, so nobody has a copy to tell it from.
            repeat = false;
            break;
        case TicketTracker::Past::Unknown:
            break;
        }
    }
    if (!repeat)
        return env.reports.PrintReport(Inputs);
    PrintReportInputs marked = Inputs;
    marked.HeaderTitle = marked.HeaderTitle.isEmpty()
                             ? RepeatMarkText()
                             : marked.HeaderTitle + QLatin1Char(' ') + RepeatMarkText();
    return env.reports.PrintReport(marked);
}

} // namespace kestrel::print
