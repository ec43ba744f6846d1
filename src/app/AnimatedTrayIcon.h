#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace kestrel {

// The agent's only visible sign: the notification-area icon with its hint, its one-item
// menu, its balloon and the busy animation.
class AnimatedTrayIcon final : public QObject {
    Q_OBJECT

public:
    static constexpr int AnimationStep = 250;

    explicit AnimatedTrayIcon(QObject* parent = nullptr);
    ~AnimatedTrayIcon() override;

    void show();

    // Information icon; the system decides how long it really stays.
    void ShowBalloonHint(const QString& title, const QString& text, int timeoutMs);
    void HideBalloonHint();

    // Runs the frames of ImgLst_Loading from frame 0, one every AnimationStep ms.
    void StartAnimation();
    // Back to the application icon.
    void StopAnimation();

    bool Animating() const;
    int CurrentFrame() const { return frame_; }
    QString Hint() const;
    QSystemTrayIcon* Icon() const { return trayIcon_; }

    QList<QPixmap> ImgLst_Loading;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;

private:
    void NextFrame();

    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* animation_ = nullptr;
    QIcon appIcon_;
    int frame_ = 0;
    bool balloonShown_ = false;
};

} // namespace kestrel
