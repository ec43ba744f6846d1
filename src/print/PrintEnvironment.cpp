#include "print/PrintEnvironment.h"

#include "common/Log.h"
#include "print/PrintReportInputs.h"
#include "print/RepeatMark.h"
#include "print/ReportPrinter.h"
#include "print/RequestPrinters.h"
#include "print/TicketTracker.h"

#include <algorithm>

namespace kestrel::print {

int BoundedCopies(const PrintEnvironment& env, int wanted, const QString& what) {
    const int most = std::max(1, env.MaxCopies);
    if (wanted <= most)
        return wanted;
    env.log.write(QStringLiteral("%1 asks for %2 copies; printing %3 ([Agent] MaxCopies)")
                      .arg(what)
                      .arg(wanted)
                      .arg(most));
    return most;
}

bool PrintReport(PrintEnvironment& env, const PrintReportInputs& Inputs) {
    if (env.Heartbeat)
        env.Heartbeat();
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
