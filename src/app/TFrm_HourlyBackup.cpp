#include "app/TFrm_HourlyBackup.h"

#include "app/OperatorTexts.h"
#include "app/RemoteActionQueue.h"
#include "app/ShellServices.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "db/Command.h"
#include "db/DbError.h"
#include "db/TDM.h"
#include "print/PrintOperations.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <exception>

namespace kestrel {

namespace {

QString ActionTypeName(std::uint8_t type) {
    switch (type) {
    case 1:
        return QStringLiteral("kitchen tickets");
    case 2:
        return QStringLiteral("customer invoice");
    case 3:
        return QStringLiteral("message to the kitchens");
    default:
        return QStringLiteral("unknown type %1").arg(type);
    }
}

QString StateName(TFrm_HourlyBackup::AgentState state) {
    switch (state) {
    case TFrm_HourlyBackup::AgentState::Starting:
        return QStringLiteral("starting");
    case TFrm_HourlyBackup::AgentState::WaitingForDatabase:
        return QStringLiteral("waiting for the database");
    case TFrm_HourlyBackup::AgentState::Connected:
        return QStringLiteral("connected");
    case TFrm_HourlyBackup::AgentState::Ended:
        return QStringLiteral("ended");
    }
    return {};
}

} // namespace

TFrm_HourlyBackup::TFrm_HourlyBackup(AppState& state, db::TDM& dm, const Clock& clock,
                                     const RegionalSettings& regional, Operator& op,
                                     PrintOperations& print, ShellServices& services,
                                     const Log& log, QObject* parent)
    : QObject(parent), appState_(state), dm_(dm), clock_(clock), regional_(regional), operator_(op),
      print_(print), services_(services), log_(log),
      sleep_([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }) {
    setObjectName(QStringLiteral("Frm_HourlyBackup"));
    FormCreate();
}

TFrm_HourlyBackup::~TFrm_HourlyBackup() {
    operator_.SetCloseHandler({});
}

QString TFrm_HourlyBackup::Caption() {
    return QStringLiteral("اجرای دستور چاپ از مهمان دار");
}

QString TFrm_HourlyBackup::GiveUpPromptText() {
    return QStringLiteral("سیستم قادر به انجام عملیات های ارسالی از دستگاه مهماندار نمی باشد") +
           QLatin1Char('\r') + QStringLiteral("آیا مایل هستید مجددا تلاش نمایید؟");
}

QString TFrm_HourlyBackup::PrintFailedText(std::int32_t FactorID) {
    return QStringLiteral("اجرای دستور چاپ فاکتور شماره %1 با خطا متوقف شد").arg(FactorID);
}

void TFrm_HourlyBackup::FormCreate() {
    // The service check comes before any timer can fire and may end the process.
    services_.EnsureSqlServerRunning();

    CheckTime.setInterval(CheckTimeInterval);
    WaitForDataBaseTime.setInterval(WaitForDataBaseTimeInterval);
    DataBaseConectedTime.setInterval(DataBaseConectedTimeInterval);
    Tmr_ReloadSetting.setInterval(Tmr_ReloadSettingInterval);
    connect(&CheckTime, &QTimer::timeout, this, &TFrm_HourlyBackup::CheckTimeTimer);
    connect(&WaitForDataBaseTime, &QTimer::timeout, this,
            &TFrm_HourlyBackup::WaitForDataBaseTimeTimer);
    connect(&DataBaseConectedTime, &QTimer::timeout, this,
            &TFrm_HourlyBackup::DataBaseConectedTimeTimer);
    connect(&Tmr_ReloadSetting, &QTimer::timeout, this, &TFrm_HourlyBackup::Tmr_ReloadSettingTimer);

    operator_.SetCloseHandler([this] { N1Click(); });

    CheckTime.start();
    WaitForDataBaseTime.start();
    DataBaseConectedTime.start();
    Tmr_ReloadSetting.start();
    setAgentState(AgentState::WaitingForDatabase);
}

void TFrm_HourlyBackup::setAgentState(AgentState next) {
    if (next == agentState_)
        return;
    agentState_ = next;
    log_.write(QStringLiteral("state: %1").arg(StateName(next)));
}

void TFrm_HourlyBackup::ensureConnectionTimer() {
    if (!WaitForDataBaseTime.isActive())
        WaitForDataBaseTime.start();
}

void TFrm_HourlyBackup::noteProblem(QString& slot, const QString& text) {
    if (text == slot)
        return;
    slot = text;
    log_.write(text);
}

void TFrm_HourlyBackup::clearProblem(QString& slot, const QString& recovered) {
    if (slot.isEmpty())
        return;
    slot.clear();
    log_.write(recovered);
}

QPoint TFrm_HourlyBackup::BalloonPoint() const {
    // Near the notification area: the bottom right corner of the primary screen's work area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    const QRect area = screen->availableGeometry();
    return {area.right() - 40, area.bottom() - 60};
}

void TFrm_HourlyBackup::WaitForDataBaseTimeTimer() {
    try {
        if (!services_.ConnectDatabase()) {
            noteProblem(dbProblem_,
                        QStringLiteral("database not reachable; trying again every %1 s")
                            .arg(WaitForDataBaseTimeInterval / 1000));
            return;
        }
        if (appState_.DebugMode)
            operator_.ShowDebugMsg(QStringLiteral("Destroy Timers!"));
        services_.LoadActionTypeIDs();
        appState_.CurrentUserID = ConnectedUserID;
        services_.LoadSettings();
        DataBaseConnected = true;
        WaitForDataBaseTime.stop();
        DataBaseConectedTime.stop();
        if (!appState_.LineComments)
            appState_.LineComments = std::make_unique<QStringList>();
        appState_.AppFormatSettings.TimeSeparator = QStringLiteral(":");
        appState_.AppFormatSettings.ShortTimeFormat = QStringLiteral("hh:mm:ss");
        appState_.AppFormatSettings.LongTimeFormat = QStringLiteral("hh:mm:ss");
        dbProblem_.clear();
        log_.write(QStringLiteral("connection step: database connected, lookups and settings "
                                  "loaded (ac_PrintID %1, user %2)")
                       .arg(appState_.ac_PrintID)
                       .arg(appState_.CurrentUserID));
        setAgentState(AgentState::Connected);
    } catch (const std::exception& e) {
        log_.write(
            QStringLiteral("connection step failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        log_.write(QStringLiteral("connection step failed"));
    }
}

void TFrm_HourlyBackup::DataBaseConectedTimeTimer() {
    try {
        if (DataBaseConnected)
            return;
        if (appState_.DebugMode)
            operator_.ShowDebugMsg(QStringLiteral("Faile Connect To DataBase, After 3 Try!"));
        DataBaseConectedTime.stop();
        const int answer = operator_.ShowMsg(GiveUpPromptText(), MsgKind::Warning,
                                             MsgButtons::YesNo, MsgLayout::RightToLeft);
        if (answer == MsgAnswer::Yes) {
            if (agentState_ != AgentState::Ended)
                DataBaseConectedTime.start();
            return;
        }
        giveUpDiscarded_ = true;
        DataBaseConectedTime.stop();
        disconnect(&DataBaseConectedTime, nullptr, this, nullptr);
        const QString exeName = services_.AgentExecutableName();
        log_.write(
            QStringLiteral("giving up on the database: ending every copy of %1").arg(exeName));
        setAgentState(AgentState::Ended);
        services_.KillProcessesByName(exeName);
        services_.ExitProcess(0);
    } catch (...) {
        services_.ExitProcess(0);
    }
}

void TFrm_HourlyBackup::Tmr_ReloadSettingTimer() {
    try {
        services_.LoadSettings();
    } catch (const std::exception& e) {
        log_.write(
            QStringLiteral("settings reload failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        log_.write(QStringLiteral("settings reload failed"));
    }
}

void TFrm_HourlyBackup::N1Click() {
    log_.write(QStringLiteral("closing at the operator's request"));
    services_.Terminate();
}

void TFrm_HourlyBackup::FormClose() {
    appState_.LineComments.reset();
    CheckTime.stop();
    WaitForDataBaseTime.stop();
    DataBaseConectedTime.stop();
    Tmr_ReloadSetting.stop();
    setAgentState(AgentState::Ended);
    services_.Terminate();
}

bool TFrm_HourlyBackup::TestDatabase() {
    if (!dm_.ADOConnection.isOpen()) {
        noteProblem(dbProblem_, QStringLiteral("database connection closed; reconnecting"));
        ensureConnectionTimer();
        return false;
    }
    try {
        auto query = dm_.NewQuery();
        query->setCommandText(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"));
        query->open();
        query->close();
        clearProblem(dbProblem_, QStringLiteral("database answers again"));
        return true;
    } catch (const db::DbError& e) {
        noteProblem(dbProblem_,
                    QStringLiteral("database test failed: %1; reconnecting").arg(e.message()));
    } catch (const std::exception& e) {
        noteProblem(dbProblem_, QStringLiteral("database test failed: %1; reconnecting")
                                    .arg(QString::fromLocal8Bit(e.what())));
    }
    ensureConnectionTimer();
    return false;
}

void TFrm_HourlyBackup::CheckTimeTimer() {
    try {
        if (!DataBaseConnected)
            return;
        if (!TestDatabase())
            return;
        TRemoteActionDetails details;
        QString error;
        SelectNextRemoteAction(dm_, details, &error);
        if (!error.isEmpty()) {
            noteProblem(queueProblem_, QStringLiteral("RMA_Select failed: %1").arg(error));
            return;
        }
        if (details.RMA_ID <= 0) {
            if (details.RMA_ID != -1)
                noteProblem(queueProblem_,
                            QStringLiteral("remote action with id %1 ignored: only ids above 0 "
                                           "are handled")
                                .arg(details.RMA_ID));
            else
                clearProblem(queueProblem_, QStringLiteral("RMA_Select answers again"));
            return;
        }
        queueProblem_.clear();
        CheckTime.stop();
        StartBusyIndicator();
        DoAction(details);
        sleep_(1000);
        StopBusyIndicator();
    } catch (const std::exception& e) {
        log_.write(QStringLiteral("polling step failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        log_.write(QStringLiteral("polling step failed"));
    }
}

void TFrm_HourlyBackup::DoAction(TRemoteActionDetails ActionDetail) {
    log_.write(QStringLiteral("remote action %1: %2 for order %3 from \"%4\"")
                   .arg(ActionDetail.RMA_ID)
                   .arg(ActionTypeName(ActionDetail.RMA_ActionType))
                   .arg(ActionDetail.RMA_FCT_ID)
                   .arg(ActionDetail.RMA_PDA_Title));
    QString failure;
    try {
        switch (ActionDetail.RMA_ActionType) {
        case 1:
            print_.KitchenPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_FCT_Style,
                                            ActionDetail.RMA_PDA_Title, false, QString());
            break;
        case 2:
            print_.CustomerPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_UAC_ID,
                                             ActionDetail.RMA_PDA_Title);
            break;
        case 3:
            print_.KitchenPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_FCT_Style,
                                            ActionDetail.RMA_PDA_Title, true,
                                            ActionDetail.RMA_Description);
            break;
        default:
            log_.write(QStringLiteral("remote action %1: no print operation for type %2; "
                                      "nothing printed")
                           .arg(ActionDetail.RMA_ID)
                           .arg(ActionDetail.RMA_ActionType));
            break;
        }
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("unnamed error");
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }

    if (!failure.isEmpty()) {
        // A fault that will recur must not reprint the tickets before it every 3 s, nor stop
        // every later action: tell the operator, mark the action done and go on polling.
        StopBusyIndicator();
        log_.write(QStringLiteral("remote action %1: printing order %2 failed: %3")
                       .arg(ActionDetail.RMA_ID)
                       .arg(ActionDetail.RMA_FCT_ID)
                       .arg(OneLine(failure)));
        const QPoint at = BalloonPoint();
        operator_.ShowBalloonMsg(at.x(), at.y(), PrintFailedText(ActionDetail.RMA_FCT_ID),
                                 BalloonKind::Error);
    }

    QString error;
    QString stamp;
    if (MarkRemoteActionDone(dm_, clock_, regional_, ActionDetail.RMA_ID, &error, &stamp))
        log_.write(QStringLiteral("remote action %1 marked done at %2")
                       .arg(ActionDetail.RMA_ID)
                       .arg(stamp));
    else
        log_.write(QStringLiteral("remote action %1: marking it done failed (%2); it stays "
                                  "pending and comes again")
                       .arg(ActionDetail.RMA_ID)
                       .arg(error));
    // The form may have closed inside a print operation's dialog.
    if (agentState_ != AgentState::Ended)
        CheckTime.start();
}

void TFrm_HourlyBackup::StartBusyIndicator() {
    busy_ = true;
    operator_.StartBusyIndicator();
}

void TFrm_HourlyBackup::StopBusyIndicator() {
    if (!busy_)
        return;
    busy_ = false;
    operator_.StopBusyIndicator();
}

} // namespace kestrel
