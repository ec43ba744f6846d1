/*
 * Shows the notification-area icon and switches it between the application icon and the busy
 * frames. The frames are loaded once in the constructor; a timer then steps frame_ through them
 * until StopAnimation restores the application icon. The balloon is tracked apart from the
 * animation, by a flag that HideBalloonHint consults.
 */
#include "app/AnimatedTrayIcon.h"

#include "app/OperatorArt.h"
#include "app/OperatorTexts.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kestrel {

AnimatedTrayIcon::AnimatedTrayIcon(QObject* parent) : QObject(parent), appIcon_(art::AppIcon()) {
    for (int i = 0; i < art::LoadingFrameCount; ++i)
        ImgLst_Loading.append(art::LoadingFrame(i));

    PopupMenu1 = new QMenu;
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setLayoutDirection(Qt::RightToLeft);
    N1 = PopupMenu1->addAction(art::CloseGlyph(), CloseMenuCaption());
    N1->setObjectName(QStringLiteral("N1"));

    trayIcon_ = new QSystemTrayIcon(appIcon_, this);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
    trayIcon_->setToolTip(TrayIconHint());
    trayIcon_->setContextMenu(PopupMenu1);

    animation_ = new QTimer(this);
    animation_->setInterval(AnimationStep);
    connect(animation_, &QTimer::timeout, this, &AnimatedTrayIcon::NextFrame);
}

AnimatedTrayIcon::~AnimatedTrayIcon() {
    // The menu has no QObject parent (a tray menu must not be a child of the icon).
    delete PopupMenu1;
}

void AnimatedTrayIcon::show() {
    trayIcon_->show();
}

void AnimatedTrayIcon::ShowBalloonHint(const QString& title, const QString& text, int timeoutMs) {
    trayIcon_->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    // Stays true when the system removes the balloon by itself: it tells that one was shown since
    // the last hide, not that one is visible.
    balloonShown_ = true;
}

void AnimatedTrayIcon::HideBalloonHint() {
    if (!balloonShown_)
        return;
    balloonShown_ = false;
    // Qt has no call to withdraw a message; taking the icon away and back withdraws it.
    if (trayIcon_->isVisible()) {
        // Done only for a visible icon, since show() would otherwise bring up one that was hidden.
        trayIcon_->hide();
        trayIcon_->show();
    }
}

void AnimatedTrayIcon::StartAnimation() {
    frame_ = 0;
    // The first frame is set here because the timer first fires a full AnimationStep later.
    trayIcon_->setIcon(QIcon(ImgLst_Loading.at(frame_)));
    animation_->start();
}

void AnimatedTrayIcon::StopAnimation() {
    animation_->stop();
    frame_ = 0;
    trayIcon_->setIcon(appIcon_);
}

bool AnimatedTrayIcon::Animating() const {
    return animation_->isActive();
}

QString AnimatedTrayIcon::Hint() const {
    return trayIcon_->toolTip();
}

void AnimatedTrayIcon::NextFrame() {
    // Wraps after the last frame: with 4 frames it runs 0, 1, 2, 3, 0. The list must not be empty,
    // or the remainder divides by zero.
    frame_ = (frame_ + 1) % static_cast<int>(ImgLst_Loading.size());
    trayIcon_->setIcon(QIcon(ImgLst_Loading.at(frame_)));
}

} // namespace kestrel
