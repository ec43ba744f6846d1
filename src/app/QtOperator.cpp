#include "app/QtOperator.h"

#include "app/AnimatedTrayIcon.h"
#include "app/MakeOperator.h"
#include "app/Notifications.h"
#include "app/OperatorTexts.h"
#include "app/Tfrm_MsgDlg.h"
#include "common/Log.h"
#include "common/Text.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace kestrel {

namespace {
constexpr int kTrayBalloonTimeout = 10000;
}

QtOperator::QtOperator(const Log& log)
    : log_(log), frm_MsgDlg_(std::make_unique<Tfrm_MsgDlg>()),
      TrayIcon_(std::make_unique<AnimatedTrayIcon>()) {
    QObject::connect(TrayIcon_->N1, &QAction::triggered, TrayIcon_.get(), [this] {
        if (closeHandler_)
            closeHandler_();
    });
    // On a real screen it is shown even before a notification area runs; it appears once one
    // starts. Platforms without windows have nowhere to put it.
    if (ScreenAvailable() || QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon_->show();
}

QtOperator::~QtOperator() = default;

int QtOperator::ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                        std::uint8_t Layout) {
    // The journal keeps what the operator was told, also when nobody sat at the screen.
    log_.write(QStringLiteral("message [%1]: %2").arg(MsgCaption(Kind), OneLine(Trim(Text))));
    const int answer = ShowDialog(Text, Kind, Buttons, Layout);
    log_.write(QStringLiteral("message answered: %1").arg(MsgAnswerName(answer)));
    return answer;
}

int QtOperator::ShowDialog(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                           std::uint8_t Layout) {
    // A second message while the first is still open (a timer fired inside its loop) gets a
    // dialog of its own instead of failing on the one that is busy.
    if (frm_MsgDlg_->isVisible()) {
        Tfrm_MsgDlg another;
        return another.ShowMsg(Text, Kind, Buttons, Layout);
    }
    return frm_MsgDlg_->ShowMsg(Text, Kind, Buttons, Layout);
}

void QtOperator::ShowNotice(const QString& Text, std::uint8_t Kind) {
    log_.write(QStringLiteral("notice [%1]: %2").arg(MsgCaption(Kind), OneLine(Trim(Text))));
    // Its own dialog, shown and left: the modal one would hold up every other printer.
    auto* dialog = new Tfrm_MsgDlg;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Prepare(Text, Kind, MsgButtons::Ok, MsgLayout::CentredRightToLeft);
    dialog->setModal(false);
    dialog->show();
}

void QtOperator::ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) {
    log_.write(QStringLiteral("balloon [%1]: %2").arg(Kind).arg(OneLine(Text)));
    kestrel::ShowBalloonMsg(X, Y, Text, Kind);
}

void QtOperator::ShowTrayMsg(const QString& Text, std::uint8_t Kind) {
    TrayBalloon(TrayMsgTitle(Kind), Text);
}

void QtOperator::ClearTrayMsg() {
    log_.write(QStringLiteral("tray cleared"));
    TrayIcon_->HideBalloonHint();
}

void QtOperator::StartBusyIndicator() {
    TrayBalloon(BusyHintTitle(), BusyHintText());
    TrayIcon_->StartAnimation();
}

void QtOperator::StopBusyIndicator() {
    TrayIcon_->StopAnimation();
    TrayIcon_->HideBalloonHint();
}

void QtOperator::ShowDebugMsg(const QString& Text) {
    log_.write(QStringLiteral("debug: %1").arg(OneLine(Text)));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Text,
                    QMessageBox::Ok);
    box.exec();
}

void QtOperator::SetCloseHandler(std::function<void()> handler) {
    closeHandler_ = std::move(handler);
}

void QtOperator::TrayBalloon(const QString& Title, const QString& Text) {
    log_.write(QStringLiteral("tray [%1]: %2").arg(Title, OneLine(Text)));
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        TrayIcon_->ShowBalloonHint(Title, Text, kTrayBalloonTimeout);
}

} // namespace kestrel
