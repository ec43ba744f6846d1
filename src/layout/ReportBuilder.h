#pragma once

#include "layout/LayoutContext.h"
#include "layout/ReportPrinter.h"
#include "layout/TicketTexts.h"

#include <functional>

namespace kestrel {

class TRep_Form;

// The entry every ticket, invoice and message goes through: reads the print line's profile,
// makes a fresh report form, lays it out, prints it and logs it, then destroys the form.
class ReportBuilder final : public ReportPrinter {
public:
    // All must outlive the builder.
    ReportBuilder(AppState& state, ReportServices& services, Operator& op, const Clock& clock,
                  const RegionalSettings& regional, const Log& log, ReportPrintStep print);

    // The rows are Inputs.DataSet.
    bool PrintReport(const PrintReportInputs& Inputs) override;
    void BeginRequest() override { texts_.beginRequest(); }
    // The rows given directly (built-in samples, benchmarks); Inputs.DataSet is not read.
    bool PrintReport(const PrintReportInputs& Inputs, report::DataSource* Rows, bool RowsOpen);

    // Sees each form after its layout and print, just before it is destroyed.
    using FormObserver = std::function<void(const TRep_Form& form, bool printed)>;
    void setFormObserver(FormObserver observer) { observer_ = std::move(observer); }
    // Asked after a failed print: true when its ticket waits for the printer (no dialog then).
    void setFailureWaits(std::function<bool()> waits) { failureWaits_ = std::move(waits); }
    // Runs now and then while a long ticket is laid out and printed (at most once a second).
    void setHeartbeat(std::function<void()> beat) { texts_.setHeartbeat(std::move(beat)); }

    // ReportTitle + " شماره: " + NumberText, or ReportTitle alone when the number is blank.
    static QString WindowTitle(const QString& ReportTitle, const QString& NumberText);

    // A profile without a face or a size prints in the engine's face at these sizes.
    static constexpr int DefaultFontSize = 9;
    static constexpr int DefaultTitleFontSize = 12;

private:
    AppState& state_;
    ReportServices& services_;
    Operator& op_;
    const Clock& clock_;
    const RegionalSettings& regional_;
    const Log& log_;
    ReportPrintStep print_;
    std::function<bool()> failureWaits_;
    FormObserver observer_;
    // Texts cut and characters no font can draw are logged once per request, not per ticket.
    print::TicketTexts texts_;
};

} // namespace kestrel
