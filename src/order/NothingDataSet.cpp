/*
 * Runs a stored procedure on a command of its own and hands the open command to the caller, who
 * then owns it. Database errors and standard exceptions end here as a null result.
 */
#include "order/NothingDataSet.h"

#include "db/DbError.h"
#include "db/TDM.h"

namespace kestrel {

std::unique_ptr<db::Command> OpenNothingDataSet(db::TDM& dm, QString* error) {
    try {
        auto cmd = dm.NewStoredProc();
        cmd->setCommandText(QStringLiteral("SYS_Nothing;1"));
        cmd->clearParameters();
        cmd->open();
        return cmd;
    } catch (const db::DbError& e) {
        if (error != nullptr)
            *error = e.message();
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = QString::fromUtf8(e.what());
    }
    return nullptr;
}

} // namespace kestrel
