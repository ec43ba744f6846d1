/*
 * Runs a print agent from the event loop: it connects to a database, takes queued remote actions
 * one at a time and hands each to a print operation. The connection step loads lookups and
 * settings, sets DataBaseConnected and wakes the polling step. A polling step tests the database,
 * settles old marks, serves requests that wait for a printer and then passes at most one new
 * action to DoAction. Dialogs can run the event loop inside a step, so stepping_, the wake flags
 * and closeRequested_ keep steps from nesting and tell resumed code that the agent is ending.
 */
#include "app/TFrm_HourlyBackup.h"

#include "app/OperatorTexts.h"
#include "app/RemoteActionQueue.h"
#include "app/ShellServices.h"
#include "common/ActionType.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "db/Command.h"
#include "db/ConnectionParams.h"
#include "db/DbError.h"
#include "db/TDM.h"
#include "print/PrintOperations.h"
#include "printer/PrinterWaits.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <exception>
#include <functional>

namespace kestrel {

namespace {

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
      sleep_([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      queue_(dm, clock, regional, log), held_(log) {
    setObjectName(QStringLiteral("Frm_HourlyBackup"));
    // Comes last, when every member is built. The first connection attempt is only posted, so
    // callbacks set right after construction are in place before the event loop runs it.
    FormCreate();
}

TFrm_HourlyBackup::~TFrm_HourlyBackup() {
    // The handler captures this form, and the operator object outlives it.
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
    // 500000 ms is a little over 8 minutes, time for some 166 connection attempts before the
    // operator is asked to give up.
    DataBaseConectedTime.setInterval(DataBaseConectedTimeInterval);
    Tmr_ReloadSetting.setInterval(Tmr_ReloadSettingInterval);
    connect(&CheckTime, &QTimer::timeout, this, &TFrm_HourlyBackup::CheckTimeTimer);
    connect(&WaitForDataBaseTime, &QTimer::timeout, this,
            &TFrm_HourlyBackup::WaitForDataBaseTimeTimer);
    connect(&DataBaseConectedTime, &QTimer::timeout, this,
            &TFrm_HourlyBackup::DataBaseConectedTimeTimer);
    connect(&Tmr_ReloadSetting, &QTimer::timeout, this, &TFrm_HourlyBackup::Tmr_ReloadSettingTimer);

    operator_.SetCloseHandler([this] { N1Click(); });

    // Polling starts before there is a connection: such steps return early but still run the
    // heartbeat and step-done callbacks.
    CheckTime.start();
    WaitForDataBaseTime.start();
    DataBaseConectedTime.start();
    Tmr_ReloadSetting.start();
    setAgentState(AgentState::WaitingForDatabase);
    connectAtOnce();
}

void TFrm_HourlyBackup::connectAtOnce() {
    connectAtOnce_ = true;
    // A zero timer runs the attempt from the event loop and not inside the caller, which may be a
    // polling step. With this form as context, it is dropped if the form is destroyed first. Of
    // several posted attempts the first clears connectAtOnce_, and the others then do nothing.
    QTimer::singleShot(0, this, [this] {
        // A tick of the timer since then made the attempt.
        if (connectAtOnce_ && WaitForDataBaseTime.isActive())
            WaitForDataBaseTimeTimer();
    });
}

void TFrm_HourlyBackup::WakeUp() {
    wakeWanted_ = true;
    postWakeStep();
}

void TFrm_HourlyBackup::postWakeStep() {
    if (wakePosted_ || closeRequested_)
        return;
    // Stays set until wakeStep runs, so ten wake-ups in a row post one step.
    wakePosted_ = true;
    QTimer::singleShot(0, this, &TFrm_HourlyBackup::wakeStep);
}

void TFrm_HourlyBackup::wakeStep() {
    // Cleared before the checks, so a wake-up arriving during the step can post again. When the
    // checks turn this one away during a step, wakeWanted_ stays set and the end of that step
    // posts a new one.
    wakePosted_ = false;
    // A step ran meanwhile, or one is under way and takes the wake-up when it ends; CheckTime
    // stopped means an action is being handled.
    if (!wakeWanted_ || closeRequested_ || stepping_ || !CheckTime.isActive())
        return;
    CheckTimeTimer();
}

void TFrm_HourlyBackup::setAgentState(AgentState next) {
    if (next == agentState_)
        return;
    agentState_ = next;
    log_.write(QStringLiteral("state: %1").arg(StateName(next)));
}

void TFrm_HourlyBackup::ensureConnectionTimer() {
    // Leaving early also avoids posting an extra immediate attempt each time a polling step finds
    // the database still away.
    if (WaitForDataBaseTime.isActive())
        return;
    WaitForDataBaseTime.start();
    connectAtOnce();
}

void TFrm_HourlyBackup::noteProblem(RecurringProblem& slot, const QString& text) {
    slot.note(log_, clock_.now(), text);
}

void TFrm_HourlyBackup::clearProblem(RecurringProblem& slot, const QString& recovered) {
    slot.clear(log_, clock_.now(), recovered);
}

QPoint TFrm_HourlyBackup::BalloonPoint() const {
    // Near the notification area: the bottom right corner of the primary screen's work area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    const QRect area = screen->availableGeometry();
    // QRect's right() and bottom() are the last pixels inside. A work area of 1920 by 1040 at the
    // origin gives (1879, 979).
    return {area.right() - 40, area.bottom() - 60};
}

void TFrm_HourlyBackup::WaitForDataBaseTimeTimer() {
    connectAtOnce_ = false;
    try {
        // Failure leaves WaitForDataBaseTime running, so the next tick tries again. The same holds
        // when loading the action types or the settings throws, because the timer is stopped only
        // after both.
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
        // Set only after lookups and settings are loaded, since polling steps begin real work as
        // soon as they see it.
        DataBaseConnected = true;
        WaitForDataBaseTime.stop();
        // Ends the give-up countdown for good. A connection lost later restarts only
        // WaitForDataBaseTime, so the operator is not prompted then.
        DataBaseConectedTime.stop();
        // This step runs again after each reconnection; a list that already exists keeps its
        // contents.
        if (!appState_.LineComments)
            appState_.LineComments = std::make_unique<QStringList>();
        appState_.AppFormatSettings.TimeSeparator = QStringLiteral(":");
        appState_.AppFormatSettings.ShortTimeFormat = QStringLiteral("hh:mm:ss");
        appState_.AppFormatSettings.LongTimeFormat = QStringLiteral("hh:mm:ss");
        dbProblem_.reset();
        log_.write(QStringLiteral("connection step: database connected, lookups and settings "
                                  "loaded (ac_PrintID %1, user %2)")
                       .arg(appState_.ac_PrintID)
                       .arg(appState_.CurrentUserID));
        setAgentState(AgentState::Connected);
        // A throw from the callback is only logged. The flag is set by now, so polling goes on
        // with the next CheckTime tick even though WakeUp is skipped.
        if (connected_)
            connected_();
        // What was queued meanwhile need not wait for the next tick.
        WakeUp();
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
        // Stopped while the prompt is open, so that a second prompt cannot appear over the first.
        DataBaseConectedTime.stop();
        const int answer = operator_.ShowMsg(GiveUpPromptText(), MsgKind::Warning,
                                             MsgButtons::YesNo, MsgLayout::RightToLeft);
        // A stop signal or the tray menu closes the prompt without an answer: the agent was
        // asked to end, not to end every other copy of itself.
        if (closeRequested_) {
            log_.write(QStringLiteral("give-up prompt closed because the agent is ending"));
            return;
        }
        // Yes grants another full 500 seconds; any other answer counts as giving up.
        if (answer == MsgAnswer::Yes) {
            DataBaseConectedTime.start();
            return;
        }
        giveUpDiscarded_ = true;
        DataBaseConectedTime.stop();
        // Cuts the timer's link to this form, so even a restarted timer could not bring the prompt
        // back.
        disconnect(&DataBaseConectedTime, nullptr, this, nullptr);
        const QString exeName = services_.AgentExecutableName();
        // Another data folder's agent has its own database and goes on printing.
        log_.write(QStringLiteral("giving up on the database: ending every copy of %1 on the data "
                                  "folder %2")
                       .arg(exeName, appState_.DataFolder));
        setAgentState(AgentState::Ended);
        services_.KillCopiesOfDataFolder(exeName);
        services_.ExitProcess(0);
    } catch (...) {
        // An exception anywhere in this handler, the prompt included, ends the process with code
        // 0.
        services_.ExitProcess(0);
    }
}

void TFrm_HourlyBackup::Tmr_ReloadSettingTimer() {
    // Qt does not support exceptions that leave a handler and pass through its event loop, so the
    // timer handlers catch everything themselves. After a failed reload the timer goes on and
    // tries again a minute later.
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
    // Set before Terminate, so a handler still waiting in a dialog finds it when the dialog
    // returns and starts nothing new.
    closeRequested_ = true;
    services_.Terminate();
}

void TFrm_HourlyBackup::FormClose() {
    closeRequested_ = true;
    appState_.LineComments.reset();
    // With closeRequested_ already set, the code that restarts CheckTime after an action leaves it
    // stopped.
    CheckTime.stop();
    WaitForDataBaseTime.stop();
    DataBaseConectedTime.stop();
    Tmr_ReloadSetting.stop();
    setAgentState(AgentState::Ended);
    services_.Terminate();
}

bool TFrm_HourlyBackup::TestDatabase() {
    // The checks go from cheap to costly: an open connection, the same file behind it, then a real
    // query. Each failure notes the problem, makes sure the connection timer runs and returns
    // false, which ends the polling step.
    if (!dm_.ADOConnection.isOpen()) {
        noteProblem(dbProblem_, QStringLiteral("database connection closed; reconnecting"));
        ensureConnectionTimer();
        return false;
    }
    QString replaced;
    if (!dm_.ADOConnection.sameFileAsOpened(&replaced)) {
        // Reopening reads what is at the configured path now, or says why it cannot.
        dm_.ADOConnection.close();
        noteProblem(dbProblem_,
                    QStringLiteral("database test failed: %1; reconnecting").arg(replaced));
        ensureConnectionTimer();
        return false;
    }
    try {
        auto query = dm_.NewQuery();
        // Only success matters here: the count is never read, so an empty table passes too.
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
    // Both handlers above arrive here. An exception of another kind goes on to the catch in
    // CheckTimeTimer and does not restart the connection timer.
    ensureConnectionTimer();
    return false;
}

// One polling step. Most exits are early returns that leave the rest to the next tick, so the
// order of the checks decides what may hold up printing: database, marks still owed, settings,
// held requests, then the queue.
void TFrm_HourlyBackup::CheckTimeTimer() {
    // Never inside a step under way; a wake-up follows it instead.
    if (stepping_) {
        wakeWanted_ = true;
        return;
    }
    stepping_ = true;
    wakeWanted_ = false;
    // A destructor does this so that every return and exception clears stepping_. Left set, it
    // would turn all later steps away.
    struct StepEnd {
        TFrm_HourlyBackup& form;
        ~StepEnd() {
            form.stepping_ = false;
            if (form.wakeWanted_)
                form.postWakeStep();
        }
    } stepEnd{*this};
    // Comes before the connection check, so the heartbeat goes on while the database is away.
    if (heartbeat_)
        heartbeat_();
    // Declared after stepEnd and so destroyed before it: the callback runs while stepping_ is
    // still set, and a step it might trigger is put off until this one is over.
    struct StepDone {
        const std::function<void()>& done;
        ~StepDone() {
            if (done)
                done();
        }
    } stepDone{stepDone_};
    try {
        if (!DataBaseConnected)
            return;
        if (!TestDatabase())
            return;
        // A printed action whose mark failed is marked, never printed again; until the
        // database takes the mark no new action starts.
        if (queue_.HasUnmarked() && !queue_.RetryMarks())
            return;
        // Settings read before the database was filled would print every ticket wrong, and an
        // invoice not at all: nothing is taken until they are there.
        QString settingsWait;
        if (!services_.RefreshSettings(&settingsWait)) {
            noteProblem(settingsProblem_, settingsWait);
            return;
        }
        clearProblem(settingsProblem_, QStringLiteral("the database is set up: requests print"));
        // What waited goes first, so each printer's tickets come out in the order they came.
        ServiceHeldRequests();
        // Printing held requests can open a dialog, and the agent may have been asked to close in
        // it.
        if (closeRequested_)
            return;
        ReportUnreadableActions();
        TRemoteActionDetails details;
        QString error;
        // Takes at most one action. An error, an empty queue and an id that cannot be handled are
        // told apart below.
        SelectNextRemoteAction(dm_, details, &error);
        if (details.RMA_ID <= 0 && busy_)
            StopBusyIndicator(); // a drained backlog
        if (!error.isEmpty()) {
            noteProblem(queueProblem_, QStringLiteral("RMA_Select failed: %1").arg(error));
            return;
        }
        // -1 is the quiet case of an empty queue. Another value, such as 0 or -5, is noted as a
        // problem; neither goes on to printing.
        if (details.RMA_ID <= 0) {
            // Our own procedures never hand such a row out; the installation's may.
            if (details.RMA_ID != -1)
                noteProblem(queueProblem_,
                            QStringLiteral("remote action with id %1 ignored: only ids above 0 "
                                           "are handled")
                                .arg(details.RMA_ID));
            else
                clearProblem(queueProblem_, QStringLiteral("RMA_Select answers again"));
            return;
        }
        clearProblem(queueProblem_, QStringLiteral("RMA_Select answers again"));
        // Has to precede the AlreadyPrinted check: DoAction notes an action as printed even when
        // its tickets end up waiting, so the other order could mark it done with those tickets
        // unprinted.
        if (held_.contains(details.RMA_ID)) {
            // Its claim ran out while it waited (the database was away): it is still ours.
            log_.write(QStringLiteral("remote action %1 is handed out again while its tickets "
                                      "wait for their printer; it goes on waiting")
                           .arg(details.RMA_ID));
            return;
        }
        // Catches an action that was handled here but came back because its mark did not last.
        // Marking it again avoids a second set of tickets.
        if (queue_.AlreadyPrinted(details.RMA_ID)) {
            log_.write(QStringLiteral("remote action %1 was already printed by this agent; "
                                      "marking it done without printing")
                           .arg(details.RMA_ID));
            queue_.MarkDone(details.RMA_ID);
            return;
        }
        // A stopped CheckTime also tells wakeStep that an action is being handled. DoAction starts
        // it again unless the agent is closing.
        CheckTime.stop();
        if (!busy_)
            StartBusyIndicator();
        DoAction(details);
        // The next step is posted and not called, so this one ends first and clears stepping_.
        // Each step thus handles one action until the queue comes back empty.
        if (backlogDrain_) {
            // The busy sign stays on until the queue is empty.
            if (agentState_ != AgentState::Ended)
                QTimer::singleShot(0, this, &TFrm_HourlyBackup::CheckTimeTimer);
            return;
        }
        // The default sleep blocks the thread, so no timer fires and the busy sign stays up for at
        // least this second. CheckTime is already running again by then.
        sleep_(1000);
        StopBusyIndicator();
    } catch (const std::exception& e) {
        log_.write(QStringLiteral("polling step failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        log_.write(QStringLiteral("polling step failed"));
    }
}

void TFrm_HourlyBackup::ReportUnreadableActions() {
    // Such rows no longer hold up the queue, so a look now and then is enough. The
    // installation's own SQL Server database has no such procedure.
    if (dm_.ADOConnection.spec().engine == db::Engine::SqlServer)
        return;
    if (unreadableCountdown_ > 0) {
        --unreadableCountdown_;
        return;
    }
    // Set before the query, so a failing query also waits its turn. From 0 the first step looks
    // and sets 19, the next 19 steps count down to 0, and the 20th looks again: about once a
    // minute at the 3-second cadence.
    unreadableCountdown_ = UnreadableCheckEvery - 1;
    QList<UnreadableRemoteAction> rows;
    QString error;
    if (!SelectUnreadableRemoteActions(dm_, rows, &error)) {
        noteProblem(unreadableProblem_,
                    QStringLiteral("RMA_SelectUnreadable failed: %1").arg(OneLine(error)));
        return;
    }
    unreadableProblem_.reset();
    for (const UnreadableRemoteAction& row : rows) {
        // The key holds the column and value too, so a row with two unreadable columns is reported
        // twice and a changed value once more. The set lives in memory, so a restarted agent
        // reports the rows again.
        const QString key = QStringLiteral("%1/%2/%3").arg(row.RMA_ID).arg(row.column, row.value);
        if (reportedUnreadable_.contains(key))
            continue;
        reportedUnreadable_.insert(key);
        if (row.column == QStringLiteral("RMA_ID"))
            log_.write(QStringLiteral("remote action with id %1 skipped: only ids above 0 are "
                                      "handled; it stays in the queue")
                           .arg(row.RMA_ID));
        else
            log_.write(QStringLiteral("remote action %1 skipped: %2 holds \"%3\", which cannot "
                                      "be read; it stays in the queue")
                           .arg(row.RMA_ID)
                           .arg(row.column, OneLine(row.value)));
    }
}

void TFrm_HourlyBackup::DoAction(TRemoteActionDetails ActionDetail) {
    if (ActionDetail.IsRepeat)
        // Whether a ticket carries the repeat mark is said per ticket: the ticket records
        // print one that never started plain.
        log_.write(QStringLiteral("remote action %1 is handed out again: the claim of \"%2\" on "
                                  "it ran out")
                       .arg(ActionDetail.RMA_ID)
                       .arg(OneLine(ActionDetail.EarlierClaimHolder)));
    // The log names the type as the row stores it, where that was kept; RunAction still chooses
    // the operation by RMA_ActionType.
    const std::int64_t storedType =
        ActionDetail.RMA_ActionTypeAsStored.value_or(ActionDetail.RMA_ActionType);
    // The title comes from outside and goes in with the last arg call, which fills both remaining
    // places at once. A "%6" inside the title is therefore not taken for a placeholder.
    log_.write(QStringLiteral("remote action %1: type %2 (%3) for order %4 from \"%5\"%6")
                   .arg(ActionDetail.RMA_ID)
                   .arg(storedType)
                   .arg(ActionTypeName(storedType))
                   .arg(ActionDetail.RMA_FCT_ID)
                   .arg(ActionDetail.RMA_PDA_Title,
                        ActionDetail.IsRepeat ? QStringLiteral(", repeat") : QString()));
    // Noted before printing starts, so an action that fails halfway counts as printed and is not
    // run from the beginning again.
    queue_.NotePrinted(ActionDetail.RMA_ID);
    // True means tickets still wait for a printer: the action is kept, unmarked, for
    // ServiceHeldRequests to finish. Otherwise it is marked done, even when its printing failed.
    if (RunAction(ActionDetail, false)) {
        held_.hold(ActionDetail, clock_.now());
    } else {
        queue_.MarkDone(ActionDetail.RMA_ID);
    }
    // The form may have closed inside a print operation's dialog.
    if (!closeRequested_)
        CheckTime.start();
}

bool TFrm_HourlyBackup::RunAction(const TRemoteActionDetails& ActionDetail, bool reportFaults) {
    const std::int64_t storedType =
        ActionDetail.RMA_ActionTypeAsStored.value_or(ActionDetail.RMA_ActionType);
    // The print object is shared, so the flag is set for this action and taken back at the end.
    print_.Repeat = ActionDetail.IsRepeat;
    // Opens the bookkeeping for this request before anything prints; requestHeld at the end asks
    // about the same request. DoAction passes false for reportFaults, while a held request passes
    // what the held queue says about its time being over.
    if (waits_)
        waits_->beginRequest(ActionDetail.RMA_ID, reportFaults);
    if (requestStart_)
        requestStart_(ActionDetail.RMA_ID);
    QString failure;
    try {
        // A number outside the enumeration lands in the default branch. Nothing prints and no
        // failure is set, so the action is marked done and does not come round again.
        switch (static_cast<ActionType>(ActionDetail.RMA_ActionType)) {
        case ActionType::KitchenTickets:
            print_.KitchenPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_FCT_Style,
                                            ActionDetail.RMA_PDA_Title, false, QString());
            break;
        case ActionType::CustomerInvoice:
            print_.CustomerPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_UAC_ID,
                                             ActionDetail.RMA_PDA_Title);
            break;
        case ActionType::KitchenMessage:
            print_.KitchenPrintSameAsButton(ActionDetail.RMA_FCT_ID, ActionDetail.RMA_FCT_Style,
                                            ActionDetail.RMA_PDA_Title, true,
                                            ActionDetail.RMA_Description);
            break;
        default:
            log_.write(QStringLiteral("remote action %1: no print operation for type %2; "
                                      "nothing printed")
                           .arg(ActionDetail.RMA_ID)
                           .arg(storedType));
            break;
        }
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
        // An empty text means success further down, so an exception without a message needs one
        // here.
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

    // Reached after a failure too, because both handlers above swallow the exception; the next
    // print does not inherit the mark.
    print_.Repeat = false;
    // Without ticket waits this is false, and each action is marked done as soon as it has run.
    // With them, tickets can be waiting even when another part of the request failed.
    return waits_ && waits_->requestHeld();
}

void TFrm_HourlyBackup::ServiceHeldRequests() {
    if (held_.requests().isEmpty() || !waits_)
        return;
    // CheckTime is stopped so that a dialog opened while printing cannot bring a tick or a wake-up
    // step, and is started again only if it was running before.
    const bool polling = CheckTime.isActive();
    CheckTime.stop();
    // The first callback runs one held request: true says its tickets still wait, false that it is
    // finished, and only then is it marked done. The second reports whether the agent is closing.
    held_.service(
        clock_.now(),
        [this](const TRemoteActionDetails& details, bool over) {
            if (!busy_)
                StartBusyIndicator();
            if (RunAction(details, over))
                return true;
            queue_.MarkDone(details.RMA_ID);
            return false;
        },
        [this] { return closeRequested_; });
    // While a backlog is drained the sign stays on, and CheckTimeTimer switches it off once the
    // queue is empty.
    if (busy_ && !backlogDrain_)
        StopBusyIndicator();
    if (polling && !closeRequested_)
        CheckTime.start();
}

void TFrm_HourlyBackup::StartBusyIndicator() {
    busy_ = true;
    operator_.StartBusyIndicator();
}

void TFrm_HourlyBackup::StopBusyIndicator() {
    // Makes a second call harmless: after a failed print RunAction has already switched the sign
    // off when the polling step asks for the same.
    if (!busy_)
        return;
    busy_ = false;
    operator_.StopBusyIndicator();
}

} // namespace kestrel
