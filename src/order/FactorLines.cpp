/*
 * Runs the queries for an order's lines and print lines, answers questions about the opened lines,
 * and holds a few list helpers for printing. A select function opens the caller's LinesDataSet and
 * leaves it open; HasChangedLines, HasLineComments and CollectLineComments then walk it from its
 * first row and do not put the cursor back. GetFactorPrinters and GetPrintLineCount work on
 * commands of their own. KitchenStatusList feeds both the kitchen lines and the printer query, so
 * the two ask for the same statuses. Database exceptions come back as false or -1.
 */
#include "order/FactorLines.h"

#include "common/AppState.h"
#include "common/Text.h"
#include "db/TDM.h"

#include <algorithm>

namespace kestrel {

namespace {

// The parameter is added in both cases, so the command carries the same set of names whether or
// not there is an id.
void addIdOrNull(db::Command& cmd, const QString& name, std::int32_t id) {
    if (id > 0)
        cmd.addParameter(name, db::ParamType::Integer, id);
    else
        cmd.addNullParameter(name, db::ParamType::Integer);
}

// Called from catch blocks of functions that report failure as false; a second exception out of
// close() would break that, and under noexcept would end the process.
void closeQuietly(db::Command& cmd) noexcept {
    try {
        cmd.close();
    } catch (...) {
    }
}

} // namespace

// With both settings on the result is "4,2,5,3,1", with both off "4,2,5".
QString KitchenStatusList(const AppState& state) {
    QString list = QStringLiteral("4,2,5");
    if (state.ShowDeletedItemInKitchen)
        list += QStringLiteral(",3");
    if (state.ShowUnchangedItemInKitchen)
        list += QStringLiteral(",1");
    return list;
}

// Independent of the settings: unchanged lines (1) are always in, deleted ones (3) never.
QString CustomerStatusList() {
    return QStringLiteral("1,2,4,5");
}

// True means the query ran, not that it found lines; an order without matching lines also gives
// true.
bool SelectFactorLines(const AppState& state, std::int32_t FactorID, std::int32_t PrintLineID,
                       std::int32_t RecGroupID, std::uint8_t FactorStyle,
                       db::Command& LinesDataSet) {
    try {
        // The data set belongs to the caller and may still hold an earlier result and its
        // parameters; both go before the new ones are set.
        LinesDataSet.close();
        LinesDataSet.setCommandText(QStringLiteral("FCI_SelectFactorID;1"));
        LinesDataSet.clearParameters();
        LinesDataSet.addParameter(QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, FactorID);
        LinesDataSet.addParameter(QStringLiteral("@FCI_Status"), db::ParamType::String,
                                  KitchenStatusList(state));
        addIdOrNull(LinesDataSet, QStringLiteral("@CMD_PTL_ID"), PrintLineID);
        addIdOrNull(LinesDataSet, QStringLiteral("@CMD_LKP_RecGrpID"), RecGroupID);
        // The style counts only with advanced print lines; otherwise the parameter is still sent,
        // as NULL.
        if (state.AdvancedPrintLinesForCommodity)
            LinesDataSet.addParameter(QStringLiteral("@FCT_Style"), db::ParamType::Integer,
                                      static_cast<int>(FactorStyle));
        else
            LinesDataSet.addNullParameter(QStringLiteral("@FCT_Style"), db::ParamType::Integer);
        LinesDataSet.open();
        return true;
    } catch (...) {
        closeQuietly(LinesDataSet);
        return false;
    }
}

// Takes neither settings nor style: the statuses are fixed and the procedure gets four parameters.
// As with the kitchen lines, success leaves the data set open and failure closes it.
bool SelectFactorLinesForCustomer(std::int32_t FactorID, std::int32_t PrintLineID,
                                  std::int32_t RecGroupID, db::Command& LinesDataSet) {
    try {
        LinesDataSet.close();
        LinesDataSet.setCommandText(QStringLiteral("FCI_SelectFactorIDForCustomer"));
        LinesDataSet.clearParameters();
        LinesDataSet.addParameter(QStringLiteral("@FCI_FCT_ID"), db::ParamType::Integer, FactorID);
        LinesDataSet.addParameter(QStringLiteral("@FCI_Status"), db::ParamType::String,
                                  CustomerStatusList());
        addIdOrNull(LinesDataSet, QStringLiteral("@CMD_PTL_ID"), PrintLineID);
        addIdOrNull(LinesDataSet, QStringLiteral("@CMD_LKP_RecGrpID"), RecGroupID);
        LinesDataSet.open();
        return true;
    } catch (...) {
        closeQuietly(LinesDataSet);
        return false;
    }
}

// The lists are emptied only once the query is open, so a failure before that returns false with
// the caller's old entries still in them.
bool GetFactorPrinters(db::TDM& dm, const AppState& state, std::int32_t FactorID,
                       QStringList& PrintLineIDs, QStringList& PrinterNames,
                       QStringList& PrintLineNames, std::uint8_t FactorStyle) {
    try {
        auto cmd = dm.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("FCI_GetPrinters;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, FactorID);
        // Here the style is always sent, with @IsAdvanced beside it; SelectFactorLines sends NULL
        // instead when the setting is off.
        cmd->addParameter(QStringLiteral("@FCT_Style"), db::ParamType::Integer,
                          static_cast<int>(FactorStyle));
        cmd->addParameter(QStringLiteral("@FCI_Status"), db::ParamType::String,
                          KitchenStatusList(state));
        cmd->addParameter(QStringLiteral("@IsAdvanced"), db::ParamType::Boolean,
                          state.AdvancedPrintLinesForCommodity);
        cmd->open();
        // All three cleared, so that position i of each always describes the same print line.
        PrintLineIDs.clear();
        PrinterNames.clear();
        PrintLineNames.clear();
        // A NULL first column means no print lines: the lists stay empty and the result is still
        // true.
        if (!cmd->firstColumnIsNull()) {
            for (cmd->first(); !cmd->eof(); cmd->next()) {
                // Read the whole row before appending so the lists never part on an error.
                const QString id = Trim(cmd->field(QStringLiteral("CMD_PTL_ID")).asString());
                const QString printer =
                    Trim(cmd->field(QStringLiteral("PTL_PrinterName")).asString());
                const QString name = Trim(cmd->field(QStringLiteral("PTL_Name")).asString());
                PrintLineIDs.append(id);
                PrinterNames.append(printer);
                PrintLineNames.append(name);
            }
        }
        cmd->close();
        return true;
    } catch (...) {
        return false;
    }
}

// A stored count of 0 is returned as 0, so callers must tell it apart from the -1 of a missing
// print line or a failure.
std::int32_t GetPrintLineCount(db::TDM& dm, std::int32_t PrintLineID) {
    try {
        auto cmd = dm.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("PTL_Select"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@PTL_ID"), db::ParamType::Integer, PrintLineID);
        cmd->open();
        std::int32_t count = -1;
        if (!cmd->firstColumnIsNull())
            count = cmd->field(QStringLiteral("PTL_PrintCount")).asInteger();
        cmd->close();
        return count;
    } catch (...) {
        return -1;
    }
}

// Without a hit the cursor ends past the last line. A failure also reads as "nothing changed", so
// the caller cannot tell the two apart.
bool HasChangedLines(db::Command& LinesDataSet) {
    try {
        for (LinesDataSet.first(); !LinesDataSet.eof(); LinesDataSet.next()) {
            if (LinesDataSet.field(QStringLiteral("FCI_Status")).asInteger() != 1)
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool HasLineComments(db::Command& LinesDataSet) {
    try {
        for (LinesDataSet.first(); !LinesDataSet.eof(); LinesDataSet.next()) {
            // Not trimmed: a comment of one blank gives true here, while CollectLineComments
            // stores an empty text for that line.
            if (!LinesDataSet.field(QStringLiteral("FCI_Comment")).asString().isEmpty())
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool CollectLineComments(QStringList* Comments, db::Command& LinesDataSet) {
    if (Comments == nullptr)
        return false;
    try {
        // Emptied before the open check, so a closed data set gives false and an empty list rather
        // than the comments of an earlier order.
        Comments->clear();
        // A data set that is not open is an error, not an order without lines.
        if (!LinesDataSet.isOpen())
            return false;
        // A failure halfway leaves the comments read so far, still matching their lines by
        // position. The cursor ends past the last line, so a later reader has to start with
        // first().
        for (LinesDataSet.first(); !LinesDataSet.eof(); LinesDataSet.next())
            Comments->append(Trim(LinesDataSet.field(QStringLiteral("FCI_Comment")).asString()));
        return true;
    } catch (...) {
        return false;
    }
}

// Compares whole names without trimming either side; if two entries differ only in case, the first
// one wins.
int PrinterIndexByName(const QStringList& InstalledPrinters, const QString& PrinterName) {
    for (qsizetype i = 0; i < InstalledPrinters.size(); ++i) {
        if (InstalledPrinters.at(i).compare(PrinterName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString JoinListItems(const QStringList& List, int Count, const QString& Separator) {
    QString result;
    // A count beyond the list joins what there is.
    const qsizetype n = std::min<qsizetype>(Count, List.size());
    // A negative Count makes n negative, so the loop does not run and the result is empty.
    for (qsizetype i = 0; i < n; ++i) {
        // Tests the result, not the position: "", "a", "b" joined by "," give "a,b", but "a", "",
        // "b" give "a,,b".
        if (result.isEmpty())
            result = List.at(i);
        else
            result += Separator + List.at(i);
    }
    return result;
}

void ReleaseColumnLists(AppState& state, QStringList& ColumnFields, QStringList& ColumnCaptions) {
    // The weights live in AppState, outside the two lists; clearing the lists alone would leave
    // this print's widths in the shared state.
    state.ColumnWeights.fill(0.0);
    ColumnFields.clear();
    ColumnCaptions.clear();
}

} // namespace kestrel
