#include "app/RemoteActionQueue.h"

#include "common/Clock.h"
#include "common/RegionalSettings.h"
#include "common/Text.h"
#include "db/DbError.h"
#include "db/TDM.h"

#include <exception>

namespace kestrel {

namespace {

void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

// "HH" is the 24-hour field even in a locale with a morning/afternoon designator.
QString time24(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString CurrentTime24(const Clock& clock) {
    return time24(clock.now().time());
}

void SelectNextRemoteAction(db::TDM& dm, TRemoteActionDetails& details, QString* error) {
    setError(error, QString());
    auto cmd = dm.NewStoredProc();
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("RMA_Select"));
        cmd->clearParameters();
        cmd->open();
        details.RMA_ID = -1;
        if (!cmd->firstColumnIsNull()) {
            details.RMA_ID = cmd->field(QStringLiteral("RMA_ID")).asInteger();
            details.RMA_FCT_ID = cmd->field(QStringLiteral("RMA_FCT_ID")).asInteger();
            details.RMA_ActionType =
                static_cast<std::uint8_t>(cmd->field(QStringLiteral("RMA_ActionType")).asInteger());
            details.RMA_Date = Trim(cmd->field(QStringLiteral("RMA_Date")).asString());
            details.RMA_Time = Trim(cmd->field(QStringLiteral("RMA_Time")).asString());
            details.RMA_isDraft = cmd->field(QStringLiteral("RMA_isDraft")).asBoolean();
            details.RMA_FCT_Style =
                static_cast<std::uint8_t>(cmd->field(QStringLiteral("FCT_Style")).asInteger());
            details.RMA_Description =
                Trim(cmd->field(QStringLiteral("RMA_Description")).asString());
            details.RMA_UAC_ID = cmd->field(QStringLiteral("RMA_UAC_ID")).asInteger();
            details.RMA_LKP_PDA_ID = cmd->field(QStringLiteral("RMA_LKP_PDA_ID")).asInteger();
            details.RMA_PDA_Title = Trim(cmd->field(QStringLiteral("RMA_PDA_Title")).asString());
        }
    } catch (const db::DbError& e) {
        details.RMA_ID = -1;
        setError(error, e.message());
    } catch (const std::exception& e) {
        details.RMA_ID = -1;
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
}

bool MarkRemoteActionDone(db::TDM& dm, const Clock& clock, const RegionalSettings& regional,
                          std::int32_t RMA_ID, QString* error, QString* stamp) {
    setError(error, QString());
    bool done = false;
    const QDateTime now = clock.now();
    const QString date = formatDateWithSeparator(now.date(), regional.dateSeparator());
    const QString time = time24(now.time());
    if (stamp != nullptr)
        *stamp = date + QLatin1Char(' ') + time;
    auto cmd = dm.NewStoredProc();
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("RMA_Active"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, RMA_ID);
        cmd->addParameter(QStringLiteral("@RMA_ActionDate"), db::ParamType::String, date);
        cmd->addParameter(QStringLiteral("@RMA_ActionTime"), db::ParamType::String, time);
        cmd->execute();
        done = true;
    } catch (const db::DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
    return done;
}

} // namespace kestrel
