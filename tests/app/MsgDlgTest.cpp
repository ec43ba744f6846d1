/*
 * Drives the message dialog in two ways. Tests of answers, focus and timers go through ShowMsg,
 * whose nested loop blocks until the dialog closes, so their clicks and keys are queued beforehand
 * and run inside that loop. Tests of layout mostly call Prepare alone and read geometry, text and
 * hidden flags without showing anything. Their pixel numbers hang together: a banner 60 high, 13
 * per text line plus 5, a gap of 9 and a button panel of 34, on a form 360 wide.
 */
#include "app/OperatorTexts.h"
#include "app/Tfrm_MsgDlg.h"
#include "common/Operator.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace kestrel {
namespace {

const QString kText = QStringLiteral("چاپگر آشپزخانه پیدا نشد");

// Runs ShowMsg with its nested loop; whileOpen runs inside that loop once the dialog is up.
// A dialog that is still open afterwards is closed, so a failing test cannot hang.
int RunDialog(Tfrm_MsgDlg& dlg, std::uint8_t kind, std::uint8_t buttons, std::uint8_t layout,
              const std::function<void()>& whileOpen) {
    // Must be queued before ShowMsg blocks; the nested loop then fires it. Its captured references
    // stay valid because RunDialog cannot return while that loop runs.
    QTimer::singleShot(0, &dlg, [&] {
        // Until the window is active QApplication::focusWidget() can be null, and the key tests
        // send their keys there.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        whileOpen();
        // A fatal assertion inside whileOpen leaves only that lambda, so control still gets here
        // and the loop is ended.
        if (dlg.isVisible()) {
            ADD_FAILURE() << "dialog still open";
            dlg.done(QDialog::Rejected);
        }
    });
    return dlg.ShowMsg(kText, kind, buttons, layout);
}

struct ButtonSetCase {
    std::uint8_t buttons;
    // The answer Escape must give, which is also what Enter gives on the button focused at
    // opening.
    int onEscape;
    // Object name of the button that must hold the focus when the dialog opens.
    const char* focused;
};

class ButtonSetTest : public ::testing::TestWithParam<ButtonSetCase> {};

// The key goes to whichever widget has the focus, as a real key press would. The return value and
// MsgResult() must agree, for example both No for the Yes/No set.
TEST_P(ButtonSetTest, EscapeAnswersByTheVisiblePanel) {
    Tfrm_MsgDlg dlg;
    const int result = RunDialog(dlg, MsgKind::Warning, GetParam().buttons, 1, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, GetParam().onEscape);
    EXPECT_EQ(dlg.MsgResult(), GetParam().onEscape);
}

// Closing the window is not the same as Escape: with Yes/No, Escape answers No while the close box
// answers None.
TEST_P(ButtonSetTest, CloseBoxAnswersMinusOne) {
    Tfrm_MsgDlg dlg;
    const int result = RunDialog(dlg, MsgKind::Error, GetParam().buttons, 2, [&] { dlg.close(); });
    EXPECT_EQ(result, MsgAnswer::None);
}

TEST_P(ButtonSetTest, FocusIsOnTheSafeButtonAndEnterPressesIt) {
    Tfrm_MsgDlg dlg;
    const int result = RunDialog(dlg, MsgKind::Confirmation, GetParam().buttons, 2, [&] {
        QWidget* focus = QApplication::focusWidget();
        // Leaves the lambda before a null pointer is used; RunDialog then closes the dialog.
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QLatin1String(GetParam().focused));
        // The application-wide focus and the dialog's own focus widget must be the same, which
        // shows that the focus is inside this dialog.
        EXPECT_EQ(dlg.focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key_Return);
    });
    // The focused button is the one Escape stands for, so Enter gives the same answer.
    EXPECT_EQ(result, GetParam().onEscape);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ButtonSetTest,
    ::testing::Values(ButtonSetCase{MsgButtons::Ok, MsgAnswer::Ok, "BitBtn_Ok"},
                      ButtonSetCase{MsgButtons::YesNo, MsgAnswer::No, "BitBtn_No"},
                      ButtonSetCase{MsgButtons::YesNoCancel, MsgAnswer::Cancel, "BitBtn_Cancel"}));

// One dialog serves all six cases, so each run must also replace the panel left by the run before.
// The three-button panel has its own Yes and No buttons, which give the same answers as those of
// the two-button panel.
TEST(MsgDlg, EveryButtonAnswersItsValue) {
    Tfrm_MsgDlg dlg;
    const struct {
        std::uint8_t buttons;
        QPushButton* button;
        int answer;
    } cases[] = {
        {MsgButtons::Ok, dlg.BitBtn_Ok, MsgAnswer::Ok},
        {MsgButtons::YesNo, dlg.BitBtn_Yes, MsgAnswer::Yes},
        {MsgButtons::YesNo, dlg.BitBtn_No, MsgAnswer::No},
        {MsgButtons::YesNoCancel, dlg.BitBtn_Yes2, MsgAnswer::Yes},
        {MsgButtons::YesNoCancel, dlg.BitBtn_No2, MsgAnswer::No},
        {MsgButtons::YesNoCancel, dlg.BitBtn_Cancel, MsgAnswer::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        const int result = RunDialog(dlg, MsgKind::Information, c.buttons, 2, [&] {
            // isVisible() also requires the parents to be shown, so a button on a hidden panel
            // fails here.
            ASSERT_TRUE(c.button->isVisible());
            QTest::mouseClick(c.button, Qt::LeftButton);
        });
        EXPECT_EQ(result, c.answer);
    }
}

// 7 matches none of the three button sets, so no panel is shown and the close action has no button
// to stand for. The action is triggered directly; the next test ties it to the Escape key.
TEST(MsgDlg, WithoutButtonsEscapeLeavesNoAnswer) {
    Tfrm_MsgDlg dlg;
    const int result = RunDialog(dlg, MsgKind::Warning, 7, 1, [&] {
        EXPECT_TRUE(dlg.Pnl_Ok_Btn->isHidden());
        EXPECT_TRUE(dlg.Pnl_YesNo_Btn->isHidden());
        EXPECT_TRUE(dlg.Pnl_YesNoCancel_Btn->isHidden());
        dlg.a_close->trigger();
    });
    EXPECT_EQ(result, MsgAnswer::None);
}

TEST(MsgDlg, EscapeIsTheCloseActionsShortcut) {
    Tfrm_MsgDlg dlg;
    EXPECT_EQ(dlg.a_close->shortcut(), QKeySequence(Qt::Key_Escape));
    // A shortcut fires only if its action has been added to a widget, so the key sequence alone
    // would not be enough.
    EXPECT_TRUE(dlg.actions().contains(dlg.a_close));
}

// The same dialog is used twice. If the Yes of the first run were kept, closing the second would
// be taken for consent.
TEST(MsgDlg, AnAnswerIsResetWhenTheDialogShowsAgain) {
    Tfrm_MsgDlg dlg;
    EXPECT_EQ(RunDialog(dlg, 0, MsgButtons::YesNo, 1, [&] { dlg.BitBtn_Yes->click(); }),
              MsgAnswer::Yes);
    EXPECT_EQ(RunDialog(dlg, 0, MsgButtons::YesNo, 1, [&] { dlg.close(); }), MsgAnswer::None);
}

TEST(MsgDlg, TimersKeepFiringWhileTheDialogIsOpen) {
    Tfrm_MsgDlg dlg;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // The third tick presses Ok and so ends ShowMsg. RunDialog is not used here, so the test gets
    // its answer only if the nested loop delivers timer events.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            dlg.BitBtn_Ok->click();
    });
    timer.start();
    EXPECT_EQ(dlg.ShowMsg(kText, MsgKind::Error, MsgButtons::Ok, 2), MsgAnswer::Ok);
    EXPECT_EQ(ticks, 3);
}

struct HeightCase {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    QString text;
    int lines;
};

class TextHeightTest : public ::testing::TestWithParam<HeightCase> {};

// For three lines the box is 13 * 3 + 5 = 44 high and ends at 104, the button panel starts at 113
// and the form is 147 high. With empty text the box is still 5 high. The same dialog is prepared
// for each button set in turn, so the sizes must not depend on the set.
TEST_P(TextHeightTest, BoxIsThirteenPerLinePlusFiveAndThePanelNineBelow) {
    Tfrm_MsgDlg dlg;
    for (std::uint8_t buttons : {MsgButtons::Ok, MsgButtons::YesNo, MsgButtons::YesNoCancel}) {
        dlg.Prepare(GetParam().text, MsgKind::Warning, buttons, 1);
        const int height = 13 * GetParam().lines + 5;
        EXPECT_EQ(dlg.TextLineCount(), GetParam().lines);
        EXPECT_EQ(dlg.Lbl_Text->height(), height);
        EXPECT_EQ(dlg.Lbl_Text->y(), 60);
        EXPECT_EQ(dlg.Pnl_SingleMsg->height(), 60 + height);
        QWidget* const panels[] = {dlg.Pnl_Ok_Btn, dlg.Pnl_YesNo_Btn, dlg.Pnl_YesNoCancel_Btn};
        // The array follows the order of the button-set values, so the value itself picks the
        // panel.
        QWidget* panel = panels[buttons];
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(panel->y(), 60 + height + 9);
        // The form fits its contents: 360 wide, down to the bottom of the button panel.
        EXPECT_EQ(dlg.size(), QSize(360, 60 + height + 9 + 34));
    }
}

// A lone CR, a lone LF and a CRLF pair each end one line: "crlf" has three breaks and so 4 lines,
// where counting CR and LF apart would give 6. Blanks and breaks around the text are trimmed and
// add no lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextHeightTest,
    ::testing::Values(HeightCase{"one", QStringLiteral("سلام"), 1},
                      HeightCase{"three", QStringLiteral("یک\rدو\rسه"), 3},
                      HeightCase{"crlf", QStringLiteral("one\r\ntwo\nthree\r\nfour"), 4},
                      HeightCase{"trimmed", QStringLiteral("\r\n \t سلام  \r\n"), 1},
                      HeightCase{
                          "giveUp",
                          QStringLiteral("سیستم قادر به انجام عملیات های ارسالی از دستگاه "
                                         "مهماندار نمی باشد\rآیا مایل هستید مجددا تلاش نمایید؟"),
                          2},
                      HeightCase{"empty", QString(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgDlg, AWrappedLineCountsAsSeveral) {
    Tfrm_MsgDlg dlg;
    const QString word = QStringLiteral("مهماندار ");
    const QFontMetrics fm(dlg.Lbl_Text->font());
    QString longLine;
    // Measured in the box's own font, so the test does not depend on the widths of the font
    // installed. A text of at least 3 * 362 = 1086 pixels needs three lines or more.
    while (fm.horizontalAdvance(longLine) < 3 * 362)
        longLine += word;
    dlg.Prepare(longLine + QStringLiteral("\rکوتاه"), MsgKind::Error, MsgButtons::Ok, 2);

    QTextDocument* doc = dlg.Lbl_Text->document();
    // Counts only the first paragraph; the short one after the CR adds the 1 below.
    const int wrapped = doc->firstBlock().layout()->lineCount();
    EXPECT_GE(wrapped, 3);
    EXPECT_EQ(dlg.TextLineCount(), wrapped + 1);
    EXPECT_EQ(dlg.Lbl_Text->height(), 13 * (wrapped + 1) + 5);
    EXPECT_EQ(dlg.Pnl_Ok_Btn->y(), 60 + dlg.Lbl_Text->height() + 9);
    // Every line the box reckons with is in view.
    EXPECT_LE(doc->size().height(), dlg.Lbl_Text->height());
}

TEST(MsgDlg, KindChoosesBannerAndCaptionAndOtherKindsKeepTheCaption) {
    Tfrm_MsgDlg dlg;
    QLabel* const banners[] = {dlg.Img_Warning, dlg.Img_Error, dlg.Img_Information,
                               dlg.Img_Confirmation};
    const QString captions[] = {QStringLiteral("هشدار"), QStringLiteral("خطا"),
                                QStringLiteral("پيام"), QStringLiteral("تاييد")};
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        dlg.Prepare(kText, kind, MsgButtons::Ok, 2);
        EXPECT_EQ(dlg.windowTitle(), captions[kind]);
        // Just one banner may show, so the one from the previous kind has to be hidden again.
        for (std::uint8_t other = 0; other < 4; ++other)
            EXPECT_EQ(banners[other]->isHidden(), other != kind) << int(kind) << " " << int(other);
        EXPECT_EQ(banners[kind]->geometry(), QRect(0, 0, 360, 60));
        EXPECT_EQ(banners[kind]->pixmap().size(), QSize(360, 60));
    }
    // An unknown kind hides all four banners but leaves the caption of the loop's last pass,
    // captions[3].
    dlg.Prepare(kText, 9, MsgButtons::Ok, 2);
    EXPECT_EQ(dlg.windowTitle(), captions[3]);
    for (QLabel* banner : banners)
        EXPECT_TRUE(banner->isHidden());
}

// isHidden() reads a widget's own flag, so it can be tested although the dialog is never shown;
// isVisible() would be false for every panel.
TEST(MsgDlg, OnlyTheChosenPanelIsShown) {
    Tfrm_MsgDlg dlg;
    QWidget* const panels[] = {dlg.Pnl_Ok_Btn, dlg.Pnl_YesNo_Btn, dlg.Pnl_YesNoCancel_Btn};
    for (std::uint8_t buttons = 0; buttons < 3; ++buttons) {
        dlg.Prepare(kText, 0, buttons, 2);
        for (std::uint8_t other = 0; other < 3; ++other)
            EXPECT_EQ(panels[other]->isHidden(), other != buttons);
    }
    dlg.Prepare(kText, 0, 3, 2);
    for (QWidget* panel : panels)
        EXPECT_TRUE(panel->isHidden());
    // Without a panel the form ends right below the message, with neither the gap of 9 nor the 34
    // of the buttons.
    EXPECT_EQ(dlg.height(), dlg.Pnl_SingleMsg->height());
}

// Positions are relative to the button's panel, whose height of 34 holds the top of 5 and the
// height of 24. Yes stands to the right of No, and Cancel is leftmost, following right-to-left
// reading.
TEST(MsgDlg, ButtonsSitWhereTheFormPutsThem) {
    Tfrm_MsgDlg dlg;
    const struct {
        QPushButton* button;
        int left;
        QString caption;
    } cases[] = {
        {dlg.BitBtn_Ok, 142, QStringLiteral("تایید")},
        {dlg.BitBtn_Yes, 207, QStringLiteral("بلی")},
        {dlg.BitBtn_No, 79, QStringLiteral("خیر")},
        {dlg.BitBtn_Yes2, 249, QStringLiteral("بلی")},
        {dlg.BitBtn_No2, 141, QStringLiteral("خیر")},
        {dlg.BitBtn_Cancel, 33, QStringLiteral("انصراف")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->geometry(), QRect(c.left, 5, 76, 24));
        EXPECT_EQ(c.button->text(), c.caption);
        EXPECT_FALSE(c.button->icon().isNull());
        EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
    }
}

// Where the first line of the text starts and ends inside the box.
QRectF FirstLineRect(const Tfrm_MsgDlg& dlg) {
    dlg.TextLineCount();
    // The natural rectangle covers the text alone, not the full line, so its position shows the
    // alignment.
    return dlg.Lbl_Text->document()->firstBlock().layout()->lineAt(0).naturalTextRect();
}

TEST(MsgDlg, LayoutsAlignAndDirectTheText) {
    Tfrm_MsgDlg dlg;
    const QString shortText = QStringLiteral("abc");
    // Line positions are measured inside the document margin, so the usable width is the box less
    // that margin on both sides.
    const qreal width = 362 - 2 * dlg.Lbl_Text->document()->documentMargin();

    dlg.Prepare(shortText, 0, 0, MsgLayout::LeftToRight);
    QRectF line = FirstLineRect(dlg);
    EXPECT_EQ(dlg.Lbl_Text->document()->firstBlock().blockFormat().layoutDirection(),
              Qt::LeftToRight);
    EXPECT_LT(line.left(), 1.0);

    dlg.Prepare(shortText, 0, 0, MsgLayout::RightToLeft);
    line = FirstLineRect(dlg);
    EXPECT_EQ(dlg.Lbl_Text->document()->firstBlock().blockFormat().layoutDirection(),
              Qt::RightToLeft);
    EXPECT_GT(line.right(), width - 1.0);

    // Any other layout keeps the last one.
    dlg.Prepare(shortText, 0, 0, 5);
    EXPECT_GT(FirstLineRect(dlg).right(), width - 1.0);
    EXPECT_EQ(dlg.Lbl_Text->document()->firstBlock().blockFormat().layoutDirection(),
              Qt::RightToLeft);

    dlg.Prepare(shortText, 0, 0, MsgLayout::CentredRightToLeft);
    line = FirstLineRect(dlg);
    // Centring is judged by the middle of the text, with a pixel of tolerance for rounding.
    EXPECT_NEAR(line.center().x(), width / 2, 1.0);
    EXPECT_EQ(dlg.Lbl_Text->layoutDirection(), Qt::RightToLeft);
}

TEST(MsgDlg, FormPropertiesOfTheResource) {
    Tfrm_MsgDlg dlg;
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(0xE5, 0xE5, 0xE5));
    EXPECT_EQ(dlg.Lbl_Text->palette().color(QPalette::Base), QColor(0xE5, 0xE5, 0xE5));
    EXPECT_EQ(dlg.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(dlg.font().pixelSize(), 11);
    EXPECT_EQ(dlg.layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(dlg.Lbl_Text->isReadOnly());
    // Starting at -1 and 362 wide, the box overhangs the 360 wide form by one pixel on each side.
    EXPECT_EQ(dlg.Lbl_Text->geometry().left(), -1);
    EXPECT_EQ(dlg.Lbl_Text->width(), 362);
    EXPECT_FALSE(dlg.Lbl_Text->focusPolicy() & Qt::TabFocus);
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST(MsgDlg, ShownCentredWithTheCaretAfterTheFirstCharacter) {
    Tfrm_MsgDlg dlg;
    RunDialog(dlg, MsgKind::Information, MsgButtons::Ok, 2, [&] {
        const QTextCursor caret = dlg.Lbl_Text->textCursor();
        EXPECT_EQ(caret.position(), 1);
        EXPECT_FALSE(caret.hasSelection());
        const QRect screen = dlg.screen()->geometry();
        // The frame is measured, title bar included; the tolerance of 1 absorbs the rounding of
        // odd sizes.
        EXPECT_NEAR(dlg.frameGeometry().center().x(), screen.center().x(), 1);
        EXPECT_NEAR(dlg.frameGeometry().center().y(), screen.center().y(), 1);
        dlg.BitBtn_Ok->click();
    });
}

} // namespace
} // namespace kestrel
