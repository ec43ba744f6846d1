#pragma once

#include "app/ShellServices.h"

#include <QByteArray>

#include <functional>

namespace kestrel {

struct AppState;
class Log;

namespace db {
class ActionLog;
class ConnectionSetup;
class SystemSettings;
} // namespace db

namespace platform {
class ProcessControl;
}

// The main form's services on the real system: the connection set-up, the settings loader,
// the lookups and the process control.
class AgentServices final : public ShellServices {
public:
    // terminate asks the event loop to end; all must outlive this object.
    AgentServices(db::ConnectionSetup& setup, db::SystemSettings& settings,
                  db::ActionLog& actionLog, platform::ProcessControl& processes,
                  std::function<void()> terminate, const AppState& state, const Log& log);

    void EnsureSqlServerRunning() override;
    bool ConnectDatabase() override;
    void LoadActionTypeIDs() override;
    bool LoadSettings() override;
    bool RefreshSettings(QString* waitReason) override;
    void KillCopiesOfDataFolder(const QString& exeName) override;
    QString AgentExecutableName() const override;
    void ExitProcess(int code) override;
    void Terminate() override;

private:
    db::ConnectionSetup& setup_;
    db::SystemSettings& settings_;
    db::ActionLog& actionLog_;
    platform::ProcessControl& processes_;
    std::function<void()> terminate_;
    const AppState& state_;
    const Log& log_;
    // The settings table as it was when the settings were last read.
    QByteArray settingsRead_;
};

} // namespace kestrel
