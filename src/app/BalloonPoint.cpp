#include "app/BalloonPoint.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrel {

QPoint NotificationAreaPoint() {
    const QScreen* screen =
        QGuiApplication::instance() != nullptr ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr)
        return {};
    const QRect area = screen->availableGeometry();
    // The balloon's arrow lands at (x + 8, y + 30), just above the tray.
    return {area.right() - 40, area.bottom() - 60};
}

} // namespace kestrel
