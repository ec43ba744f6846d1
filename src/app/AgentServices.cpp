#include "app/AgentServices.h"

#include "db/ActionLog.h"
#include "db/ConnectionSetup.h"
#include "db/SystemSettings.h"
#include "platform/ProcessControl.h"

namespace kestrel {

AgentServices::AgentServices(db::ConnectionSetup& setup, db::SystemSettings& settings,
                             db::ActionLog& actionLog, platform::ProcessControl& processes,
                             std::function<void()> terminate)
    : setup_(setup), settings_(settings), actionLog_(actionLog), processes_(processes),
      terminate_(std::move(terminate)) {}

void AgentServices::EnsureSqlServerRunning() {
    setup_.EnsureSqlServerRunning();
}

bool AgentServices::ConnectDatabase() {
    return setup_.ConnectDatabase();
}

void AgentServices::LoadActionTypeIDs() {
    actionLog_.LoadActionTypeIDs();
}

bool AgentServices::LoadSettings() {
    return settings_.LoadSettings();
}

void AgentServices::KillProcessesByName(const QString& exeName) {
    processes_.KillProcessesByName(exeName);
}

QString AgentServices::AgentExecutableName() const {
    return platform::agentExecutableName();
}

void AgentServices::ExitProcess(int code) {
    processes_.ExitProcess(code);
}

void AgentServices::Terminate() {
    if (terminate_)
        terminate_();
}

} // namespace kestrel
