/*
 * Turns agent.ini, environment variables and systemd credential files into one AgentConfig, then
 * derives the database connection parameters from it. Loading starts from the defaults and
 * overwrites a field only when a usable value is found. Problems are collected rather than thrown:
 * errors takes values the agent should not guess at, warnings takes those it can ignore or
 * replace. Relative paths are resolved against the data folder, so that folder has to be settled
 * before loading, and loading has to precede connectionSpec().
 */
#include "db/AgentConfig.h"

#include "common/IniFile.h"
#include "db/ClaimSession.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSysInfo>

namespace kestrel {

namespace {

// True when either the group or the others bit is set: mode 640 gives true, mode 600 gives false.
bool readableByOthers(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
}

// An absolute path ignores the folder and is only cleaned. A relative one is joined and its dots
// resolved: "../x.db" in "/srv/k/" gives "/srv/x.db".
QString absoluteIn(const QString& folder, const QString& path) {
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

} // namespace

// The result is absolute and ends in one slash, so callers can append a name directly. With no
// override, "/opt/app" gives "/opt/app/Kestrel/". A relative override is taken from the current
// working directory, not from the executable's folder.
QString resolveDataFolder(const QString& executableDir, const QString& overrideDir) {
    const QString base = overrideDir.isEmpty()
                             ? QDir(executableDir).absoluteFilePath(QStringLiteral("Kestrel"))
                             : QDir(overrideDir).absolutePath();
    QString folder = QDir::cleanPath(base);
    // cleanPath strips a trailing slash except at the root, where adding another would give "//".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QStringList AgentConfig::knownSections() {
    return {QStringLiteral("Database"), QStringLiteral("Printers"), QStringLiteral("Agent"),
            QStringLiteral("Services")};
}

// The section name is matched without regard to case or surrounding blanks. A key newly read in
// loadFile() has to be added here too, or this list no longer matches what is accepted.
QStringList AgentConfig::knownKeys(const QString& section) {
    const QString name = section.trimmed().toLower();
    if (name == u"database")
        return {QStringLiteral("Engine"),        QStringLiteral("File"),
                QStringLiteral("Host"),          QStringLiteral("Port"),
                QStringLiteral("Name"),          QStringLiteral("User"),
                QStringLiteral("Password"),      QStringLiteral("SqlLoginPassword"),
                QStringLiteral("ConnectTimeout")};
    if (name == u"agent")
        return {QStringLiteral("ClaimLease"),   QStringLiteral("Backlog"),
                QStringLiteral("MaxCopies"),    QStringLiteral("CupsConfirm"),
                QStringLiteral("PrinterFault"), QStringLiteral("PrinterWaitLimit"),
                QStringLiteral("WakeOnInsert")};
    // Read by the service control of the platform layer.
    if (name == u"services")
        return {QStringLiteral("Start"), QStringLiteral("Config")};
    // Printers also ends up here although it is a known section: its keys are printer names chosen
    // by the user, so there is no fixed list.
    return {};
}

AgentConfig AgentConfig::load(const QString& dataFolder) {
    return loadFile(absoluteIn(dataFolder, fileName()), dataFolder);
}

// The file may lie outside dataFolder, which serves as the base for relative paths inside it.
// Callers must look at errors before using the result, since a rejected value leaves its default
// in the field.
AgentConfig AgentConfig::loadFile(const QString& iniPath, const QString& dataFolder) {
    AgentConfig config;
    // Set before the file is read, so even the early return below carries a full path.
    config.sqliteFile = absoluteIn(dataFolder, QStringLiteral("kestrel.db"));
    const QString path = QFileInfo(iniPath).absoluteFilePath();
    config.iniPath = path;
    const IniFile ini = IniFile::load(path);
    if (ini.unreadable()) {
        // The defaults would quietly run on another database than the one configured.
        config.errors.append(QStringLiteral("agent.ini: ") +
                             ini.problems().join(QStringLiteral("; ")));
        // The return skips everything that follows, so secrets, claimHolder and printers are not
        // filled in; the entry in errors marks the result as unusable.
        config.sqliteFileNamed = true;
        return config;
    }
    for (const QString& problem : ini.problems())
        config.warnings.append(QStringLiteral("agent.ini: ") + problem);

    // An unknown name is an error and not a warning, because config.engine keeps its default and
    // would point at a different database.
    const QString engine =
        ini.value(QStringLiteral("Database"), QStringLiteral("Engine"), QStringLiteral("sqlite"))
            .toLower();
    if (engine == QStringLiteral("postgresql") || engine == QStringLiteral("postgres"))
        config.engine = db::Engine::Postgres;
    else if (engine == QStringLiteral("sqlserver"))
        config.engine = db::Engine::SqlServer;
    else if (engine != QStringLiteral("sqlite"))
        config.errors.append(QStringLiteral("agent.ini: unknown Engine '%1' (expected sqlite, "
                                            "postgresql or sqlserver)")
                                 .arg(engine));

    const QString db = QStringLiteral("Database");
    if (ini.contains(db, QStringLiteral("File"))) {
        config.sqliteFile = absoluteIn(dataFolder, ini.value(db, QStringLiteral("File")));
        // Records that the path was given explicitly, which the path alone cannot show when it
        // equals the default.
        config.sqliteFileNamed = true;
    }
    // Each field's current value is passed as the fallback, so an absent key keeps the default.
    config.pgHost = ini.value(db, QStringLiteral("Host"), config.pgHost);
    config.pgDatabase = ini.value(db, QStringLiteral("Name"), config.pgDatabase);
    config.pgUser = ini.value(db, QStringLiteral("User"), config.pgUser);
    bool ok = false;
    // An absent Port fails the conversion and silently keeps the default; a present but unusable
    // one, such as 70000 or "abc", also adds a warning.
    const int port = ini.value(db, QStringLiteral("Port")).toInt(&ok);
    if (ok && port > 0 && port < 65536)
        config.pgPort = port;
    else if (ini.contains(db, QStringLiteral("Port")))
        config.warnings.append(QStringLiteral("agent.ini: bad Port, using %1").arg(config.pgPort));
    const int timeout = ini.value(db, QStringLiteral("ConnectTimeout")).toInt(&ok);
    if (ok && timeout > 0 && timeout <= 60)
        config.connectTimeoutSecs = timeout;

    // The permissions matter only for a file that exists; without one there is no stored secret to
    // refuse.
    const bool exposed = ini.exists() && readableByOthers(path);
    // Tries three sources in order: the ini file, the environment variable, the credential file.
    // Each later one is used only while target is still empty. A secret in a file readable by
    // others is refused with a warning, but the remaining sources are still tried.
    auto secret = [&](const QString& key, const char* envName, QString& target,
                      const QString& credential) {
        if (ini.contains(db, key)) {
            if (exposed)
                config.warnings.append(
                    QStringLiteral("agent.ini: %1 ignored because the file can be read by group or "
                                   "others; chmod 600 %2")
                        .arg(key, path));
            else
                target = ini.value(db, key);
        }
        // Testing target rather than the key lets an empty "Password=" line fall through to the
        // environment.
        if (target.isEmpty() && qEnvironmentVariableIsSet(envName))
            target = qEnvironmentVariable(envName);
        // A systemd credential (LoadCredential=) when nothing else gave one.
        if (target.isEmpty() && qEnvironmentVariableIsSet("CREDENTIALS_DIRECTORY")) {
            // Reads at most 4096 bytes and trims them, so a newline at the end of the credential
            // file does not become part of the password.
            QFile file(QDir(qEnvironmentVariable("CREDENTIALS_DIRECTORY")).filePath(credential));
            if (file.open(QIODevice::ReadOnly))
                target = QString::fromUtf8(file.read(4096)).trimmed();
        }
    };
    // Both secrets are resolved whichever engine was chosen, so a warning can concern one that is
    // not used.
    secret(QStringLiteral("Password"), "KESTREL_DB_PASSWORD", config.pgPassword,
           QStringLiteral("db-password"));
    secret(QStringLiteral("SqlLoginPassword"), "KESTREL_SQL_LOGIN_PASSWORD",
           config.SqlLoginPassword, QStringLiteral("sql-login-password"));

    const QString agent = QStringLiteral("Agent");
    // The key is tested first so that only a value actually written can be an error. toInt()
    // accepts nothing but a whole number, so "5m" is refused just like 0 or 90000.
    if (ini.contains(agent, QStringLiteral("ClaimLease"))) {
        const QString text = ini.value(agent, QStringLiteral("ClaimLease")).trimmed();
        const int lease = text.toInt(&ok);
        // A day is far past any print; a longer lease would only hide a stopped agent.
        if (ok && lease > 0 && lease <= 86400)
            config.claimLeaseSecs = lease;
        else
            config.errors.append(QStringLiteral("agent.ini: [Agent] ClaimLease must be a whole "
                                                "number of seconds from 1 to 86400, not '%1'")
                                     .arg(text));
    }
    if (ini.contains(agent, QStringLiteral("CupsConfirm"))) {
        const QString text = ini.value(agent, QStringLiteral("CupsConfirm")).trimmed();
        const int secs = text.toInt(&ok);
        // Zero is a legal value here, unlike for ClaimLease.
        if (ok && secs >= 0 && secs <= 600)
            config.cupsConfirmSecs = secs;
        else
            config.errors.append(QStringLiteral("agent.ini: [Agent] CupsConfirm must be a whole "
                                                "number of seconds from 0 to 600, not '%1'")
                                     .arg(text));
    }
    if (ini.contains(agent, QStringLiteral("MaxCopies"))) {
        const QString text = ini.value(agent, QStringLiteral("MaxCopies")).trimmed();
        const int copies = text.toInt(&ok);
        if (ok && copies >= 1 && copies <= 100)
            config.maxCopies = copies;
        else
            config.errors.append(QStringLiteral("agent.ini: [Agent] MaxCopies must be a whole "
                                                "number from 1 to 100, not '%1'")
                                     .arg(text));
    }
    // The fallback "wait" lets an absent key pass the check below without an error. Only "report"
    // changes the flag; Backlog and WakeOnInsert follow the same scheme with their own words.
    const QString fault = ini.value(agent, QStringLiteral("PrinterFault"), QStringLiteral("wait"))
                              .trimmed()
                              .toLower();
    if (fault == QStringLiteral("report"))
        config.printerFaultWait = false;
    else if (fault != QStringLiteral("wait"))
        config.errors.append(
            QStringLiteral("agent.ini: [Agent] PrinterFault must be wait or report, not '%1'")
                .arg(fault));
    if (ini.contains(agent, QStringLiteral("PrinterWaitLimit"))) {
        const QString text = ini.value(agent, QStringLiteral("PrinterWaitLimit")).trimmed();
        const int secs = text.toInt(&ok);
        // The lower limit is 10 seconds, so 5 is an error and is not raised to 10.
        if (ok && secs >= 10 && secs <= 86400)
            config.printerWaitLimitSecs = secs;
        else
            config.errors.append(QStringLiteral("agent.ini: [Agent] PrinterWaitLimit must be a "
                                                "whole number of seconds from 10 to 86400, not "
                                                "'%1'")
                                     .arg(text));
    }
    const QString backlog =
        ini.value(agent, QStringLiteral("Backlog"), QStringLiteral("steady")).trimmed().toLower();
    if (backlog == QStringLiteral("drain"))
        config.backlogDrain = true;
    else if (backlog != QStringLiteral("steady"))
        config.errors.append(
            QStringLiteral("agent.ini: [Agent] Backlog must be steady or drain, not '%1'")
                .arg(backlog));
    const QString wake =
        ini.value(agent, QStringLiteral("WakeOnInsert"), QStringLiteral("yes")).trimmed().toLower();
    if (wake == QStringLiteral("no"))
        config.wakeOnInsert = false;
    else if (wake != QStringLiteral("yes"))
        config.errors.append(
            QStringLiteral("agent.ini: [Agent] WakeOnInsert must be yes or no, not '%1'")
                .arg(wake));
    // Not a setting from the file: it is built from the host name, the process id and the data
    // folder, and the process id normally differs from one run to the next.
    config.claimHolder = db::ClaimHolderName(QSysInfo::machineHostName(),
                                             QCoreApplication::applicationPid(), dataFolder);

    for (const IniFile::Entry& e : ini.section(QStringLiteral("Printers"))) {
        // Only the first colon splits, so "pdf:C:/out" gives the kind "pdf" and the rest "C:/out".
        // With no colon, or one in first place, kind stays empty and the entry ends in the warning
        // below.
        const qsizetype colon = e.value.indexOf(u':');
        const QString kind = colon > 0 ? e.value.left(colon).trimmed().toLower() : QString();
        const QString rest = colon > 0 ? e.value.mid(colon + 1).trimmed() : QString();
        if (kind == QStringLiteral("escpos") && !e.key.isEmpty()) {
            platform::InstalledPrinter printer = platform::InstalledPrinter::receiptAt(e.key, {});
            QString reason;
            // parse() fills the receipt part of the printer in place and gives the reason on
            // failure, so the printer is appended only after it succeeds. An empty address is left
            // for parse() to judge.
            if (!ReceiptPrinter::parse(rest, &printer.receipt, &reason)) {
                // The other printers still serve; this one is left out, and said why.
                config.warnings.append(
                    QStringLiteral("agent.ini: printer '%1' not installed: %2 (in '%1=%3')")
                        .arg(e.key, reason, e.value));
                continue;
            }
            config.printers.append(printer);
            continue;
        }
        // File printers need both a name and a folder. An escpos entry without a name also arrives
        // here, as the branch above requires one.
        if ((kind != QStringLiteral("pdf") && kind != QStringLiteral("png")) || rest.isEmpty() ||
            e.key.isEmpty()) {
            config.warnings.append(QStringLiteral("agent.ini: printer '%1' ignored: expected "
                                                  "pdf:folder, png:folder or escpos:ADDRESS")
                                       .arg(e.key));
            continue;
        }
        config.printers.append(platform::InstalledPrinter::file(
            e.key,
            kind == QStringLiteral("png") ? platform::InstalledPrinter::Format::Png
                                          : platform::InstalledPrinter::Format::Pdf,
            absoluteIn(dataFolder, rest)));
    }
    return config;
}

// Copies the settings into the form the database layer takes, without looking at errors. After an
// unknown Engine it would describe the default one, so the caller has to check errors first.
db::ConnectionParams AgentConfig::connectionSpec() const {
    db::ConnectionParams spec;
    spec.engine = engine;
    spec.connectTimeoutSecs = connectTimeoutSecs;
    spec.claimHolder = claimHolder;
    spec.claimLeaseSecs = claimLeaseSecs;
    if (engine == db::Engine::Postgres) {
        // The database field changes meaning with the engine: here it is a name on the server, in
        // the other branch the path of the SQLite file, which needs no host or login.
        spec.host = pgHost;
        spec.port = pgPort;
        spec.database = pgDatabase;
        spec.user = pgUser;
        spec.password = pgPassword;
    } else {
        spec.database = sqliteFile;
    }
    return spec;
}

} // namespace kestrel
