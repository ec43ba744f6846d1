#pragma once

#include "app/HeldRequestQueue.h"
#include "app/RecurringProblem.h"
#include "app/RemoteActionQueue.h"
#include "app/TRemoteActionDetails.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrel {

struct AppState;
class Clock;
class Log;
class Operator;
class PrintOperations;
class RegionalSettings;
class ShellServices;

namespace db {
class Command;
class TDM;
} // namespace db

namespace print {
class PrinterWaits;
}

// The hidden main form: never shown, no task-bar entry. Its four timers drive the agent:
// connecting, the give-up prompt, polling for remote actions and reloading the settings.
// The timer handlers are public so tests can drive them with a fixed clock.
class TFrm_HourlyBackup final : public QObject {
    Q_OBJECT

public:
    enum class AgentState { Starting, WaitingForDatabase, Connected, Ended };
    using SleepFn = std::function<void(int ms)>;

    static constexpr int CheckTimeInterval = 3000;
    static constexpr int WaitForDataBaseTimeInterval = 3000;
    static constexpr int DataBaseConectedTimeInterval = 500000;
    static constexpr int Tmr_ReloadSettingInterval = 60000;
    static constexpr std::int32_t ConnectedUserID = 3;

    // Runs FormCreate: the database service check and the timers. The collaborators must
    // outlive the form.
    TFrm_HourlyBackup(AppState& state, db::TDM& dm, const Clock& clock,
                      const RegionalSettings& regional, Operator& op, PrintOperations& print,
                      ShellServices& services, const Log& log, QObject* parent = nullptr);
    ~TFrm_HourlyBackup() override;

    // "اجرای دستور چاپ از مهمان دار", also the application's title.
    static QString Caption();
    // The two lines of the give-up prompt, joined by a carriage return.
    static QString GiveUpPromptText();
    // The error balloon of a remote action whose print operation failed.
    static QString PrintFailedText(std::int32_t FactorID);

    // Timer handlers.
    void CheckTimeTimer();
    void WaitForDataBaseTimeTimer();
    void DataBaseConectedTimeTimer();
    void Tmr_ReloadSettingTimer();

    // The tray menu's close item: ends the agent without asking.
    void N1Click();
    // Releases LineComments and asks the application to end.
    void FormClose();

    // True when the connection is open and the test query runs; else restarts the
    // connection timer.
    bool TestDatabase();
    // Dispatches one action by its type, marks it done and restarts CheckTime.
    void DoAction(TRemoteActionDetails ActionDetail);
    void StartBusyIndicator();
    void StopBusyIndicator();

    // The one-second pause after an action; tests replace it.
    void setSleep(SleepFn sleep) { sleep_ = std::move(sleep); }
    // With a backlog to drain, the next action follows at once, without the pause or the
    // 3-s wait; an empty queue brings the cadence back.
    void setBacklogDrain(bool drain) { backlogDrain_ = drain; }
    // Runs at the start of every polling step: the service watchdog's proof of life.
    void setPollingHeartbeat(std::function<void()> beat) { heartbeat_ = std::move(beat); }
    // Called after every successful connection step, before the polling step it brings.
    void setConnected(std::function<void()> connected) { connected_ = std::move(connected); }
    // A request may have been queued: one polling step as soon as the agent is idle, on top
    // of CheckTime's cadence. Calls before that step make one step; a call during a step
    // (a print dialog runs the event loop) is kept for when the step is over.
    void WakeUp();
    // Runs before each request is marked done (the printed tickets made durable).
    void setBeforeMark(std::function<void()> settle) { queue_.setBeforeMark(std::move(settle)); }
    // Called with each action's id just before it is printed.
    void setRequestStart(std::function<void(std::int32_t RMA_ID)> start) {
        requestStart_ = std::move(start);
    }

    // A request whose tickets wait for a printer in fault (HeldRequestQueue).
    using HeldRequest = HeldRequestQueue::Request;
    // Ticket waits ([Agent] PrinterFault=wait); after limitSecs a request's waiting tickets are
    // tried once more and a fault then fails them. renew keeps the claim of a held request
    // (false when it could not be asked; *ours false once it is no longer this agent's).
    void setPrinterWaits(print::PrinterWaits* waits, int limitSecs, HeldRequestQueue::Renew renew) {
        waits_ = waits;
        held_.setPrinterWaits(waits, limitSecs, std::move(renew));
    }
    const QList<HeldRequest>& HeldRequests() const { return held_.requests(); }
    void setClaimLease(int secs) { held_.setClaimLease(secs); }
    static constexpr int MaxRenewalsPerStep = HeldRequestQueue::MaxRenewalsPerStep;
    // Runs at the end of every polling step, for what reports the agent's state.
    void setStepDone(std::function<void()> done) { stepDone_ = std::move(done); }

    AgentState State() const { return agentState_; }
    bool GiveUpTimerDiscarded() const { return giveUpDiscarded_; }
    bool Busy() const { return busy_; }

    QTimer CheckTime;
    QTimer WaitForDataBaseTime;
    QTimer DataBaseConectedTime;
    QTimer Tmr_ReloadSetting;

    // Set by the first successful connection step, never cleared.
    bool DataBaseConnected = false;

private:
    void FormCreate();
    void setAgentState(AgentState next);
    void postWakeStep();
    void wakeStep();
    // The first connection attempt, at start and after the connection was lost, comes at
    // once rather than one period later.
    void connectAtOnce();
    // "Restart" in the timer sense: enabling a running timer leaves its interval alone, so the
    // 3-s polling cannot keep postponing the 3-s connection attempt forever.
    void ensureConnectionTimer();
    // Logs a recurring problem once, then a reminder a minute, and its end once.
    void noteProblem(RecurringProblem& slot, const QString& text);
    void clearProblem(RecurringProblem& slot, const QString& recovered);
    QPoint BalloonPoint() const;
    // Logs, once each, the pending rows "RMA_Select" passes over because they cannot be read.
    void ReportUnreadableActions();
    // Prints one action through its operation; true when tickets of it wait for a printer.
    bool RunAction(const TRemoteActionDetails& ActionDetail, bool reportFaults);
    // Keeps the held requests' claims, asks their printers and prints what may go now.
    void ServiceHeldRequests();

    AppState& appState_;
    db::TDM& dm_;
    const Clock& clock_;
    const RegionalSettings& regional_;
    Operator& operator_;
    PrintOperations& print_;
    ShellServices& services_;
    const Log& log_;
    SleepFn sleep_;
    RemoteActionQueue queue_;
    bool backlogDrain_ = false;
    std::function<void()> heartbeat_;
    std::function<void(std::int32_t)> requestStart_;
    print::PrinterWaits* waits_ = nullptr;
    std::function<void()> stepDone_;
    std::function<void()> connected_;
    HeldRequestQueue held_;

    AgentState agentState_ = AgentState::Starting;
    bool giveUpDiscarded_ = false;
    // Set by the tray menu and FormClose; a dialog open at that moment returns afterwards.
    bool closeRequested_ = false;
    bool busy_ = false;
    bool stepping_ = false;
    bool wakeWanted_ = false;
    bool wakePosted_ = false;
    bool connectAtOnce_ = false;
    // The database's and the queue's current trouble, each logged once.
    RecurringProblem dbProblem_;
    RecurringProblem queueProblem_;
    RecurringProblem unreadableProblem_;
    RecurringProblem settingsProblem_;
    // Unreadable rows are looked for on the first connected step and every 20th after it.
    static constexpr int UnreadableCheckEvery = 20;
    int unreadableCountdown_ = 0;
    QSet<QString> reportedUnreadable_;
};

} // namespace kestrel
