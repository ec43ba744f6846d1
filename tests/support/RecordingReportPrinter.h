#pragma once

#include "layout/ReportPrinter.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace kestrel {

struct AppState;

namespace print {
class RequestPrinters;
}

namespace fake {

// Keeps every report the print operations hand over, with what the real builder would read
// at that moment from the shared values: the data set's rows, the column arrays, the line
// comments, the rapport. Answers true unless told otherwise.
class RecordingReportPrinter final : public ReportPrinter {
public:
    struct Report {
        // DataSet is cleared: the operations reuse the data set for the next report.
        PrintReportInputs Inputs;
        // The snapshot entry at PrinterIndex, when the request's printers are known.
        QString PrinterName;
        bool DataSetOpen = false;
        // CMD_Name of every row, when the data set has that column.
        QStringList LineNames;
        int RowCount = 0;
        std::array<double, 12> ColumnWeights{};
        std::array<std::uint8_t, 12> ColumnAlign{};
        QStringList LineComments;
        QString RapportText;
        bool ShowRapport = false;
    };

    explicit RecordingReportPrinter(const AppState& state,
                                    const print::RequestPrinters* printers = nullptr);

    bool PrintReport(const PrintReportInputs& Inputs) override;

    std::vector<Report> Reports;
    // Answers of the next calls in order; true once they run out.
    std::deque<bool> Results;
    // Runs where the printing would happen, after the report is kept.
    std::function<void(const Report&)> OnPrint;

    // The printer name of every report, in order.
    QStringList PrinterNames() const;

private:
    const AppState& state_;
    const print::RequestPrinters* printers_;
};

} // namespace fake
} // namespace kestrel
