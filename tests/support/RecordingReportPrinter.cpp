/*
 * Copies the inputs of each report, together with the rows and shared state it depends on, into
 * Reports, so a test can look at them after the originals have changed. OnPrint then sees the kept
 * report, and the answer comes from the Results queue.
 */
#include "support/RecordingReportPrinter.h"

#include "common/AppState.h"
#include "db/Command.h"
#include "printer/RequestPrinters.h"

namespace kestrel::fake {

// Both are borrowed and must outlive this object; without printers, each PrinterName stays empty.
RecordingReportPrinter::RecordingReportPrinter(const AppState& state,
                                               const print::RequestPrinters* printers)
    : state_(state), printers_(printers) {}

bool RecordingReportPrinter::PrintReport(const PrintReportInputs& Inputs) {
    Report report;
    report.Inputs = Inputs;
    report.Inputs.DataSet = nullptr;
    if (Inputs.DataSet != nullptr && Inputs.DataSet->isOpen()) {
        db::Command& lines = *Inputs.DataSet;
        report.DataSetOpen = true;
        report.RowCount = lines.recordCount();
        if (lines.hasField(QStringLiteral("CMD_Name"))) {
            for (lines.first(); !lines.eof(); lines.next())
                report.LineNames.append(lines.field(QStringLiteral("CMD_Name")).asString());
        }
        // Reading the names runs the cursor to the end; this puts it back on the first row for
        // whoever uses the data set next.
        lines.first();
    }
    if (printers_ != nullptr) {
        const auto& entries = printers_->Snapshot().entries;
        // With two entries, index 1 is the last that gets a name; index 2 leaves it empty.
        if (Inputs.PrinterIndex < entries.size())
            report.PrinterName = entries[Inputs.PrinterIndex].name;
    }
    report.ColumnWeights = state_.ColumnWeights;
    report.ColumnAlign = state_.ColumnAlign;
    if (state_.LineComments)
        report.LineComments = *state_.LineComments;
    report.RapportText = state_.RapportText;
    report.ShowRapport = state_.ShowRapport;
    Reports.push_back(report);
    if (OnPrint)
        OnPrint(Reports.back());
    // Taken after OnPrint, so a handler can still queue the answer to its own call.
    if (Results.empty())
        return true;
    const bool result = Results.front();
    Results.pop_front();
    return result;
}

QStringList RecordingReportPrinter::PrinterNames() const {
    QStringList names;
    for (const Report& report : Reports)
        names.append(report.PrinterName);
    return names;
}

} // namespace kestrel::fake
