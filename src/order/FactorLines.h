#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrel {

struct AppState;

namespace db {
class Command;
class TDM;
} // namespace db

// Line statuses sent to the line procedures, decimal codes joined by ",".
// The kitchen list follows the current settings: "4,2,5", then ",3" for deleted lines and
// ",1" for unchanged lines when those are shown in the kitchen.
QString KitchenStatusList(const AppState& state);
// Every live line of an invoice.
QString CustomerStatusList();

// The kitchen lines of an order on LinesDataSet ("FCI_SelectFactorID;1"), left open for the
// report. A print line or receipt group of 0 or less is not filtered on. False, with the data
// set closed, on any failure.
bool SelectFactorLines(const AppState& state, std::int32_t FactorID, std::int32_t PrintLineID,
                       std::int32_t RecGroupID, std::uint8_t FactorStyle,
                       db::Command& LinesDataSet);

// The invoice lines of an order on LinesDataSet ("FCI_SelectFactorIDForCustomer").
bool SelectFactorLinesForCustomer(std::int32_t FactorID, std::int32_t PrintLineID,
                                  std::int32_t RecGroupID, db::Command& LinesDataSet);

// The print lines that have kitchen lines of the order, as three parallel lists of trimmed
// texts. False on any failure; the rows appended before it stay.
bool GetFactorPrinters(db::TDM& dm, const AppState& state, std::int32_t FactorID,
                       QStringList& PrintLineIDs, QStringList& PrinterNames,
                       QStringList& PrintLineNames, std::uint8_t FactorStyle);

// PTL_PrintCount of a print line; -1 when there is none or on any failure.
std::int32_t GetPrintLineCount(db::TDM& dm, std::int32_t PrintLineID);

// Some line has a status other than 1; the data set stays on that line.
bool HasChangedLines(db::Command& LinesDataSet);
// Some line has a comment that is not empty (a comment of blanks counts).
bool HasLineComments(db::Command& LinesDataSet);
// Refills Comments with one trimmed comment per line, empty ones included, so that entry i
// belongs to line i. False on any failure (and when there is no list).
bool CollectLineComments(QStringList* Comments, db::Command& LinesDataSet);

// Position of PrinterName among the installed printers, letter case ignored; -1 when absent.
int PrinterIndexByName(const QStringList& InstalledPrinters, const QString& PrinterName);

// The first Count items joined by Separator; an empty first item leaves no separator behind.
QString JoinListItems(const QStringList& List, int Count, const QString& Separator);

// Ends a print's use of the column lists: every column weight back to 0, both lists emptied.
// The column alignments stay as the last print left them.
void ReleaseColumnLists(AppState& state, QStringList& ColumnFields, QStringList& ColumnCaptions);

} // namespace kestrel
