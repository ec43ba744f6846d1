#pragma once

#include "common/FilePrinter.h"
#include "db/ConnectionParams.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

// The agent's own configuration, agent.ini in the data folder:
//   [Database] Engine=sqlite|postgresql|sqlserver, File=kestrel.db, Host, Port, Name, User,
//              Password (PostgreSQL), SqlLoginPassword (SQL Server login), ConnectTimeout
//   [Printers] Name=pdf:dir | png:dir, in the order they join the installed-printer list
//   [Agent]    ClaimLease=120 (seconds), Backlog=steady|drain
// Passwords may come from the environment instead (KESTREL_DB_PASSWORD,
// KESTREL_SQL_LOGIN_PASSWORD). Like .pgpass, a password in a file that group or others can
// read is ignored.
struct AgentConfig {
    db::Engine engine = db::Engine::Sqlite;
    QString sqliteFile;
    QString pgHost = QStringLiteral("127.0.0.1");
    int pgPort = 5432;
    QString pgDatabase = QStringLiteral("Kestrel");
    QString pgUser = QStringLiteral("kestrel");
    QString pgPassword;
    QString SqlLoginPassword;
    int connectTimeoutSecs = 3;
    QList<FilePrinter> filePrinters;
    // [Agent] ClaimLease: seconds a claim on a remote action stands; after that another agent
    // may take the action (and prints it with the repeat mark).
    int claimLeaseSecs = 120;
    // [Agent] Backlog=drain: the next pending action follows right after one is done, until the
    // queue is empty; the default (Backlog=steady) waits the 3-s timer between actions.
    bool backlogDrain = false;
    // Who this process is to the queue's claims: host, process id and data folder.
    QString claimHolder;
    // English lines for the log: unreadable lines, unknown engine, ignored passwords.
    QStringList warnings;
    // English lines that stop the agent at start-up: settings it cannot run with.
    QStringList errors;

    static QString fileName() { return QStringLiteral("agent.ini"); }
    // Reads dataFolder/agent.ini; a missing or broken file gives the embedded defaults.
    static AgentConfig load(const QString& dataFolder);

    // The connection for SQLite and PostgreSQL (SQL Server goes through its own set-up).
    db::ConnectionParams connectionSpec() const;
};

// The data folder: the sub-folder "Kestrel" beside the executable, or the override when given.
// Always ends with a path separator.
QString resolveDataFolder(const QString& executableDir, const QString& overrideDir = QString());

} // namespace kestrel
