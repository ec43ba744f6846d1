/*
 * Runs the RMA_Insert stored procedure with the given order and otherwise fixed values, and
 * returns the id from the row it gives back.
 */
#include "support/QueuedRequest.h"

#include "db/Command.h"
#include "db/TDM.h"

namespace kestrel::test {

int QueueKitchenRequest(db::TDM& dm, int order) {
    auto cmd = dm.NewStoredProc();
    cmd->setCommandText(QStringLiteral("RMA_Insert"));
    cmd->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, order);
    cmd->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, 1);
    cmd->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 4);
    cmd->addParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String,
                      QStringLiteral("tablet"));
    cmd->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, QString());
    cmd->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                      QStringLiteral("1403/01/01"));
    cmd->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                      QStringLiteral("12:00:00"));
    // The id comes back as a result column, so the command is opened before RMA_ID is read.
    // Nothing here catches what open() throws, so it reaches the caller.
    cmd->open();
    return cmd->field(QStringLiteral("RMA_ID")).asInteger();
}

} // namespace kestrel::test
