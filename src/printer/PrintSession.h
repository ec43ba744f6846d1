#pragma once

#include "printer/ReceiptStatusMemory.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <thread>
#include <vector>

namespace kestrel {
class Clock;
}

namespace kestrel::platform {
class PrintSpooler;
}

namespace kestrel::print {

// What the printers' prints share from one ticket to the next (PrinterOutput owns it): the
// hooks of the agent, what each kind remembers between tickets, and what the last print left.
class PrintSession final {
public:
    PrintSession(const Clock& clock, platform::PrintSpooler& spooler)
        : clock(clock), spooler(spooler) {}
    ~PrintSession() { settle(); }
    PrintSession(const PrintSession&) = delete;
    PrintSession& operator=(const PrintSession&) = delete;

    // An English note that is no failure, when someone listens.
    void note(const QString& text) const {
        if (notice)
            notice(text);
    }
    // Returns once the folders' syncs started so far are done.
    void settle() {
        for (std::thread& sync : folderSyncs)
            sync.join();
        folderSyncs.clear();
    }
    void resetLast() {
        lastFiles.clear();
        lastJobId = 0;
        lastReceiptJob.clear();
        lastConfirmed = false;
    }

    const Clock& clock;
    platform::PrintSpooler& spooler;
    std::function<void(const QString&)> notice;
    std::function<void()> heartbeat;
    std::function<void()> outputStarts;
    std::function<void()> outputPublishes;
    int cupsConfirmSecs = 20;
    bool makesFolders = true;
    ReceiptStatusMemory ownReceiptMemory;
    ReceiptStatusMemory* receiptMemory = &ownReceiptMemory;

    // File printers: folders found fit for a ticket since the request started; per folder, the
    // stem of its last ticket file's name and the number to try next; the folders' syncs after
    // a ticket file was named, still on their way.
    QSet<QString> foldersReady;
    QHash<QString, QPair<QString, int>> nextFileNumber;
    std::vector<std::thread> folderSyncs;
    // What was said once: reports scaled to a receipt printer, silent printers, warnings.
    QStringList scaledNoted;
    QStringList silentNoted;
    QHash<QString, QString> warningNoted;

    // What the last print left.
    QStringList lastFiles;
    int lastJobId = 0;
    QByteArray lastReceiptJob;
    bool lastConfirmed = false;
};

} // namespace kestrel::print
