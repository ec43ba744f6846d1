#pragma once

#include "platform/ServiceControl.h"

#include <QStringList>

namespace kestrel::platform {

// Records every command as "program parameters".
class FakeServiceControl final : public ServiceControl {
public:
    void runHidden(const QString& program, const QString& parameters) override {
        commands.append(program + u' ' + parameters);
    }

    QStringList commands;
};

} // namespace kestrel::platform
