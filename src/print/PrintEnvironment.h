#pragma once

#include <QPoint>
#include <QString>

#include <functional>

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

class PrinterWaits;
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
    // Off for a preview: its tickets go to files, none to a kitchen, so the tray says nothing
    // was sent.
    bool TellSentToKitchen = true;
    // Whether the last ticket of PrintReport went to its printer now (not skipped as printed
    // before, not held for its printer).
    bool LastTicketSent = false;
    // On while a request handed out again after its earlier holder stopped is printed.
    bool Repeat = false;
    // The request's tickets as the database remembers them; null when nothing follows them
    // (a preview), and then Repeat marks every report of a request handed out again.
    TicketTracker* tickets = nullptr;
    // Which printers are in fault and whose tickets wait for them; null when a fault fails its
    // ticket at once (a preview, kestrelctl).
    PrinterWaits* waits = nullptr;
    // The most copies of one ticket a request prints ([Agent] MaxCopies); a print line's count
    // or a copies setting above it is cut to it, with a log line.
    int MaxCopies = 10;
    // Runs before every ticket: a request of many tickets proves the agent alive to the
    // service watchdog between them.
    std::function<void()> Heartbeat = {};
};

// The copies to print of what asks for `wanted`: at most env.MaxCopies, said in the log when
// cut (what names the ticket and the order for the line).
int BoundedCopies(const PrintEnvironment& env, int wanted, const QString& what);

// Every report of the operations goes through here, so a reprint carries the repeat mark after
// its heading whichever operation printed it. A ticket that waits for its printer counts as
// handled here (true): the request goes on with its other tickets and stays unmarked.
bool PrintReport(PrintEnvironment& env, const PrintReportInputs& Inputs);

} // namespace print
} // namespace kestrel
