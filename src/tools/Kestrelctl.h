#pragma once

#include "common/Clock.h"
#include "db/AgentConfig.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace kestrel::db {
class TDM;
}

namespace kestrel::tools {

// Opens the installation's SQL Server as the agent finds it (registry.ini, Server.txt, the
// three connection strings) through this platform's registry, services and processes; no
// service is started. What the set-up said goes to notes.
bool ConnectSqlServerAsAgent(db::TDM& dm, const AgentConfig& config, const QString& dataFolder,
                             QStringList* notes);

// The companion command line: finds the data folder and agent.ini as the agent does, then
// runs one subcommand. Exit codes: 0 done, 1 the work failed, 2 a wrong command line.
class Kestrelctl final {
public:
    // A subcommand: its name, the usage line after "kestrelctl", one line of help, the work.
    struct Command {
        QString name;
        QString usage;
        QString summary;
        std::function<int(Kestrelctl&, const QStringList& args)> run;
    };

    Kestrelctl(QString executableDir, const Clock& clock, QTextStream& out, QTextStream& err);

    // Arguments without the program name.
    int run(const QStringList& arguments);

    // Every subcommand, in the order the usage lists them.
    static const QList<Command>& commands();
    QString usage() const;

    // For the subcommands.
    const QString& dataFolder() const { return dataFolder_; }
    // Where the data folder is and why that one, for messages about it.
    QString dataFolderNote() const;
    const AgentConfig& config() const { return config_; }
    // True when the packaged layout chose the data folder (and perhaps /etc/kestrel/agent.ini).
    bool installedLayout() const { return installedLayout_; }
    const Clock& clock() const { return clock_; }
    QTextStream& out() { return out_; }
    QTextStream& err() { return err_; }
    // Prints the message and where the help is, on one line; returns the exit code of a wrong
    // command line.
    int usageError(const QString& message);
    // Prints the message; returns the exit code of failed work.
    int failure(const QString& message);
    // Opens the configured database; on failure prints why and returns false.
    bool openDatabase(db::TDM& dm);
    // Reads agent.ini again (after a subcommand wrote one) and prints its warnings.
    void reloadConfig();

    static constexpr int ExitOk = 0;
    static constexpr int ExitFailure = 1;
    static constexpr int ExitUsage = 2;

private:
    bool openSqlServer(db::TDM& dm);
    QString executableDir_;
    const Clock& clock_;
    QTextStream& out_;
    QTextStream& err_;
    QString dataFolder_;
    QString dataFolderReason_;
    bool installedLayout_ = false;
    // The command being run, for the pointer to its help.
    QString command_;
    AgentConfig config_;
};

} // namespace kestrel::tools
