// windows-lock-holder lock FOLDER | wait: a second process for the Windows platform tests.
// "lock" takes the data folder's lock and says "locked"; both then wait until ended.
#include "platform/DataFolderLock.h"

#include <QString>

#include <windows.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    kestrel::platform::DataFolderLock lock;
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("lock")) {
        QString error;
        if (!lock.acquire(QString::fromLocal8Bit(argv[2]), &error)) {
            std::fprintf(stdout, "refused: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        std::fprintf(stdout, "locked\n");
    } else {
        std::fprintf(stdout, "waiting\n");
    }
    std::fflush(stdout);
    for (;;)
        ::Sleep(1000);
}
