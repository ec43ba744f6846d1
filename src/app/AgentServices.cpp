/*
 * Passes the main form's requests on to the connection set-up, the settings loader, the lookups
 * and the process control. Most calls are plain forwarding; the logic is in LoadSettings and
 * RefreshSettings, which share settingsRead_ to notice that the settings table has changed since
 * it was last read.
 */
#include "app/AgentServices.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "db/ActionLog.h"
#include "db/ConnectionSetup.h"
#include "db/SystemSettings.h"
#include "platform/ProcessControl.h"

namespace kestrel {

AgentServices::AgentServices(db::ConnectionSetup& setup, db::SystemSettings& settings,
                             db::ActionLog& actionLog, platform::ProcessControl& processes,
                             std::function<void()> terminate, const AppState& state, const Log& log)
    : setup_(setup), settings_(settings), actionLog_(actionLog), processes_(processes),
      terminate_(std::move(terminate)), state_(state), log_(log) {}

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
    // Read first: a change made while the settings load is seen by the next look.
    settingsRead_ = settings_.Fingerprint();
    return settings_.LoadSettings();
}

// Writes waitReason only when it returns false, and does so without a null check, so the caller
// must pass a valid pointer.
bool AgentServices::RefreshSettings(QString* waitReason) {
    // Looked up again at each call while the id is missing, so a database filled after the start
    // is picked up without a restart.
    if (state_.ac_PrintID <= 0) {
        actionLog_.LoadActionTypeIDs();
        if (state_.ac_PrintID > 0) {
            log_.write(QStringLiteral("the print action type is in the database now (ac_PrintID "
                                      "%1): settings read again")
                           .arg(state_.ac_PrintID));
            LoadSettings();
        }
    }
    // Tested a second time because the lookup above may just have supplied the id.
    if (state_.ac_PrintID <= 0) {
        *waitReason = QStringLiteral("the database has no print action type (lookup ac_Print) "
                                     "yet, so it is not set up: requests wait for kestrelctl init "
                                     "--demo or the point-of-sale program to fill it");
        return false;
    }
    const QByteArray now = settings_.Fingerprint();
    // An empty fingerprint does not count as a change, so the settings in use stay.
    if (!now.isEmpty() && now != settingsRead_) {
        log_.write(QStringLiteral("the settings changed in the database: read again"));
        LoadSettings();
    }
    return true;
}

void AgentServices::KillCopiesOfDataFolder(const QString& exeName) {
    processes_.KillCopiesOfDataFolder(exeName, state_.DataFolder);
}

QString AgentServices::AgentExecutableName() const {
    return platform::agentExecutableName();
}

void AgentServices::ExitProcess(int code) {
    processes_.ExitProcess(code);
}

void AgentServices::Terminate() {
    // Calling an empty std::function would throw, so without a handler this does nothing.
    if (terminate_)
        terminate_();
}

} // namespace kestrel
