#pragma once

#include "common/AppState.h"
#include "db/AgentConfig.h"
#include "db/ConnectionParams.h"
#include "platform/ProcessControl.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"
#include "platform/SystemInfo.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kestrel::db {

class TDM;

// Starting SQL Server and opening the one connection. With the engine sqlserver this is the
// installation's own procedure (instances from the registry, three connection strings per
// instance, Server.txt and InstanceName.txt in the data folder, service start); with sqlite
// and postgresql it opens the configured database with the same retry and debug behaviour,
// creating the default SQLite file with its tables on a fresh install.
class ConnectionSetup final {
public:
    struct Platform {
        platform::Registry& registry;
        platform::ServiceControl& services;
        platform::ProcessControl& processes;
        const platform::SystemInfo& system;
    };

    struct Hooks {
        // The plain message box of debug mode; only called when DebugMode is set.
        std::function<void(const QString& text)> showDebug;
        // The message dialog (text, kind, buttons, layout) -> the button pressed.
        std::function<int(const QString& text, std::uint8_t kind, std::uint8_t buttons,
                          std::uint8_t layout)>
            showMsg;
        // A message to the operator that holds nothing up (the login refused); when unset, the
        // message dialog.
        std::function<void(const QString& text, std::uint8_t kind)> showNotice;
        // One line for the log; never shown to the operator.
        std::function<void(const QString& line)> log;
        // Opens ADOConnection with a spec; the default is TDM::ADOConnection.open.
        std::function<bool(const ConnectionParams& spec)> open;
    };

    static QString instanceNamesKey() {
        return QStringLiteral("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL");
    }
    static QString serviceKeyPrefix() {
        return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");
    }
    static QString serverFileName() { return QStringLiteral("Server.txt"); }
    static QString instanceFileName() { return QStringLiteral("InstanceName.txt"); }
    // What the operator is told when SQL Server refuses the SQL login (error 18456).
    static QString loginRefusedText();
    // The first pause after a refused login; it doubles up to the longest while the login stays
    // refused, so a wrong password does not knock at the server every 3 s (a login policy may
    // lock the login out, for the waiters' devices too).
    static constexpr int FirstLoginPauseSecs = 30;
    static constexpr int LongestLoginPauseSecs = 600;

    ConnectionSetup(TDM& dm, const AppState& state, const AgentConfig& config, Platform platform,
                    Hooks hooks);

    // Once at start-up: start the SQL Server 2008 service and its agent; without one, tell
    // the operator and end this agent (and any other copy holding this data folder). A
    // Server.txt that names a port needs no instance of this machine's registry.
    void EnsureSqlServerRunning();
    // True when ADOConnection is open.
    bool ConnectDatabase();
    // The three variants for one instance in order; true at the first that opens.
    bool TryConnectionStrings(const QString& instanceSuffix, const QString& passwordClause,
                              const QString& serverName);
    // Closes ADOConnection and opens it with this connection string; false on any error.
    bool OpenConnection(const QString& connectionString);
    // The value names of an HKEY_LOCAL_MACHINE key and, at the same positions, their data.
    void ReadRegistryValues(const QString& key, QStringList& names, QStringList& values);
    // The first index at or after start whose entry contains text (exact case); -1 if none.
    static int FindNextContaining(const QString& text, int start, const QStringList& list);

private:
    bool connectSqlServer();
    bool connectConfigured();
    bool createSqliteFile(const QString& path);
    bool createSqliteSchema(const QString& path);
    QString readServerName();
    // Server.txt's first line without creating the file; empty when there is none.
    QString peekServerName() const;
    // After a walk that opened nothing: a refused login pauses the next tries and is told.
    void noteLoginRefused();
    void writeInstanceFile(const QString& suffix);
    void debug(const QString& text) const;
    void showException(const std::exception& e) const;
    // Logs a line once while it stays the same for its topic, so a retry every 3 s does not
    // repeat it; clear() lets it be logged again after the condition went away.
    void note(const QString& topic, const QString& line);
    void clear(const QString& topic);

    TDM& dm_;
    const AppState& state_;
    const AgentConfig& config_;
    Platform platform_;
    Hooks hooks_;
    QHash<QString, QString> notes_;
    bool connectedOnce_ = false;
    // A login of this run was refused (set by the open, read after the walk).
    bool loginRefusedNow_ = false;
    // While the login stays refused: no try before this ends (expired from the start).
    QDeadlineTimer loginPause_;
    int loginPauseSecs_ = 0;
    QString refusedUser_;
};

} // namespace kestrel::db
