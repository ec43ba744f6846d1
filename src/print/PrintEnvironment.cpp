#include "print/PrintEnvironment.h"

#include "common/Log.h"
#include "print/PrintReportInputs.h"
#include "print/RepeatMark.h"
#include "print/ReportPrinter.h"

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
    if (!env.Repeat)
        return env.reports.PrintReport(Inputs);
    PrintReportInputs marked = Inputs;
    marked.HeaderTitle = marked.HeaderTitle.isEmpty()
                             ? RepeatMarkText()
                             : marked.HeaderTitle + QLatin1Char(' ') + RepeatMarkText();
    return env.reports.PrintReport(marked);
}

} // namespace kestrel::print
