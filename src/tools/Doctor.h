#pragma once

#include "common/Clock.h"
#include "db/AgentConfig.h"
#include "db/TDM.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel::platform {
class PrintSpooler;
}

namespace kestrel::tools {

// Checks everything the agent will need before the evening rush, in the order an installer
// fixes it: its agent.ini (readable, mode and owner, keys), the database (reachable, schema and
// procedures of this version), the claim settings, every print line's printer (installed,
// reachable now, room in a file printer's folder), the faces the print profiles name, the clock
// and time zone, another agent on the folder, and the service's user. One check per function,
// each adding its findings; a fault is what would stop a ticket.
class Doctor final {
public:
    enum class Status { Ok, Warning, Fault };

    struct Finding {
        // Which check: "config", "permissions", "keys", "database", "schema", "claims",
        // "printer", "paper", "fonts", "clock", "other-agent", "service-user", "grants",
        // "wake-up", "durability", "server-clock", "mounts".
        QString check;
        Status status = Status::Ok;
        // What was found; for a printer it starts with the printer's name.
        QString message;
        // How to mend it; empty when nothing is to be done.
        QString fix;
    };

    struct Setup {
        QString dataFolder;
        AgentConfig config;
        // The user the service runs as; empty: "kestrel" when run as root, else this user.
        QString serviceUser;
        // Where a packaged install keeps the service's database password (LoadCredential), used
        // when agent.ini and the environment give none.
        QString credentialFile;
        // The packaged layout (the programs in /usr/bin): there the service runs the agent.
        bool packaged = false;
        // The print spooler whose queues are installed printers; the system's by default.
        platform::PrintSpooler* spooler = nullptr;
    };

    Doctor(Setup setup, const Clock& clock);

    // Every check in order.
    const QList<Finding>& run();
    const QList<Finding>& findings() const { return findings_; }
    bool hasFault() const;

    void checkConfigReadable();
    void checkConfigPermissions();
    void checkDataFolderPermissions();
    void checkConfigKeys();
    void checkDatabase();
    void checkGrants();
    void checkSchema();
    void checkInsertTrigger();
    void checkDurability();
    void checkClaims();
    void checkPrinters();
    // One printer, asked as the agent asks it before a ticket; users: who names it.
    void checkPrinter(const QString& name, const QString& users);
    void checkReceiptPaper();
    void checkFonts();
    void checkClock();
    void checkServerClock();
    void checkReadOnlyMounts();
    void checkOtherAgent();
    void checkServiceUser();

    // One line per finding ("ok", "warn", "FAIL"), then a summary line.
    QString text() const;
    QByteArray json() const;

private:
    // A cash-box setting as the agent reads it; empty when absent or unreadable.
    QString cashBoxSetting(const QString& key);
    // SQL Server is opened as the agent opens it (registry.ini, Server.txt, the three
    // connection strings); a refused login is told apart from a server out of reach.
    void checkSqlServerDatabase();
    // The procedures the agent calls, with their parameters, asked of the server's catalogue.
    void checkSqlServerProcedures();
    void add(const QString& check, Status status, const QString& message,
             const QString& fix = QString());
    bool databaseOpen() const { return dm_.ADOConnection.isOpen(); }
    bool onPostgres() const {
        return databaseOpen() && setup_.config.engine == db::Engine::Postgres;
    }
    struct PrintLine {
        int id = 0;
        QString name;
        QString printer;
        QString titleFont;
        QString font;
        int paperType = -1; // PTL_Type; -1 when the profile could not be read
        double leftMargin = 0;
        double rightMargin = 0;
    };
    // The print lines with their profiles' faces; false when they cannot be read.
    bool printLines(QList<PrintLine>* lines, QString* error);

    Setup setup_;
    const Clock& clock_;
    db::TDM dm_;
    QList<Finding> findings_;
};

} // namespace kestrel::tools
