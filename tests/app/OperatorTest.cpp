/*
 * Checks the two operators: the headless one writes each text to the log and answers at once, the
 * Qt one shows dialogs, balloons and a tray icon and logs the texts too. The choice between them,
 * the fixed texts and the recording fake are covered as well. Tests that need a log share a
 * fixture whose clock stands still, so whole lines can be compared, timestamp included. Those that
 * open a dialog queue the click before ShowMsg, because it blocks until there is an answer.
 */
#include "app/AnimatedTrayIcon.h"
#include "app/HeadlessOperator.h"
#include "app/MakeOperator.h"
#include "app/OperatorArt.h"
#include "app/OperatorTexts.h"
#include "app/QtOperator.h"
#include "app/TBalloon.h"
#include "app/Tfrm_MsgDlg.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "support/RecordingOperator.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

const QString kGiveUp = QStringLiteral("سیستم قادر به انجام عملیات های ارسالی از دستگاه مهماندار "
                                       "نمی باشد\rآیا مایل هستید مجددا تلاش نمایید؟");

class LoggedTest : public ::testing::Test {
protected:
    // The order of the members matters: log is built from clock and writes into lines, so both
    // must exist before it and be destroyed after it.
    FixedClock clock{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    QStringList lines;
    Log log{clock, [this](const QString& line) { lines << line; }};
};

using HeadlessOperatorTest = LoggedTest;

// Yes/No gives Yes here, whereas Escape in the dialog gives No. A button set that is not known,
// such as 9, gives None, and the call still logs its line.
TEST_F(HeadlessOperatorTest, AnswersAtOnceWithTheSafeDefault) {
    HeadlessOperator op(log);
    const struct {
        std::uint8_t buttons;
        int answer;
        const char* logged;
    } cases[] = {{MsgButtons::Ok, MsgAnswer::Ok, "-> OK"},
                 // The give-up prompt: Yes keeps the agent trying.
                 {MsgButtons::YesNo, MsgAnswer::Yes, "-> Yes"},
                 {MsgButtons::YesNoCancel, MsgAnswer::Cancel, "-> Cancel"},
                 {9, MsgAnswer::None, "-> none"}};
    for (const auto& c : cases) {
        // Emptied for each case, so the size check below counts just the line of this call.
        lines.clear();
        EXPECT_EQ(op.ShowMsg(kGiveUp, MsgKind::Warning, c.buttons, MsgLayout::RightToLeft),
                  c.answer);
        // Fatal, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(QLatin1String(c.logged))) << lines[0].toStdString();
    }
}

// Each text is trimmed and a line break inside it becomes " / ", which keeps one message on one
// log line. The busy indicator's start is logged as a tray message with its hint, its stop as a
// plain line.
TEST_F(HeadlessOperatorTest, WritesEveryTextOnOneTimestampedLine) {
    HeadlessOperator op(log);
    op.ShowMsg(QStringLiteral("  چاپگر پیدا نشد \r"), MsgKind::Error, MsgButtons::Ok, 2);
    op.ShowMsg(kGiveUp, MsgKind::Warning, MsgButtons::YesNo, 1);
    // An unknown kind has no caption, so its number is logged instead: "kind 7".
    op.ShowMsg(QStringLiteral("x"), 7, MsgButtons::Ok, 2);
    // The logged point is the given one moved by 8 and 30, so 100,500 becomes 108,530.
    op.ShowBalloonMsg(100, 500, QStringLiteral("خطا در چاپ"), BalloonKind::Error);
    // Unlike dialog and tray messages, a balloon of unknown kind is logged as a warning, not by
    // its number.
    op.ShowBalloonMsg(800, 500, QStringLiteral("b"), 9);
    op.ShowTrayMsg(QStringLiteral("سفارش به آشپزخانه ارسال شد"), TrayKind::Message);
    op.ShowTrayMsg(QStringLiteral("t"), 5);
    op.StartBusyIndicator();
    op.StopBusyIndicator();
    op.ShowDebugMsg(QStringLiteral("Destroy Timers!"));

    const QStringList expected = {
        QStringLiteral("2024-03-20 14:15:00.000 message [خطا]: چاپگر پیدا نشد -> OK"),
        QStringLiteral("2024-03-20 14:15:00.000 message [هشدار]: سیستم قادر به انجام عملیات های "
                       "ارسالی از دستگاه مهماندار نمی باشد / آیا مایل هستید مجددا تلاش نمایید؟ "
                       "-> Yes"),
        QStringLiteral("2024-03-20 14:15:00.000 message [kind 7]: x -> OK"),
        QStringLiteral("2024-03-20 14:15:00.000 balloon [error] at 108,530: خطا در چاپ"),
        QStringLiteral("2024-03-20 14:15:00.000 balloon [warning] at 808,530: b"),
        QStringLiteral("2024-03-20 14:15:00.000 tray [پیام]: سفارش به آشپزخانه ارسال شد"),
        QStringLiteral("2024-03-20 14:15:00.000 tray [kind 5]: t"),
        QStringLiteral("2024-03-20 14:15:00.000 tray [پيام]: در حال انجام عملیات ارسالی از "
                       "دستگاه مهماندار"),
        QStringLiteral("2024-03-20 14:15:00.000 busy indicator off"),
        QStringLiteral("2024-03-20 14:15:00.000 debug: Destroy Timers!"),
    };
    EXPECT_EQ(lines, expected);
}

TEST(OperatorTexts, TitlesByKind) {
    // Tray kinds are numbered differently from dialog kinds: 0 is the message and 2 the warning
    // here, while MsgCaption(2) is the message. The two must not be interchanged.
    EXPECT_EQ(TrayMsgTitle(0), QStringLiteral("پیام"));
    EXPECT_EQ(TrayMsgTitle(1), QStringLiteral("خطا"));
    EXPECT_EQ(TrayMsgTitle(2), QStringLiteral("هشدار"));
    EXPECT_TRUE(TrayMsgTitle(5).isEmpty());
    // The dialog's and the busy hint's "message" is spelt with the Arabic yeh.
    EXPECT_EQ(MsgCaption(2), QString::fromUtf8("\xD9\xBE\xD9\x8A\xD8\xA7\xD9\x85"));
    EXPECT_EQ(BusyHintTitle(), MsgCaption(2));
    // The two words look alike on screen but differ in one character, so comparing or searching
    // for one with the other fails.
    EXPECT_NE(TrayMsgTitle(0), MsgCaption(2));
    EXPECT_TRUE(MsgCaption(4).isEmpty());
    // Two blanks after the dash.
    EXPECT_TRUE(TrayIconHint().contains(QStringLiteral("-  نرم")));
}

TEST_F(LoggedTest, HeadlessWhenAskedOrWithoutAScreen) {
    // Read from the running platform, so the test holds both with a real screen and on the
    // offscreen platform.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    EXPECT_EQ(ScreenAvailable(), !offscreen);
    const std::unique_ptr<Operator> chosen = MakeOperator(false, log);
    if (offscreen)
        EXPECT_NE(dynamic_cast<HeadlessOperator*>(chosen.get()), nullptr);
    else
        EXPECT_NE(dynamic_cast<QtOperator*>(chosen.get()), nullptr);
    // Asking for headless wins even where a screen is available.
    EXPECT_NE(dynamic_cast<HeadlessOperator*>(MakeOperator(true, log).get()), nullptr);
}

TEST(RecordingOperator, RecordsCallsAndAnswersFromTheQueueThenByDefault) {
    fake::RecordingOperator op;
    // One queued answer for two calls: the first takes No, the second finds the queue empty and
    // gets the default for Yes/No, which is Yes as in the headless operator.
    op.Answers = {MsgAnswer::No};
    EXPECT_EQ(op.ShowMsg(kGiveUp, 0, MsgButtons::YesNo, 1), MsgAnswer::No);
    EXPECT_EQ(op.ShowMsg(kGiveUp, 0, MsgButtons::YesNo, 1), MsgAnswer::Yes);
    op.StartBusyIndicator();
    EXPECT_TRUE(op.Busy);
    op.ShowBalloonMsg(1, 2, QStringLiteral("b"), 1);
    op.ShowTrayMsg(QStringLiteral("t"), 0);
    op.StopBusyIndicator();
    op.ShowDebugMsg(QStringLiteral("d"));
    EXPECT_FALSE(op.Busy);
    EXPECT_EQ(op.Calls, QStringList({"ShowMsg", "ShowMsg", "StartBusyIndicator", "ShowBalloonMsg",
                                     "ShowTrayMsg", "StopBusyIndicator", "ShowDebugMsg"}));
    ASSERT_EQ(op.Msgs.size(), 2u);
    EXPECT_EQ(op.Msgs[0].Text, kGiveUp);
    EXPECT_EQ(op.Msgs[0].Buttons, MsgButtons::YesNo);
    EXPECT_EQ(op.Msgs[0].Layout, 1);
    ASSERT_EQ(op.Balloons.size(), 1u);
    EXPECT_EQ(op.Balloons[0].X, 1);
    EXPECT_EQ(op.Balloons[0].Kind, 1);
    ASSERT_EQ(op.TrayMsgs.size(), 1u);
    EXPECT_EQ(op.DebugMsgs, QStringList{"d"});
    EXPECT_EQ(op.BusyStarts, 1);
    EXPECT_EQ(op.BusyStops, 1);

    int inside = 0;
    // With OnShowMsg set, the answer is computed from the recorded message, so a test can also act
    // while the message is "open".
    op.OnShowMsg = [&](const fake::RecordingOperator::Msg& m) {
        ++inside;
        return m.Kind == MsgKind::Error ? MsgAnswer::Ok : MsgAnswer::None;
    };
    EXPECT_EQ(op.ShowMsg(QStringLiteral("x"), MsgKind::Error, 0, 2), MsgAnswer::Ok);
    EXPECT_EQ(inside, 1);

    bool closed = false;
    // No handler is there until one is set, and TriggerClose() then runs it within the call.
    EXPECT_FALSE(op.HasCloseHandler());
    op.SetCloseHandler([&] { closed = true; });
    op.TriggerClose();
    EXPECT_TRUE(closed);
}

using QtOperatorTest = LoggedTest;

TEST_F(QtOperatorTest, ShowMsgReturnsTheButtonPressed) {
    QtOperator op(log);
    Tfrm_MsgDlg& dlg = op.frm_MsgDlg();
    QTimer::singleShot(0, &dlg, [&] { dlg.BitBtn_Yes->click(); });
    EXPECT_EQ(op.ShowMsg(kGiveUp, MsgKind::Warning, MsgButtons::YesNo, 1), MsgAnswer::Yes);
    // The one dialog keeps its last use.
    EXPECT_EQ(dlg.windowTitle(), MsgCaption(MsgKind::Warning));
    // The prompt holds one CR, hence two lines. They can still be read because the dialog object
    // outlives the call.
    EXPECT_EQ(dlg.TextLineCount(), 2);
}

TEST_F(QtOperatorTest, EveryTextTheOperatorSeesIsAlsoLogged) {
    QtOperator op(log);
    Tfrm_MsgDlg& dlg = op.frm_MsgDlg();
    QTimer::singleShot(0, &dlg, [&] { dlg.BitBtn_No->click(); });
    op.ShowMsg(kGiveUp, MsgKind::Warning, MsgButtons::YesNo, 1);
    op.ShowBalloonMsg(100, 500, QStringLiteral("سفارش ۱۲ ارسال شد"), 1);
    op.ShowTrayMsg(QStringLiteral("چاپگر آشپزخانه در دسترس نیست"), 1);
    // Joined into one string, so the test does not depend on how many lines are written or which
    // of them holds a text.
    const QString all = lines.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("آیا مایل هستید"))) << all.toStdString();
    // The answer must be logged too, not just the question.
    EXPECT_TRUE(all.contains(MsgAnswerName(MsgAnswer::No)));
    EXPECT_TRUE(all.contains(QStringLiteral("سفارش ۱۲ ارسال شد")));
    EXPECT_TRUE(all.contains(QStringLiteral("چاپگر آشپزخانه در دسترس نیست")));
}

// The outer timer fires in the outer dialog's loop and opens a second message from there. The
// inner timer has to be queued before that second ShowMsg blocks, and then runs in the inner loop.
// The inner call returns first with Cancel; only then is No pressed on the outer dialog, and each
// call must get its own answer.
TEST_F(QtOperatorTest, AMessageWhileAnotherIsOpenGetsItsOwnDialog) {
    QtOperator op(log);
    int inner = -5;
    QTimer::singleShot(0, &op.frm_MsgDlg(), [&] {
        QTimer::singleShot(0, [&] {
            // The active modal widget is the dialog opened last, here the inner one.
            auto* innerDlg = qobject_cast<Tfrm_MsgDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(innerDlg, nullptr);
            EXPECT_NE(innerDlg, &op.frm_MsgDlg());
            innerDlg->BitBtn_Cancel->click();
        });
        inner = op.ShowMsg(QStringLiteral("دومی"), MsgKind::Error, MsgButtons::YesNoCancel, 2);
        // The outer dialog is still there and still answers.
        EXPECT_TRUE(op.frm_MsgDlg().isVisible());
        op.frm_MsgDlg().BitBtn_No->click();
    });
    EXPECT_EQ(op.ShowMsg(kGiveUp, MsgKind::Warning, MsgButtons::YesNo, 1), MsgAnswer::No);
    EXPECT_EQ(inner, MsgAnswer::Cancel);
}

TEST_F(QtOperatorTest, BalloonMsgShowsABalloonWindow) {
    QtOperator op(log);
    op.ShowBalloonMsg(100, 500, QStringLiteral("خطا"), BalloonKind::Error);
    TBalloon* balloon = nullptr;
    // The balloon is a window of its own, so it is looked for among the application's top-level
    // widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<TBalloon*>(w); b && b->isVisible())
            balloon = b;
    ASSERT_NE(balloon, nullptr);
    // Window position plus the arrow tip inside the window gives the tip on screen: 100 + 8 and
    // 500 + 30, the same point the headless operator logs.
    EXPECT_EQ(balloon->pos() + balloon->ArrowTip(), QPoint(108, 530));
    // Deleted here so that it does not stay open for the tests that follow.
    delete balloon;
}

TEST_F(QtOperatorTest, TrayIconHintMenuAndCloseItem) {
    QtOperator op(log);
    AnimatedTrayIcon& tray = op.TrayIcon();
    EXPECT_EQ(tray.Hint(), QStringLiteral("پرینت مهماندار -  نرم افزار Kestrel"));
    EXPECT_EQ(tray.Icon()->contextMenu(), tray.PopupMenu1);
    ASSERT_EQ(tray.PopupMenu1->actions().size(), 1);
    EXPECT_EQ(tray.PopupMenu1->actions().first(), tray.N1);
    EXPECT_EQ(tray.N1->text(), QStringLiteral("بستن برنامه"));
    EXPECT_FALSE(tray.N1->icon().isNull());

    int closes = 0;
    // Triggered before a handler is set: this must do nothing, and the close is not made up for
    // later, so closes ends at 1, not 2.
    tray.N1->trigger();
    op.SetCloseHandler([&] { ++closes; });
    tray.N1->trigger();
    EXPECT_EQ(closes, 1);
}

TEST_F(QtOperatorTest, BusyIndicatorAnimatesAndReturnsToTheApplicationIcon) {
    QtOperator op(log);
    AnimatedTrayIcon& tray = op.TrayIcon();
    ASSERT_EQ(tray.ImgLst_Loading.size(), 21);
    for (const QPixmap& frame : tray.ImgLst_Loading)
        EXPECT_EQ(frame.size(), QSize(16, 16));
    // Neighbouring frames must differ, or the image checks below could not tell one from the next.
    EXPECT_NE(tray.ImgLst_Loading[0].toImage(), tray.ImgLst_Loading[1].toImage());
    EXPECT_EQ(AnimatedTrayIcon::AnimationStep, 250);

    // Icons are compared as 16 by 16 images, since QIcon has no comparison of its own.
    const QImage appIcon = art::AppIcon().pixmap(16, 16).toImage();
    EXPECT_EQ(tray.Icon()->icon().pixmap(16, 16).toImage(), appIcon);

    op.StartBusyIndicator();
    EXPECT_TRUE(tray.Animating());
    EXPECT_EQ(tray.CurrentFrame(), 0);
    EXPECT_EQ(tray.Icon()->icon().pixmap(16, 16).toImage(), tray.ImgLst_Loading[0].toImage());
    // Waiting runs the event loop that moves the animation, and ends as soon as frame 2 is seen;
    // 5000 ms is just the upper limit. No events run between this and the next check, so the frame
    // cannot move on in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.CurrentFrame() == 2; }, 5000));
    EXPECT_EQ(tray.Icon()->icon().pixmap(16, 16).toImage(), tray.ImgLst_Loading[2].toImage());

    op.StopBusyIndicator();
    EXPECT_FALSE(tray.Animating());
    // Stopping puts the application icon back, whichever frame was showing.
    EXPECT_EQ(tray.Icon()->icon().pixmap(16, 16).toImage(), appIcon);
}

TEST_F(QtOperatorTest, TrayTextsGoToTheLogWhenThereIsNoNotificationArea) {
    // Where Qt can show tray messages the fallback to the log is not taken, so there is nothing to
    // test.
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        GTEST_SKIP() << "a notification area is there";
    QtOperator op(log);
    op.ShowTrayMsg(QStringLiteral("سفارش ارسال شد"), TrayKind::Error);
    op.StartBusyIndicator();
    op.StopBusyIndicator();
    // Two lines for three calls: the stop writes nothing here, whereas the headless operator logs
    // it.
    EXPECT_EQ(lines, QStringList({
                         QStringLiteral("2024-03-20 14:15:00.000 tray [خطا]: سفارش ارسال شد"),
                         QStringLiteral("2024-03-20 14:15:00.000 tray [پيام]: در حال انجام "
                                        "عملیات ارسالی از دستگاه مهماندار"),
                     }));
}

} // namespace
} // namespace kestrel
