/*
 * Runs two independent stored procedures for an order, one listing its receipt groups and one
 * marking it printed, each on a command of its own with exceptions turned into false.
 */
#include "order/FactorReceipts.h"

#include "common/Text.h"
#include "db/TDM.h"

namespace kestrel {

// Appends without clearing, unlike GetFactorPrinters: lists that are not empty on entry keep their
// old groups in front of the new ones.
bool GetRecGroups(db::TDM& dm, std::int32_t FactorID, QStringList& RecGroupIDs,
                  QStringList& RecGroupNames) {
    try {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("FCI_GetRecGroup;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, FactorID);
        cmd->open();
        if (!cmd->firstColumnIsNull()) {
            for (cmd->first(); !cmd->eof(); cmd->next()) {
                // The whole row first, so the two lists never part on an error.
                const QString id = Trim(cmd->field(QStringLiteral("CMD_LKP_RecGrpID")).asString());
                const QString name = Trim(cmd->field(QStringLiteral("CMD_RecGrpName")).asString());
                RecGroupIDs.append(id);
                RecGroupNames.append(name);
            }
        }
        cmd->close();
        return true;
    } catch (...) {
        return false;
    }
}

bool SetFactorPrinted(db::TDM& dm, std::int32_t FactorID) {
    try {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("FCT_SetPrinted"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, FactorID);
        cmd->execute();
        // An exception here also gives false although the procedure has already run, so false does
        // not prove that the order is unmarked.
        cmd->close();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace kestrel
