#include "common/Clock.h"
#include "common/PrivateFiles.h"
#include "tools/Kestrelctl.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>
#include <memory>

int main(int argc, char* argv[]) {
    // A preview or a test page lays reports out with fonts, and doctor looks for them, which takes
    // a GUI application (without a screen: kestrelctl shows no window); the other commands start
    // faster without one.
    bool preview = false;
    for (int i = 1; i < argc; ++i)
        preview = preview || std::strcmp(argv[i], "preview") == 0 ||
                  std::strcmp(argv[i], "test-page") == 0 || std::strcmp(argv[i], "doctor") == 0;
    std::unique_ptr<QCoreApplication> app;
    // Qt asks for its runtime directory while a GUI application starts and warns when
    // XDG_RUNTIME_DIR is unset: a private one for this run.
    std::unique_ptr<QTemporaryDir> runtime;
    if (preview) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/kestrelctl-XXXXXX"));
            if (runtime->isValid())
                kestrel::UsePrivateRuntimeDirectory(runtime->path());
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    const kestrel::SystemClock clock;
    kestrel::tools::Kestrelctl ctl(QCoreApplication::applicationDirPath(), clock, out, err);
    return ctl.run(QCoreApplication::arguments().mid(1));
}
