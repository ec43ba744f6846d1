#pragma once

#include "platform/ProcessControl.h"

#include <QStringList>

namespace kestrel::platform {

// Records what would have ended, in order: "kill NAME", "kill NAME in FOLDER" and "exit CODE".
class FakeProcessControl final : public ProcessControl {
public:
    void KillProcessesByName(const QString& exeName) override {
        events.append(QStringLiteral("kill ") + exeName);
    }
    void KillCopiesOfDataFolder(const QString& exeName, const QString& dataFolder) override {
        events.append(QStringLiteral("kill %1 in %2").arg(exeName, dataFolder));
    }
    void ExitProcess(int code) override { events.append(QStringLiteral("exit %1").arg(code)); }

    QStringList events;
};

} // namespace kestrel::platform
