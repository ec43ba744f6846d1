#include "common/Clock.h"
#include "tools/Kestrelctl.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    // A command line: text is laid out and drawn off screen, whether or not there is a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const kestrel::SystemClock clock;
    kestrel::tools::Kestrelctl ctl(QGuiApplication::applicationDirPath(), clock, out, err);
    return ctl.run(app.arguments().mid(1));
}
