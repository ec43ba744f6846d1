#pragma once

#include "common/Clock.h"
#include "db/AgentConfig.h"
#include "db/TDM.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
        // "printer", "fonts", "clock", "other-agent", "service-user".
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
    void checkSchema();
    void checkClaims();
    void checkPrinters();
    void checkFonts();
    void checkClock();
    void checkOtherAgent();
    void checkServiceUser();

    // One line per finding ("ok", "warn", "FAIL"), then a summary line.
    QString text() const;
    QByteArray json() const;

private:
    void add(const QString& check, Status status, const QString& message,
             const QString& fix = QString());
    bool databaseOpen() const { return dm_.ADOConnection.isOpen(); }
    struct PrintLine {
        int id = 0;
        QString name;
        QString printer;
        QString titleFont;
        QString font;
    };
    // The print lines with their profiles' faces; false when they cannot be read.
    bool printLines(QList<PrintLine>* lines, QString* error);

    Setup setup_;
    const Clock& clock_;
    db::TDM dm_;
    QList<Finding> findings_;
};

} // namespace kestrel::tools
