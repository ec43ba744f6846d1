#pragma once

#include "db/ConnectionParams.h"
#include "platform/InstalledPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

// The agent's own configuration, agent.ini in the data folder:
//   [Database] Engine=sqlite|postgresql|sqlserver, File=kestrel.db, Host, Port, Name, User,
//              Password (PostgreSQL), SqlLoginPassword (SQL Server login), ConnectTimeout
//   [Printers] Name=pdf:dir | png:dir | escpos:ADDRESS, in the order they join the
//              installed-printer list
//   [Agent]    ClaimLease=120 (seconds), Backlog=steady|drain, MaxCopies=10, WakeOnInsert=yes|no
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
    // The printers of [Printers]: file printers and receipt printers.
    QList<platform::InstalledPrinter> printers;
    // [Agent] ClaimLease: seconds a claim on a remote action stands; after that another agent
    // may take the action (and prints it with the repeat mark).
    int claimLeaseSecs = 120;
    // [Agent] Backlog=drain: the next pending action follows right after one is done, until the
    // queue is empty; the default (Backlog=steady) waits the 3-s timer between actions.
    bool backlogDrain = false;
    // [Agent] WakeOnInsert=no: a queued request waits for the next 3-s poll; by default the
    // agent hears of it at once (PostgreSQL's notices, SQLite's file changes).
    bool wakeOnInsert = true;
    // [Agent] CupsConfirm: seconds a CUPS job is followed until CUPS says it completed (0 to
    // 600; 0 does not follow).
    int cupsConfirmSecs = 20;
    // [Agent] MaxCopies: the most copies of one ticket a request prints, whatever a print
    // line's count or a copies setting asks for (1 to 100).
    int maxCopies = 10;
    // [Agent] PrinterFault=wait (default): a ticket whose printer is in fault waits for it, and
    // its request stays unmarked until it came out; report: it fails at once and the request
    // is marked done.
    bool printerFaultWait = true;
    // [Agent] PrinterWaitLimit: seconds a request waits for a printer before its waiting
    // tickets are reported as failed (10 to 86400).
    int printerWaitLimitSecs = 600;
    // Who this process is to the queue's claims: host, process id and data folder.
    QString claimHolder;
    // True when agent.ini names the SQLite file: that file is never created, its absence is a
    // fault to report (only the default database of a fresh install is made on first start).
    bool sqliteFileNamed = false;
    // English lines for the log: unreadable lines, bad values, ignored passwords.
    QStringList warnings;
    // English lines that must stop a start-up: an agent.ini that cannot be read, an unknown
    // engine. Running on the defaults instead would poll a database nobody writes to.
    // A bad [Agent] ClaimLease or Backlog too.
    QStringList errors;

    static QString fileName() { return QStringLiteral("agent.ini"); }
    // The keys a section of agent.ini may hold, as spelt here (read without regard to letter
    // case); empty for a section the agent does not read. [Printers] takes any name.
    static QStringList knownKeys(const QString& section);
    static QStringList knownSections();
    // Reads dataFolder/agent.ini; a missing file gives the embedded defaults, bad lines are
    // warnings, a file that cannot be used at all is an error.
    static AgentConfig load(const QString& dataFolder);
    // The same from another agent.ini (a packaged install's /etc/kestrel/agent.ini); names in
    // it stay relative to the data folder.
    static AgentConfig loadFile(const QString& iniPath, const QString& dataFolder);
    // The agent.ini read (absolute; it need not exist).
    QString iniPath;

    // The connection for SQLite and PostgreSQL (SQL Server goes through its own set-up).
    db::ConnectionParams connectionSpec() const;
};

// The data folder: the sub-folder "Kestrel" beside the executable, or the override when given.
// Always ends with a path separator.
QString resolveDataFolder(const QString& executableDir, const QString& overrideDir = QString());

} // namespace kestrel
