/*
 * Drives the polling form by calling its timer handlers directly, so that a step happens when a
 * test asks for it, and reads the outcome from the recording fakes, the log lines and the
 * RemoteAction table. The usual path is connect(), which lets one connection step succeed, then
 * enqueue(), then CheckTimeTimer(), which claims, prints and marks a request, and mark() to see
 * what was stored. Form and test share the fixture's state, clock and fakes, so an answer or fault
 * set in a test acts on the next step. Steps the form posts to the event loop run only where a
 * test turns that loop.
 */
#include "app/TFrm_HourlyBackup.h"
#include "app/FakeShellServices.h" // tests/app
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/RegionalSettings.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "printer/PrinterWaits.h"
#include "support/RecordingOperator.h"
#include "support/RecordingPrintOperations.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace kestrel;
using kestrel::test::FakeShellServices;
using kestrel::test::TestDatabase;
using kestrel::test::TestEngine;
using Kind = kestrel::RecordingPrintOperations::Call::Kind;

namespace {

// The main form on a real SQLite demo database, with a fixed clock, a recording operator,
// recorded print calls and scripted services. Faults are forced on the database itself.
class HourlyBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        // After a fatal failure in SetUp gtest skips the test body, so no test goes on with a form
        // that was never made.
        ASSERT_TRUE(db_->ok()) << db_->error().toStdString();
        makeForm();
    }

    void makeForm() {
        // The old form is destroyed first. Assigning the new one directly would build it while the
        // old one was still alive, with two forms on the same operator, services and database.
        form_.reset();
        form_ = std::make_unique<TFrm_HourlyBackup>(state_, db_->dm(), clock_, regional_, operator_,
                                                    print_, services_, log_);
        // No test really waits: the pause is noted with its length in sleeps_ and as "sleep" among
        // the operator's calls, which lets a test compare its place with the busy sign.
        form_->setSleep([this](int ms) {
            sleeps_.push_back(ms);
            operator_.Calls.append(QStringLiteral("sleep"));
        });
    }

    TFrm_HourlyBackup& form() { return *form_; }

    void connect() {
        // Queues one success, used up by the next attempt; later attempts fall back to
        // ConnectResult. The ASSERT below leaves just this helper, so the calling test carries on
        // after a failure.
        services_.ConnectResults.push_back(true);
        form().WaitForDataBaseTimeTimer();
        ASSERT_TRUE(form().DataBaseConnected);
    }

    // Names no claim, date or done columns, so these take the table's defaults and the row starts
    // as pending. The tablet is fixed at 20, whose title DispatchTest expects.
    int enqueue(int factorID, int type, const QString& description = QString(), int userID = 4) {
        EXPECT_TRUE(db_->runSql(
            QStringLiteral("INSERT INTO [RemoteAction] ([RMA_FCT_ID], [RMA_ActionType], "
                           "[RMA_Description], [RMA_UAC_ID], [RMA_LKP_PDA_ID]) "
                           "VALUES (?, ?, COALESCE(?, ''), ?, 20)"),
            {factorID, type, description, userID}))
            << db_->error().toStdString();
        return scalar(QStringLiteral("SELECT MAX([RMA_ID]) FROM [RemoteAction]")).toInt();
    }

    QVariant scalar(const QString& sql) {
        auto cmd = db_->dm().NewQuery();
        cmd->setCommandText(sql);
        cmd->open();
        return cmd->field(0).value();
    }

    // "done date time" of one action, as stored.
    QString mark(int id) {
        auto cmd = db_->dm().NewQuery();
        cmd->setCommandText(
            QStringLiteral("SELECT [RMA_IsDone], [RMA_ActionDate], "
                           "[RMA_ActionTime] FROM [RemoteAction] WHERE [RMA_ID] = ") +
            QString::number(id));
        cmd->open();
        // The flag decides alone: a row that isn't done reads "pending" whatever its date and time
        // columns hold.
        if (!cmd->field(0).asBoolean())
            return QStringLiteral("pending");
        return QStringLiteral("done ") + cmd->field(1).asString() + u' ' + cmd->field(2).asString();
    }

    bool logged(const QString& part) const {
        for (const QString& line : lines_)
            if (line.contains(part))
                return true;
        return false;
    }

    std::unique_ptr<TestDatabase> db_;
    AppState state_;
    FixedClock clock_{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    FixedRegionalSettings regional_{u'-', u'.'};
    fake::RecordingOperator operator_;
    RecordingPrintOperations print_;
    FakeShellServices services_{state_};
    QStringList lines_;
    // Declared after the clock it is built with and the list its callback appends to, so that both
    // exist for as long as the log does.
    Log log_{clock_, [this](const QString& line) { lines_.append(line); }};
    std::vector<int> sleeps_;
    // Members are destroyed in reverse order, so the form, declared last, goes before the
    // database, services and log it was built on. Keep it at the end.
    std::unique_ptr<TFrm_HourlyBackup> form_;
};

// --- start-up and the main form ---------------------------------------------------------

TEST_F(HourlyBackupTest, CreationChecksTheServiceAndStartsAllFourTimers) {
    // The whole list is compared, so this also shows that the constructor makes no connection
    // attempt of its own.
    EXPECT_EQ(services_.Calls, QStringList{QStringLiteral("EnsureSqlServerRunning")});

    // The intervals are in milliseconds: 3 s for polling and for connecting, 500 s (8 min 20 s)
    // until the give-up prompt, and one minute between reloads of the settings.
    struct {
        const QTimer& timer;
        int interval;
    } const timers[] = {{form().CheckTime, 3000},
                        {form().WaitForDataBaseTime, 3000},
                        {form().DataBaseConectedTime, 500000},
                        {form().Tmr_ReloadSetting, 60000}};
    for (const auto& t : timers) {
        EXPECT_TRUE(t.timer.isActive());
        EXPECT_EQ(t.timer.interval(), t.interval);
    }
    EXPECT_FALSE(form().DataBaseConnected);
    EXPECT_EQ(form().State(), TFrm_HourlyBackup::AgentState::WaitingForDatabase);
    EXPECT_TRUE(operator_.HasCloseHandler());
    EXPECT_EQ(TFrm_HourlyBackup::Caption(), QStringLiteral("اجرای دستور چاپ از مهمان دار"));
}

TEST_F(HourlyBackupTest, FailedConnectionAttemptsChangeNothingAndSayItOnce) {
    // No result is scripted, so each attempt fails. The clock stands still, which keeps the second
    // and third failure inside the reminder interval, and they add no line.
    for (int i = 0; i < 3; ++i)
        form().WaitForDataBaseTimeTimer();
    EXPECT_EQ(services_.count(QStringLiteral("ConnectDatabase")), 3);
    EXPECT_EQ(services_.count(QStringLiteral("LoadSettings")), 0);
    EXPECT_FALSE(form().DataBaseConnected);
    EXPECT_TRUE(form().WaitForDataBaseTime.isActive());
    EXPECT_TRUE(form().DataBaseConectedTime.isActive());
    EXPECT_EQ(state_.LineComments, nullptr);
    EXPECT_EQ(lines_.filter(QStringLiteral("database not reachable")).size(), 1);
    EXPECT_TRUE(operator_.Calls.isEmpty());
}

// An outage of two minutes: the lost connection is logged once, then a reminder a minute, and
// the way back once; not the two lines every 3 s of each step's test and reconnection.
TEST_F(HourlyBackupTest, AnOutageIsLoggedOnceThenAMinuteReminder) {
    connect();
    lines_.clear();
    db_->dm().ADOConnection.close();
    services_.ConnectResult = false;
    // The clock moves before each step, so the loss is first seen at 3 s. 41 steps of 3 s end at
    // 123 s, two full minutes later, which gives one line for the loss and two reminders.
    for (int step = 0; step < 41; ++step) {
        clock_.advanceSecs(3);
        form().CheckTimeTimer();
        form().WaitForDataBaseTimeTimer();
    }
    EXPECT_EQ(lines_.size(), 3) << lines_.join(u'\n').toStdString();
    EXPECT_TRUE(
        lines_.value(0).endsWith(QStringLiteral("database connection closed; reconnecting")))
        << lines_.join(u'\n').toStdString();
    EXPECT_EQ(lines_.filter(QStringLiteral(" still: ")).size(), 2)
        << lines_.join(u'\n').toStdString();
    services_.ConnectResult = true;
    clock_.advanceSecs(3);
    form().WaitForDataBaseTimeTimer();
    EXPECT_EQ(lines_.filter(QStringLiteral("connection step: database connected")).size(), 1);
}

TEST_F(HourlyBackupTest, TheFirstConnectionLoadsLookupsThenSettingsForUser3) {
    // The results are used up in order, so the third attempt is the one that connects, and the
    // loading calls may appear only after it.
    services_.ConnectResults = {false, false, true};
    for (int i = 0; i < 3; ++i)
        form().WaitForDataBaseTimeTimer();

    EXPECT_EQ(
        services_.Calls,
        (QStringList{QStringLiteral("EnsureSqlServerRunning"), QStringLiteral("ConnectDatabase"),
                     QStringLiteral("ConnectDatabase"), QStringLiteral("ConnectDatabase"),
                     QStringLiteral("LoadActionTypeIDs"), QStringLiteral("LoadSettings")}));
    // The fake notes the current user at the moment LoadSettings is called, so this proves that
    // user 3 is set before the settings are read and not just afterwards.
    EXPECT_EQ(services_.UserIDsAtLoad, std::vector<int>{3});
    EXPECT_EQ(state_.CurrentUserID, 3);
    EXPECT_TRUE(form().DataBaseConnected);
    EXPECT_EQ(form().State(), TFrm_HourlyBackup::AgentState::Connected);
    // Success stops the two timers that serve the waiting, the attempts and the give-up prompt;
    // polling and the reload of settings keep running.
    EXPECT_FALSE(form().WaitForDataBaseTime.isActive());
    EXPECT_FALSE(form().DataBaseConectedTime.isActive());
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_TRUE(form().Tmr_ReloadSetting.isActive());
    ASSERT_NE(state_.LineComments, nullptr);
    EXPECT_EQ(state_.AppFormatSettings.TimeSeparator, QStringLiteral(":"));
    EXPECT_EQ(state_.AppFormatSettings.ShortTimeFormat, QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(state_.AppFormatSettings.LongTimeFormat, QStringLiteral("hh:mm:ss"));
    EXPECT_TRUE(operator_.DebugMsgs.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("connection step: database connected")));
}

TEST_F(HourlyBackupTest, DebugModeAnnouncesTheConnection) {
    state_.DebugMode = true;
    connect();
    EXPECT_EQ(operator_.DebugMsgs, QStringList{QStringLiteral("Destroy Timers!")});
}

TEST_F(HourlyBackupTest, AReconnectionReloadsButKeepsTheLineComments) {
    connect();
    state_.LineComments->append(QStringLiteral("بدون پیاز"));
    const QStringList* before = state_.LineComments.get();
    // Another user is put in so that the second 3 recorded below proves that a reconnection sets
    // the user again before loading.
    state_.CurrentUserID = 9;

    db_->dm().ADOConnection.close();
    // Polling finds the closed connection and starts the connection timer that the first success
    // had stopped.
    form().CheckTimeTimer();
    EXPECT_TRUE(form().WaitForDataBaseTime.isActive());

    // Opens the connection for real. A scripted true would only claim success and leave the
    // database closed.
    services_.OnConnect = [this] { return db_->dm().ADOConnection.open(db_->spec()); };
    form().WaitForDataBaseTimeTimer();
    EXPECT_EQ(services_.count(QStringLiteral("LoadActionTypeIDs")), 2);
    EXPECT_EQ(services_.UserIDsAtLoad, (std::vector<int>{3, 3}));
    // The same pointer with one entry in it: the list is neither replaced nor emptied, so comments
    // gathered before an outage survive it.
    EXPECT_EQ(state_.LineComments.get(), before);
    EXPECT_EQ(state_.LineComments->size(), 1);
    EXPECT_FALSE(form().WaitForDataBaseTime.isActive());
}

TEST_F(HourlyBackupTest, AnErrorInsideTheConnectionStepIsSwallowed) {
    // Unlike an entry in ConnectResults, this answers each attempt, so the second try below
    // connects as well.
    services_.ConnectResult = true;
    services_.FailLoadActionTypeIDs = true;
    form().WaitForDataBaseTimeTimer();
    // The connected flag is set only once the loading has worked. A failure half way leaves the
    // flag off and the timer running, and the next tick repeats the step from the start.
    EXPECT_FALSE(form().DataBaseConnected);
    EXPECT_TRUE(form().WaitForDataBaseTime.isActive());
    EXPECT_EQ(services_.count(QStringLiteral("LoadSettings")), 0);

    services_.FailLoadActionTypeIDs = false;
    form().WaitForDataBaseTimeTimer();
    EXPECT_TRUE(form().DataBaseConnected);
}

TEST_F(HourlyBackupTest, SettingsReloadWhetherOrNotConnected) {
    // No connection was made before this call: the reload doesn't look at the connected flag.
    form().Tmr_ReloadSettingTimer();
    EXPECT_EQ(services_.count(QStringLiteral("LoadSettings")), 1);
    services_.FailLoadSettings = true;
    form().Tmr_ReloadSettingTimer(); // swallowed
    EXPECT_EQ(services_.count(QStringLiteral("LoadSettings")), 2);
    EXPECT_TRUE(form().Tmr_ReloadSetting.isActive());
}

// --- the give-up prompt -----------------------------------------------------------------

struct GiveUpCase {
    int answer;
    bool keepsWaiting;
};

// Adds the parameter to the existing fixture through WithParamInterface; TestWithParam would bring
// in a second Test base class.
class GiveUpTest : public HourlyBackupTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(GiveUpTest, OnlyYesKeepsTheAgentWaiting) {
    operator_.Answers.push_back(GetParam().answer);
    form().DataBaseConectedTimeTimer();

    ASSERT_EQ(operator_.Msgs.size(), 1u);
    const auto& msg = operator_.Msgs.front();
    EXPECT_EQ(msg.Text,
              QStringLiteral("سیستم قادر به انجام عملیات های ارسالی از دستگاه مهماندار نمی باشد\r"
                             "آیا مایل هستید مجددا تلاش نمایید؟"));
    EXPECT_EQ(msg.Kind, MsgKind::Warning);
    EXPECT_EQ(msg.Buttons, MsgButtons::YesNo);
    EXPECT_EQ(msg.Layout, MsgLayout::RightToLeft);

    if (GetParam().keepsWaiting) {
        // Yes starts the timer again, so the prompt comes back after another full period if the
        // database is still away.
        EXPECT_TRUE(form().DataBaseConectedTime.isActive());
        EXPECT_TRUE(services_.Killed.isEmpty());
        EXPECT_TRUE(services_.ExitCodes.empty());
    } else {
        EXPECT_FALSE(form().DataBaseConectedTime.isActive());
        EXPECT_TRUE(form().GiveUpTimerDiscarded());
        // Any of the other answers asks the services to end the processes named RemoteAction and
        // then to exit with code 0; the fake just records both.
        EXPECT_EQ(services_.Killed, QStringList{QStringLiteral("RemoteAction")});
        EXPECT_EQ(services_.ExitCodes, std::vector<int>{0});
        EXPECT_EQ(form().State(), TFrm_HourlyBackup::AgentState::Ended);
    }
}

// A prompt that is cancelled or closed without an answer counts as No. The agent goes on waiting
// only when someone asks for it.
INSTANTIATE_TEST_SUITE_P(Answers, GiveUpTest,
                         ::testing::Values(GiveUpCase{MsgAnswer::Yes, true},
                                           GiveUpCase{MsgAnswer::No, false},
                                           GiveUpCase{MsgAnswer::None, false},
                                           GiveUpCase{MsgAnswer::Cancel, false}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& info) {
                             switch (info.param.answer) {
                             case MsgAnswer::Yes:
                                 return std::string("Yes");
                             case MsgAnswer::No:
                                 return std::string("No");
                             case MsgAnswer::Cancel:
                                 return std::string("Cancel");
                             default:
                                 return std::string("ClosedWithoutAnswer");
                             }
                         });

TEST_F(HourlyBackupTest, GiveUpStopsItsOwnTimerBeforeAskingAndDebugSaysSo) {
    state_.DebugMode = true;
    // Starts as true, so the check below also fails when the prompt never appears. With the timer
    // still running, the dialog's own event loop could raise a second prompt over the first.
    bool timerRunningWhileAsked = true;
    operator_.OnShowMsg = [&](const fake::RecordingOperator::Msg&) {
        timerRunningWhileAsked = form().DataBaseConectedTime.isActive();
        return MsgAnswer::Yes;
    };
    form().DataBaseConectedTimeTimer();
    EXPECT_FALSE(timerRunningWhileAsked);
    EXPECT_EQ(operator_.DebugMsgs,
              QStringList{QStringLiteral("Faile Connect To DataBase, After 3 Try!")});
    EXPECT_EQ(operator_.Calls,
              (QStringList{QStringLiteral("ShowDebugMsg"), QStringLiteral("ShowMsg")}));
}

TEST_F(HourlyBackupTest, GiveUpDoesNothingOnceConnected) {
    connect();
    form().DataBaseConectedTimeTimer();
    EXPECT_TRUE(operator_.Msgs.empty());
    EXPECT_TRUE(services_.ExitCodes.empty());
}

TEST_F(HourlyBackupTest, AConnectionMadeWhileThePromptIsOpenSurvivesOnlyAYes) {
    // ConnectResult holds for both halves of this test, so the attempt made inside each prompt
    // succeeds.
    services_.ConnectResult = true;
    // The connection timer fires inside the dialog's own event loop.
    operator_.OnShowMsg = [this](const fake::RecordingOperator::Msg&) {
        form().WaitForDataBaseTimeTimer();
        return MsgAnswer::Yes;
    };
    form().DataBaseConectedTimeTimer();
    EXPECT_TRUE(form().DataBaseConnected);
    EXPECT_TRUE(services_.ExitCodes.empty());
    form().DataBaseConectedTimeTimer(); // comes back, finds the connection, says nothing
    EXPECT_EQ(operator_.Msgs.size(), 1u);

    // The No needs a form that is not yet connected, as a connected one doesn't ask. The fakes
    // keep what they recorded in the first half.
    makeForm();
    services_.Calls.clear();
    operator_.OnShowMsg = [this](const fake::RecordingOperator::Msg&) {
        form().WaitForDataBaseTimeTimer();
        return MsgAnswer::No;
    };
    form().DataBaseConectedTimeTimer();
    // The connection exists, yet the answer No is still carried out. The result of the prompt is
    // not weighed against what happened while it was open.
    EXPECT_TRUE(form().DataBaseConnected);
    EXPECT_EQ(services_.Killed, QStringList{QStringLiteral("RemoteAction")});
    EXPECT_EQ(services_.ExitCodes, std::vector<int>{0});
}

TEST_F(HourlyBackupTest, ClosingWhileThePromptIsOpenEndsOnlyThisAgent) {
    // A stop signal (FormClose) or the tray menu ends the dialog's loop with no answer.
    const std::function<void()> closers[] = {[this] { form().FormClose(); },
                                             [this] { operator_.TriggerClose(); }};
    for (const auto& close : closers) {
        makeForm();
        services_.Killed.clear();
        services_.ExitCodes.clear();
        // An answer of None alone would kill and exit, as GiveUpTest shows. Here the form is
        // already closed when the answer arrives, so the step has to notice that and return
        // without doing either.
        operator_.OnShowMsg = [&close](const fake::RecordingOperator::Msg&) {
            close();
            return MsgAnswer::None;
        };
        form().DataBaseConectedTimeTimer();
        EXPECT_TRUE(services_.Killed.isEmpty());
        EXPECT_TRUE(services_.ExitCodes.empty());
        EXPECT_FALSE(form().DataBaseConectedTime.isActive());
        EXPECT_GE(services_.count(QStringLiteral("Terminate")), 1);
    }
}

TEST_F(HourlyBackupTest, AnErrorInsideTheGiveUpStepEndsTheProcess) {
    // The exception leaves the step before an answer exists, so nothing is killed; the handler
    // still ends the process, with code 0, instead of leaving an agent that neither waits nor
    // asks.
    operator_.OnShowMsg = [](const fake::RecordingOperator::Msg&) -> int {
        throw std::runtime_error("dialog failed");
    };
    form().DataBaseConectedTimeTimer();
    EXPECT_EQ(services_.ExitCodes, std::vector<int>{0});
    EXPECT_TRUE(services_.Killed.isEmpty());
}

// --- closing ----------------------------------------------------------------------------

TEST_F(HourlyBackupTest, TheTrayMenuEndsTheAgentAtOnceEvenWhileWaiting) {
    // Reaches the form through the close handler it registered with the operator when it was
    // created. No question is asked first.
    operator_.TriggerClose();
    EXPECT_EQ(services_.count(QStringLiteral("Terminate")), 1);
    EXPECT_TRUE(operator_.Msgs.empty());
}

TEST_F(HourlyBackupTest, FormCloseReleasesTheLineComments) {
    connect();
    form().FormClose();
    EXPECT_EQ(state_.LineComments, nullptr);
    EXPECT_EQ(services_.count(QStringLiteral("Terminate")), 1);
    EXPECT_FALSE(form().CheckTime.isActive());
    EXPECT_FALSE(form().Tmr_ReloadSetting.isActive());
    EXPECT_EQ(form().State(), TFrm_HourlyBackup::AgentState::Ended);
}

TEST_F(HourlyBackupTest, ClosingInsideAPrintDialogLeavesPollingStopped) {
    connect();
    const int id = enqueue(1, 1);
    // The form is closed from within the print call, as a dialog's event loop could do. The step
    // still marks the printed request, which would otherwise print again after a restart, but must
    // not start the polling timer it had stopped.
    print_.OnCall = [this](const RecordingPrintOperations::Call&) { form().FormClose(); };
    form().CheckTimeTimer();
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_FALSE(form().CheckTime.isActive());
    EXPECT_FALSE(form().Busy());
}

TEST_F(HourlyBackupTest, FormCloseBeforeAnyConnectionIsHarmless) {
    // LineComments is still null here, since the first connection creates it, so the release has
    // to cope with nothing to release.
    form().FormClose();
    EXPECT_EQ(state_.LineComments, nullptr);
    EXPECT_EQ(services_.count(QStringLiteral("Terminate")), 1);
}

// --- polling ----------------------------------------------------------------------------

TEST_F(HourlyBackupTest, PollingIsIdleUntilConnected) {
    const int id = enqueue(1, 1);
    // Before the first connection step the form doesn't touch the queue, even though the test's
    // database is open and holds a request.
    form().CheckTimeTimer();
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_EQ(mark(id), QStringLiteral("pending"));
    EXPECT_TRUE(operator_.Calls.isEmpty());
}

TEST_F(HourlyBackupTest, AnEmptyQueueDoesNothing) {
    connect();
    form().CheckTimeTimer();
    form().CheckTimeTimer();
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_TRUE(operator_.Calls.isEmpty());
    // The pause belongs to a step that handled a request; an empty queue costs neither a pause nor
    // a busy sign.
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_FALSE(form().WaitForDataBaseTime.isActive());
}

TEST_F(HourlyBackupTest, AClosedConnectionRestartsTheConnectionTimer) {
    connect();
    const int id = enqueue(1, 1);
    db_->dm().ADOConnection.close();
    form().CheckTimeTimer();
    EXPECT_TRUE(form().WaitForDataBaseTime.isActive());
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_TRUE(form().CheckTime.isActive());
    // The flag stays on through an outage. It says that a connection was made once, not that the
    // database answers now, which is why polling tests the database in each step.
    EXPECT_TRUE(form().DataBaseConnected);

    // The test opens the connection itself and runs no connection step: the next poll finds the
    // database answering and goes straight on to the waiting request.
    ASSERT_TRUE(db_->dm().ADOConnection.open(db_->spec()));
    form().CheckTimeTimer();
    ASSERT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
}

TEST_F(HourlyBackupTest, AFailingTestQueryRestartsTheConnectionTimer) {
    connect();
    const int id = enqueue(1, 1);
    // The connection stays open and only the test query, which reads Lookup, fails. That is
    // treated like a lost connection, and the request stays pending.
    ASSERT_TRUE(db_->runSql(QStringLiteral("ALTER TABLE Lookup RENAME TO LookupAway")));
    form().CheckTimeTimer();
    EXPECT_TRUE(form().WaitForDataBaseTime.isActive());
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_TRUE(logged(QStringLiteral("database test failed")));

    ASSERT_TRUE(db_->runSql(QStringLiteral("ALTER TABLE LookupAway RENAME TO Lookup")));
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(logged(QStringLiteral("database answers again")));
}

TEST_F(HourlyBackupTest, ARunningConnectionTimerIsNotPostponedByPolling) {
    connect();
    db_->dm().ADOConnection.close();
    form().CheckTimeTimer();
    ASSERT_TRUE(form().WaitForDataBaseTime.isActive());
    // A restart would put the remaining time back to the full 3000 ms. With polling on the same 3
    // s period, a restart in each step could keep the connection timer from ever firing.
    const int before = form().WaitForDataBaseTime.remainingTime();
    QTest::qWait(50);
    form().CheckTimeTimer();
    EXPECT_LT(form().WaitForDataBaseTime.remainingTime(), before);
}

// The fields after prints are read only where something prints, so for types 4 and 200 they are
// fillers. Of those, isChangedTable and description are compared for kitchen calls alone.
struct DispatchCase {
    int type;
    bool prints;
    Kind kind;
    bool isChangedTable;
    const char* description;
};

class DispatchTest : public HourlyBackupTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, EachTypeGoesToItsPrintOperationAndIsMarkedDone) {
    const DispatchCase& c = GetParam();
    connect();
    // Each row carries the same padded text. Type 3 hands it on trimmed, while type 1 must pass an
    // empty description although the row has one.
    const int id = enqueue(3, c.type, QStringLiteral("  میز ۴ عوض شد  "), 5);
    bool checkTimeStoppedWhilePrinting = false;
    print_.OnCall = [&](const RecordingPrintOperations::Call&) {
        // Polling stands still while a print runs, so an event loop inside the print can't start a
        // second step by the timer.
        checkTimeStoppedWhilePrinting = !form().CheckTime.isActive();
        operator_.Calls.append(QStringLiteral("print"));
    };

    form().CheckTimeTimer();

    if (c.prints) {
        ASSERT_EQ(print_.Calls.size(), 1u);
        const auto& call = print_.Calls.front();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.FactorID, 3);
        EXPECT_EQ(call.PDA_Title, QStringLiteral("تبلت سالن ۱"));
        if (c.kind == Kind::Kitchen) {
            EXPECT_EQ(call.FactorStyle, 3);
            EXPECT_EQ(call.IsChangedTable, c.isChangedTable);
            EXPECT_EQ(call.Description, QString::fromUtf8(c.description));
        } else {
            EXPECT_EQ(call.UserID, 5);
        }
        EXPECT_TRUE(checkTimeStoppedWhilePrinting);
        // The order matters: the pause comes after the print and before the busy sign goes off, so
        // the sign stays visible for at least that second.
        EXPECT_EQ(operator_.Calls,
                  (QStringList{QStringLiteral("StartBusyIndicator"), QStringLiteral("print"),
                               QStringLiteral("sleep"), QStringLiteral("StopBusyIndicator")}));
    } else {
        // A type with no print operation is marked done like the others. Left pending, it would
        // come up again in each step and hold back the requests behind it.
        EXPECT_TRUE(print_.Calls.empty());
        EXPECT_TRUE(logged(QStringLiteral("no print operation for type %1").arg(c.type)));
    }
    EXPECT_EQ(mark(id), QStringLiteral("done 2024-03-20 14:15:00"));
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_EQ(sleeps_, std::vector<int>{1000});
    EXPECT_EQ(operator_.BusyStarts, 1);
    EXPECT_EQ(operator_.BusyStops, 1);
    EXPECT_FALSE(form().Busy());
    EXPECT_TRUE(
        logged(QStringLiteral("remote action %1 marked done at 2024-03-20 14:15:00").arg(id)));
}

INSTANTIATE_TEST_SUITE_P(Types, DispatchTest,
                         ::testing::Values(DispatchCase{1, true, Kind::Kitchen, false, ""},
                                           DispatchCase{2, true, Kind::Customer, false, ""},
                                           DispatchCase{3, true, Kind::Kitchen, true,
                                                        "میز ۴ عوض شد"},
                                           DispatchCase{4, false, Kind::Kitchen, false, ""},
                                           DispatchCase{200, false, Kind::Kitchen, false, ""}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return "Type" + std::to_string(info.param.type);
                         });

TEST_F(HourlyBackupTest, OneActionPerStepInTheirOrder) {
    connect();
    const int first = enqueue(1, 2);
    const int second = enqueue(2, 1);
    form().CheckTimeTimer();
    // The second request waits although it is ready: outside backlog draining, a step handles one.
    // The third step below finds the queue empty and prints nothing.
    EXPECT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(first).startsWith(QStringLiteral("done")));
    EXPECT_EQ(mark(second), QStringLiteral("pending"));
    form().CheckTimeTimer();
    ASSERT_EQ(print_.Calls.size(), 2u);
    EXPECT_EQ(print_.Calls[1].FactorID, 2);
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 2u);
}

TEST_F(HourlyBackupTest, RowsWithoutAPositiveIdOrReadableValuesAreSkippedAndLoggedOnce) {
    connect();
    // Row 0 has no usable id, row 11 has text where a number belongs, and row 12 holds 4294967296,
    // which is 2 to the 32nd and would become order 0 if cut to 32 bits. Row 17 is sound and must
    // get past all three.
    ASSERT_TRUE(db_->runSql(QStringLiteral(
        "INSERT INTO [RemoteAction] ([RMA_ID], [RMA_FCT_ID], [RMA_ActionType]) VALUES "
        "(0, 1, 1), (11, 1, 'kitchen'), (12, 4294967296, 1), (17, 2, 1)")));
    // The bad rows stay pending and are there in each of the 45 steps, so the single log line for
    // each shows that repeats are held back, and the single print that row 17 is not taken twice.
    for (int i = 0; i < 45; ++i)
        form().CheckTimeTimer();
    ASSERT_EQ(print_.Calls.size(), 1u);
    EXPECT_EQ(print_.Calls.front().FactorID, 2);
    EXPECT_TRUE(mark(17).startsWith(QStringLiteral("done")));
    for (int id : {0, 11, 12})
        EXPECT_EQ(mark(id), QStringLiteral("pending"));
    EXPECT_EQ(lines_.filter(QStringLiteral("remote action with id 0 skipped")).size(), 1);
    EXPECT_EQ(lines_
                  .filter(QStringLiteral("remote action 11 skipped: RMA_ActionType holds "
                                         "\"kitchen\""))
                  .size(),
              1);
    EXPECT_EQ(lines_
                  .filter(QStringLiteral("remote action 12 skipped: RMA_FCT_ID holds "
                                         "\"4294967296\""))
                  .size(),
              1);
}

TEST_F(HourlyBackupTest, ATypePastEightBitsPrintsNothingAndIsMarkedDone) {
    connect();
    // Logged as the device stored it, not as the 8 bits the dispatch reads.
    for (const qint64 type : {qint64(257), qint64(99999999999), qint64(-1)}) {
        SCOPED_TRACE(type);
        const int id = enqueue(1, 1);
        // Written by an update because enqueue takes an int, and 99999999999 doesn't fit one. The
        // value 257 is the telling one: its low eight bits are 1, which would print kitchen
        // tickets.
        ASSERT_TRUE(db_->runSql(
            QStringLiteral("UPDATE [RemoteAction] SET [RMA_ActionType] = ? WHERE [RMA_ID] = ?"),
            {type, id}));
        lines_.clear();
        form().CheckTimeTimer();
        EXPECT_TRUE(print_.Calls.empty());
        EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
        EXPECT_EQ(lines_
                      .filter(QStringLiteral("remote action %1: type %2 (no print operation) "
                                             "for order 1")
                                  .arg(id)
                                  .arg(type))
                      .size(),
                  1)
            << lines_.join(u'\n').toStdString();
        EXPECT_EQ(lines_
                      .filter(QStringLiteral("remote action %1: no print operation for type "
                                             "%2; nothing printed")
                                  .arg(id)
                                  .arg(type))
                      .size(),
                  1)
            << lines_.join(u'\n').toStdString();
    }
}

TEST_F(HourlyBackupTest, AnOrderIdOfMinusFiveIsDispatchedAsItCameAndLogged) {
    connect();
    const int id = enqueue(-5, 1);
    form().CheckTimeTimer();
    ASSERT_EQ(print_.Calls.size(), 1u);
    // The sign of the order id is not checked, unlike that of the request's own id, where a row
    // with 0 is skipped.
    EXPECT_EQ(print_.Calls.front().FactorID, -5);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(logged(QStringLiteral("type 1 (kitchen tickets) for order -5")));
}

TEST_F(HourlyBackupTest, APrintErrorIsReportedMarkedDoneAndPollingGoesOn) {
    connect();
    const int failing = enqueue(2, 1);
    const int next = enqueue(3, 2);
    // Only order 2 fails, so the second step shows that one error doesn't stop the requests after
    // it.
    print_.OnCall = [](const RecordingPrintOperations::Call& call) {
        if (call.FactorID == 2)
            throw std::runtime_error("printer on fire");
    };

    form().CheckTimeTimer();
    EXPECT_FALSE(form().Busy());
    ASSERT_EQ(operator_.Balloons.size(), 1u);
    EXPECT_EQ(operator_.Balloons.front().Kind, BalloonKind::Error);
    EXPECT_EQ(operator_.Balloons.front().Text,
              QStringLiteral("اجرای دستور چاپ فاکتور شماره 2 با خطا متوقف شد"));
    // The busy sign is off before the balloon shows.
    EXPECT_EQ(operator_.Calls.mid(0, 3),
              (QStringList{QStringLiteral("StartBusyIndicator"),
                           QStringLiteral("StopBusyIndicator"), QStringLiteral("ShowBalloonMsg")}));
    // The error path and the end of the step must not both turn the sign off: one start, one stop.
    EXPECT_EQ(operator_.BusyStops, 1);
    EXPECT_TRUE(logged(QStringLiteral("printing order 2 failed: printer on fire")));
    // A failed print is closed as well. Kept pending, it would be tried again in each step, and
    // the operator would get a balloon every time.
    EXPECT_TRUE(mark(failing).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(form().CheckTime.isActive());

    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 2u);
    EXPECT_TRUE(mark(next).startsWith(QStringLiteral("done")));
    EXPECT_EQ(operator_.Balloons.size(), 1u);
}

TEST_F(HourlyBackupTest, AFailedMarkIsRetriedAloneAndNeverPrintsAgain) {
    connect();
    const int id = enqueue(1, 1);
    const int next = enqueue(2, 2);
    // Makes the mark fail while reading and claiming still work, so the request has been printed
    // but the table goes on saying it is pending.
    ASSERT_TRUE(db_->runSql(
        QStringLiteral("CREATE TRIGGER forced_fault BEFORE UPDATE OF RMA_IsDone ON RemoteAction "
                       "BEGIN SELECT RAISE(ABORT, 'forced fault'); END")));
    form().CheckTimeTimer();
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_EQ(mark(id), QStringLiteral("pending"));
    EXPECT_TRUE(operator_.Balloons.empty());

    // A write lock or a full disk lasting a few steps: no second copy, no next action.
    for (int i = 0; i < 3; ++i)
        form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    EXPECT_EQ(mark(next), QStringLiteral("pending"));
    // One line for the step that printed and one for each of the three retries.
    EXPECT_EQ(
        lines_.filter(QStringLiteral("remote action %1: marking it done failed").arg(id)).size(),
        4);

    ASSERT_TRUE(db_->runSql(QStringLiteral("DROP TRIGGER forced_fault")));
    // With the fault gone, a single step first settles the outstanding mark and then takes the
    // next request, so both are done after one call.
    form().CheckTimeTimer();
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    ASSERT_EQ(print_.Calls.size(), 2u);
    EXPECT_EQ(print_.Calls[1].FactorID, 2);
    EXPECT_TRUE(mark(next).startsWith(QStringLiteral("done")));
}

TEST_F(HourlyBackupTest, AnActionThisAgentPrintedIsOnlyMarkedWhenItComesAgain) {
    connect();
    const int id = enqueue(1, 1);
    form().CheckTimeTimer();
    // Makes the printed request look untouched: not done, and with a claim time of 0, long run
    // out, so the queue hands it out again. The form has to know from its own memory that this id
    // was printed.
    ASSERT_TRUE(db_->runSql(
        QStringLiteral("UPDATE [RemoteAction] SET [RMA_IsDone] = 0, [RMA_ClaimTime] = 0 "
                       "WHERE [RMA_ID] = ?"),
        {id}));
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(logged(QStringLiteral("already printed by this agent")));
}

TEST_F(HourlyBackupTest, AnActionWhoseEarlierClaimRanOutPrintsWithTheRepeatMark) {
    connect();
    const int fresh = enqueue(1, 1);
    const int again = enqueue(2, 2);
    // Another agent took the second one 10 minutes ago and stopped.
    ASSERT_TRUE(db_->runSql(
        QStringLiteral("UPDATE [RemoteAction] SET [RMA_ClaimHolder] = 'till pid 9 /data/', "
                       "[RMA_ClaimCount] = 1, [RMA_ClaimTime] = (julianday('now') - "
                       "2440587.5) * 86400.0 - 600 WHERE [RMA_ID] = ?"),
        {again}));
    std::vector<bool> repeats;
    print_.OnCall = [this, &repeats](const RecordingPrintOperations::Call&) {
        // Read inside the call because the flag holds for one print only: it is already false
        // again once the step is over.
        repeats.push_back(print_.Repeat);
    };
    form().CheckTimeTimer();
    form().CheckTimeTimer();
    EXPECT_EQ(repeats, (std::vector<bool>{false, true}));
    EXPECT_FALSE(print_.Repeat);
    EXPECT_TRUE(mark(fresh).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(mark(again).startsWith(QStringLiteral("done")));
    EXPECT_EQ(lines_
                  .filter(QStringLiteral("remote action %1 is handed out again: the claim of "
                                         "\"till pid 9 /data/\" on it ran out")
                              .arg(again))
                  .size(),
              1);
}

// Holding many requests costs a step no more than holding a few: a held request's claim is
// renewed once a third of its lease has gone, a few a step, the longest unrenewed first, and
// every one whose lease is two thirds gone.
TEST_F(HourlyBackupTest, HeldRequestsRenewTheirClaimsAFewAStepWhenDue) {
    connect();
    const QString hot = QStringLiteral("Kitchen-Hot");
    // The probe reports a fault each time, so no printer recovers during the test and the held
    // requests stay held.
    print::PrinterWaits waits(operator_, log_, QPoint(), [](const QString&) {
        return print::PrinterState{
            print::PrinterState::Level::Fault, QStringLiteral("paper end"), {}};
    });
    std::vector<std::int32_t> renewed;
    // With a lease of 120 s, a renewal falls due after 40 s and becomes pressing after 80 s; the
    // clock steps below are chosen around these two.
    form().setClaimLease(120);
    // Stands for the renewal in the database: it notes the id and reports the claim as still ours,
    // so the form keeps the request.
    form().setPrinterWaits(&waits, 3600, [&renewed](std::int32_t id, bool* ours) {
        renewed.push_back(id);
        *ours = true;
        return true;
    });
    // Reports the printer as failed from within the print, which makes the form hold the request
    // instead of marking it done.
    print_.OnCall = [&](const RecordingPrintOperations::Call&) {
        waits.holdBack(hot, 1);
        waits.printFailed(hot, QStringLiteral("paper end"), true);
    };
    constexpr int kHeld = 20;
    for (int i = 0; i < kHeld; ++i)
        enqueue(1, 1);
    for (int i = 0; i < kHeld; ++i)
        form().CheckTimeTimer();
    ASSERT_EQ(form().HeldRequests().size(), kHeld);
    // Claimed just now: nothing to renew, however many steps.
    form().CheckTimeTimer();
    EXPECT_TRUE(renewed.empty());

    // 41 s is past a third of the lease but short of two thirds. All 20 claims are due, and the
    // limit for one step decides how many are renewed.
    clock_.advanceSecs(41);
    form().CheckTimeTimer();
    EXPECT_EQ(renewed.size(), std::size_t(TFrm_HourlyBackup::MaxRenewalsPerStep));
    // Two thirds of the lease gone: every claim not renewed since is renewed now.
    clock_.advanceSecs(40);
    form().CheckTimeTimer();
    EXPECT_EQ(renewed.size(), std::size_t(kHeld));
    std::sort(renewed.begin(), renewed.end());
    // After sorting, unique finds no neighbours to drop: the 20 renewals went to 20 different
    // requests, none of them renewed twice.
    EXPECT_EQ(std::unique(renewed.begin(), renewed.end()), renewed.end());
    EXPECT_EQ(form().HeldRequests().size(), kHeld);
}

TEST_F(HourlyBackupTest, ADrainedBacklogGoesWithoutPausesThenBackToTheCadence) {
    form().setBacklogDrain(true);
    int beats = 0;
    form().setPollingHeartbeat([&beats] { ++beats; });
    connect();
    std::vector<int> ids;
    for (int order = 1; order <= 4; ++order)
        ids.push_back(enqueue(order, 1));
    // The first step is called by hand; it posts the next one, and so on, without waiting for the
    // timer.
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    // Each step posts the next; the event loop runs them.
    for (int i = 0; i < 20 && print_.Calls.size() < 4; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(print_.Calls.size(), 4u);
    for (int id : ids)
        EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(sleeps_.empty());
    // One busy sign for the whole backlog, off once the queue is empty.
    EXPECT_EQ(operator_.Calls.filter(QStringLiteral("StartBusyIndicator")).size(), 1);
    EXPECT_FALSE(form().Busy());
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_EQ(form().CheckTime.interval(), 3000);
    // Four steps that print and one that finds nothing left, which also ends the busy sign.
    EXPECT_EQ(beats, 5);
}

// Runs what is posted to the event loop, a few rounds.
void turnEventLoop() {
    // Several rounds, because a step that runs may post another. They pass far faster than the 3 s
    // timers, so what happens here was posted and not ticked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST_F(HourlyBackupTest, TheFirstAttemptAndTheFirstStepComeAtOnceThenTheTimersKeepTheirPeriods) {
    int beats = 0;
    form().setPollingHeartbeat([&beats] { ++beats; });
    int connectedHooks = 0;
    form().setConnected([&connectedHooks] { ++connectedHooks; });
    services_.ConnectResults = {false, true};
    const int id = enqueue(1, 1);
    turnEventLoop();
    // The failed attempt came at once; the next one waits for the timer's tick.
    EXPECT_EQ(services_.Calls.filter(QStringLiteral("ConnectDatabase")).size(), 1);
    EXPECT_FALSE(form().DataBaseConnected);
    // Takes the place of the timer's tick, since a failed attempt doesn't post another one.
    form().WaitForDataBaseTimeTimer();
    ASSERT_TRUE(form().DataBaseConnected);
    EXPECT_EQ(connectedHooks, 1);
    EXPECT_TRUE(print_.Calls.empty()) << "the step follows the connection step, not inside it";
    turnEventLoop();
    EXPECT_EQ(beats, 1);
    ASSERT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_EQ(form().CheckTime.interval(), 3000);
    EXPECT_EQ(form().WaitForDataBaseTime.interval(), 3000);

    // A lost connection: the first attempt to reconnect comes at once, and so does the step
    // after it.
    const int id2 = enqueue(2, 1);
    db_->dm().ADOConnection.close();
    // This step finds the connection closed, prints nothing and posts an attempt to reconnect. The
    // attempt runs in the event loop below and posts the polling step that prints.
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    services_.OnConnect = [this] { return db_->dm().ADOConnection.open(db_->spec()); };
    turnEventLoop();
    EXPECT_EQ(connectedHooks, 2);
    ASSERT_EQ(print_.Calls.size(), 2u);
    EXPECT_TRUE(mark(id2).startsWith(QStringLiteral("done")));
}

TEST_F(HourlyBackupTest, ABurstOfWakeUpsMakesOneStepAndOneDuringAStepWaitsForItsEnd) {
    int beats = 0;
    form().setPollingHeartbeat([&beats] { ++beats; });
    connect();
    // Lets the step posted by the connection run first, so that the beats counted from here on
    // belong to the wake-ups.
    turnEventLoop();
    ASSERT_EQ(beats, 1);

    const int first = enqueue(1, 1);
    const int second = enqueue(2, 1);
    // Ten calls before the loop turns may leave only one step posted; the count is still 2 inside
    // the first print.
    for (int i = 0; i < 10; ++i)
        form().WakeUp();
    // A request queued while the first prints: its notice comes inside the print's event loop.
    int steps = 0;
    print_.OnCall = [&](const RecordingPrintOperations::Call&) {
        // Only the first print sends a wake-up. The step that follows it prints the second request
        // and must not ask for more.
        if (++steps > 1)
            return;
        form().WakeUp();
        turnEventLoop();
        EXPECT_EQ(beats, 2) << "a step inside a step";
    };
    turnEventLoop();
    // The step after connecting, the one for the burst, and the one asked for during the print,
    // which ran after that print's step had ended.
    EXPECT_EQ(beats, 3);
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(mark(first).startsWith(QStringLiteral("done")));
    EXPECT_TRUE(mark(second).startsWith(QStringLiteral("done")));
    // Each printed action left the cadence in place: the pause, then a full period.
    EXPECT_EQ(sleeps_, (std::vector<int>{1000, 1000}));
    EXPECT_TRUE(form().CheckTime.isActive());

    // Nothing wakes a closed form.
    print_.OnCall = {};
    // After this, a wake-up with a request waiting must change nothing: the beats stay at 3.
    form().FormClose();
    enqueue(3, 1);
    form().WakeUp();
    turnEventLoop();
    EXPECT_EQ(beats, 3);
}

TEST_F(HourlyBackupTest, AFailingSelectIsNothingPending) {
    connect();
    // The test query still works, as it doesn't read Factor, so this is a fault of the queue and
    // not of the connection. Polling goes on and the connection timer stays off.
    ASSERT_TRUE(db_->runSql(QStringLiteral("ALTER TABLE Factor RENAME TO FactorAway")));
    enqueue(1, 1);
    form().CheckTimeTimer();
    form().CheckTimeTimer();
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_TRUE(form().CheckTime.isActive());
    EXPECT_FALSE(form().WaitForDataBaseTime.isActive());
    EXPECT_EQ(lines_.filter(QStringLiteral("RMA_Select failed")).size(), 1);

    // Mended, the next step claims the request and says the queue is back.
    ASSERT_TRUE(db_->runSql(QStringLiteral("ALTER TABLE FactorAway RENAME TO Factor")));
    // The clock has stood still since the first failure, so these 6 s are the whole length of the
    // fault and must appear in the message.
    clock_.advanceSecs(6);
    form().CheckTimeTimer();
    EXPECT_EQ(print_.Calls.size(), 1u);
    EXPECT_EQ(lines_.filter(QStringLiteral("RMA_Select answers again (after 6 s)")).size(), 1)
        << lines_.join(u'\n').toStdString();
}

TEST_F(HourlyBackupTest, TheMarkCarriesTheTimeOfTheMomentOnA24HourClock) {
    connect();
    // Type 4 prints nothing, which leaves the mark alone to look at. The clock is moved after the
    // request is stored, so the stamp has to come from the step and not from an earlier moment.
    const int id = enqueue(1, 4);
    clock_.set(QDateTime(QDate(2024, 3, 21), QTime(0, 30, 0)));
    form().CheckTimeTimer();
    EXPECT_EQ(mark(id), QStringLiteral("done 2024-03-21 00:30:00"));
}

} // namespace

TEST_F(HourlyBackupTest, RequestsWaitUnclaimedWhileTheDatabaseHasNoSettingsToPrintWith) {
    connect();
    const int id = enqueue(1, 2);
    services_.SettingsReady = false;
    form().CheckTimeTimer();
    form().CheckTimeTimer();
    EXPECT_TRUE(print_.Calls.empty());
    EXPECT_EQ(mark(id), QStringLiteral("pending"));
    // The claim has to stay empty as well. Claiming first and checking the settings afterwards
    // would start a lease on a request this agent can't print yet.
    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT [RMA_ClaimHolder] FROM [RemoteAction] WHERE [RMA_ID] = %1")
                   .arg(id))
            .isNull());
    EXPECT_EQ(lines_.filter(QStringLiteral("no settings yet")).size(), 1);

    // The request was never claimed, so there is no lease to wait out and the very next step
    // prints it.
    services_.SettingsReady = true;
    form().CheckTimeTimer();
    ASSERT_EQ(print_.Calls.size(), 1u);
    EXPECT_TRUE(mark(id).startsWith(QStringLiteral("done")));
    EXPECT_EQ(lines_.filter(QStringLiteral("the database is set up")).size(), 1);
}
