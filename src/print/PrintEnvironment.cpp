/*
 * Decides for each ticket whether it is printed, skipped or held, and whether it carries the
 * repeat mark. PrintReport first asks the ticket tracker about earlier output, then lets the
 * printer waits hold the ticket back, and only then prints. Tracker and waits are both optional.
 * The result says whether the request may go on, while LastTicketSent says whether paper was
 * really sent for.
 */
#include "print/PrintEnvironment.h"

#include "common/Log.h"
#include "layout/PrintReportInputs.h"
#include "layout/ReportPrinter.h"
#include "print/RepeatMark.h"
#include "print/TicketTracker.h"
#include "printer/PrinterWaits.h"
#include "printer/RequestPrinters.h"

#include <algorithm>

namespace kestrel::print {

int BoundedCopies(const PrintEnvironment& env, int wanted, const QString& what) {
    // A limit of zero or less still allows one copy. With a limit of 10, a wish for 12 gives 10; a
    // wanted count of zero or less is returned as it is.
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
    // Cleared before the early returns below, so a skipped or held ticket never shows the result
    // of the one before.
    env.LastTicketSent = false;
    bool repeat = env.Repeat;
    const auto& entries = env.printers.Snapshot().entries;
    // Without an entry at that index, the index itself serves as the name, so the tracker, the
    // waits and the log still have something to go by.
    const QString printer = Inputs.PrinterIndex < entries.size()
                                ? entries[Inputs.PrinterIndex].name
                                : QString::number(Inputs.PrinterIndex);
    if (env.tickets) {
        switch (env.tickets->nextTicket(printer)) {
        // The tracker's answer for this ticket outranks the request's Repeat flag; just Unknown
        // leaves that flag to decide.
        case TicketTracker::Past::Confirmed:
            env.log.write(QStringLiteral("order %1: its ticket for \"%2\" came out before; not "
                                         "printed again")
                              .arg(Inputs.FactorID)
                              .arg(printer));
            return true;
        case TicketTracker::Past::Started:
            env.log.write(QStringLiteral("order %1: its ticket for \"%2\" was started before and "
                                         "not confirmed; printed again with the repeat mark")
                              .arg(Inputs.FactorID)
                              .arg(printer));
            repeat = true;
            break;
        case TicketTracker::Past::NotStarted:
            // Its output never started, so nobody has a copy to tell it from.
            repeat = false;
            break;
        case TicketTracker::Past::Unknown:
            if (repeat)
                env.log.write(QStringLiteral("order %1: its ticket for \"%2\" may have come out "
                                             "before; printed with the repeat mark")
                                  .arg(Inputs.FactorID)
                                  .arg(printer));
            break;
        }
    }
    // Behind the tickets already waiting for its printer.
    if (env.waits && env.waits->holdBack(printer, Inputs.FactorID, Inputs.HeaderTitle))
        return true;
    bool printed = false;
    if (!repeat) {
        printed = env.reports.PrintReport(Inputs);
    } else {
        // The caller's inputs are const, so the mark goes on a copy and cannot pile up when the
        // same inputs are printed again. An empty heading becomes the mark alone, without a
        // leading space.
        PrintReportInputs marked = Inputs;
        marked.HeaderTitle = marked.HeaderTitle.isEmpty()
                                 ? RepeatMarkText()
                                 : marked.HeaderTitle + QLatin1Char(' ') + RepeatMarkText();
        printed = env.reports.PrintReport(marked);
    }
    env.LastTicketSent = printed;
    // A failed print still counts as handled when the ticket now waits for its printer;
    // LastTicketSent stays false then.
    return printed || (env.waits && env.waits->lastTicketWaits());
}

} // namespace kestrel::print
