/*
 * Chooses between the widget and the headless operator when called, treating the offscreen and
 * minimal platforms as having no screen.
 */
#include "app/MakeOperator.h"

#include "app/HeadlessOperator.h"
#include "app/QtOperator.h"

#include <QApplication>

namespace kestrel {

bool ScreenAvailable() {
    // The cast gives null without an application object and for a plain QCoreApplication alike.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::unique_ptr<Operator> MakeOperator(bool headless, const Log& log) {
    if (headless || !ScreenAvailable())
        return std::make_unique<HeadlessOperator>(log);
    return std::make_unique<QtOperator>(log);
}

} // namespace kestrel
