#pragma once

#include "platform/ProcessControl.h"

#include <QStringList>

namespace kestrel::platform {

// Records what would have ended, in order: "kill NAME" and "exit CODE".
class FakeProcessControl final : public ProcessControl {
public:
    void KillProcessesByName(const QString& exeName) override {
        events.append(QStringLiteral("kill ") + exeName);
    }
    void ExitProcess(int code) override { events.append(QStringLiteral("exit %1").arg(code)); }

    QStringList events;
};

} // namespace kestrel::platform
