#include "print/PrintEnvironment.h"

#include "print/PrintReportInputs.h"
#include "print/RepeatMark.h"
#include "print/ReportPrinter.h"

namespace kestrel::print {

bool PrintReport(PrintEnvironment& env, const PrintReportInputs& Inputs) {
    if (!env.Repeat)
        return env.reports.PrintReport(Inputs);
    PrintReportInputs marked = Inputs;
    marked.HeaderTitle = marked.HeaderTitle.isEmpty()
                             ? RepeatMarkText()
                             : marked.HeaderTitle + QLatin1Char(' ') + RepeatMarkText();
    return env.reports.PrintReport(marked);
}

} // namespace kestrel::print
