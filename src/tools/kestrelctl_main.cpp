#include "common/Clock.h"
#include "tools/Kestrelctl.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const kestrel::SystemClock clock;
    kestrel::tools::Kestrelctl ctl(QCoreApplication::applicationDirPath(), clock, out, err);
    return ctl.run(app.arguments().mid(1));
}
