#pragma once

#include <QPoint>

namespace kestrel {

struct AppState;
class Clock;
class Log;
class Operator;
class RegionalSettings;
class ReportPrinter;
struct PrintReportInputs;

namespace db {
class Command;
class SystemSettings;
class TDM;
} // namespace db

namespace print {

class RequestPrinters;
class TicketTracker;

// What the print operations work with; all of it belongs to the caller and outlives them.
struct PrintEnvironment {
    db::TDM& dm;
    AppState& state;
    // Today's solar month, for the birthday greeting.
    const Clock& clock;
    // The waiter's own printer settings are read anew for every invoice.
    const db::SystemSettings& settings;
    const RegionalSettings& regional;
    Operator& op;
    ReportPrinter& reports;
    // The order-line data set the operations share; each report reads it while printing.
    db::Command& LinesDataSet;
    RequestPrinters& printers;
    const Log& log;
    // Where the error balloons point: near the notification area.
    QPoint BalloonPoint;
    // Off for a preview: what would be printed, with the order left as it is.
    bool MarkOrdersPrinted = true;
    // On while a request handed out again after its earlier holder stopped is printed.
    bool Repeat = false;
    // The request's tickets as the database remembers them; null when nothing follows them
    // (a preview), and then Repeat marks every report of a request handed out again.
    TicketTracker* tickets = nullptr;
};

// Every report of the operations goes through here, so a reprint carries the repeat mark after
// its heading whichever operation printed it.
bool PrintReport(PrintEnvironment& env, const PrintReportInputs& Inputs);

} // namespace print
} // namespace kestrel
