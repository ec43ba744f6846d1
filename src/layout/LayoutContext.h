#pragma once

#include "layout/PrintReportInputs.h"
#include "layout/TMyReport.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel {

class Clock;
class Log;
class Operator;
class RegionalSettings;
class ReportServices;
struct AppState;

namespace report {
class DataSource;
class Report;
} // namespace report

// Puts a laid-out, prepared report on the installed printer of that index. False with an
// English reason when the printer failed.
using ReportPrintStep =
    std::function<bool(report::Report& report, int PrinterIndex, QString* error)>;

// Everything one layout reads: the entry's inputs, the profile, the texts and settings the
// entry hands over as they stand at the call, and the services it runs on.
struct LayoutContext {
    const PrintReportInputs& Inputs;
    // The rows of Inputs.DataSet (or given directly); null or empty for reports without lines.
    report::DataSource* Rows = nullptr;
    // Whether the rows are an open data set.
    bool RowsOpen = false;
    TMyReport Profile;
    QString WindowTitle;
    QString SoftwareName;
    QString TimeCaption;
    QString DateCaption;
    std::uint8_t ImgPositionInFactor = 0;
    bool ShowRowNumColumn = false;
    bool ShowCompanyImg = false;
    bool ShowFamousSentence = false;
    bool ShowRapport = false;
    bool ShowAds = false;

    AppState& state;
    ReportServices& services;
    Operator& op;
    const Clock& clock;
    const RegionalSettings& regional;
    const Log& log;
    const ReportPrintStep& print;
    // True when the failed print's ticket waits for its printer, whose fault the operator is
    // told of once elsewhere: no dialog for each ticket.
    std::function<bool()> failureWaits = {};
};

} // namespace kestrel
