/*
 * Opens the process's one database connection for the configured engine and reports how it went.
 * SQLite and PostgreSQL get a single attempt with the configured parameters, while SQL Server is
 * searched for through a server name file, the registry's instance list and three connection
 * string variants. Both paths end in hooks_.open, which also detects a refused login;
 * connectSqlServer reads that result after its attempts and spaces out later tries. Failures are
 * logged by topic through note() and clear(), so a repeated one is written once. Starting the
 * Windows services is a separate step, which can end the process.
 */
#include "db/ConnectionSetup.h"

#include "common/AbandonableCall.h"
#include "common/PrivateFiles.h"
#include "common/Text.h"
#include "db/DatabaseSetup.h"
#include "db/SqlServerConnectionStrings.h"
#include "db/TDM.h"
#include "platform/SqlBrowser.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <cxxabi.h>
#include <ios>
#include <memory>
#include <typeinfo>

namespace kestrel::db {

namespace {

// Looked for as a case-sensitive substring of the registry values, so "MSSQL10.SQLEXPRESS" and
// "MSSQL10_50.SQLEXPRESS" both count.
const QString kMssql10 = QStringLiteral("MSSQL10");
const QString kDefaultInstance = QStringLiteral("MSSQLSERVER");
const QString kLocalServer = QStringLiteral("(Local)");

// Names the dynamic type of the exception, falling back to the raw type name when it cannot be
// demangled.
QString typeName(const std::exception& e) {
    const char* raw = typeid(e).name();
    int status = 0;
    // __cxa_demangle hands back a malloc buffer, so the deleter has to be free and not delete.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : raw);
    // libstdc++ tags std::ios_base::failure with its ABI; the tag is dropped to leave the plain
    // class name.
    name.remove(QStringLiteral("[abi:cxx11]"));
    return name;
}

// Writes in the local 8-bit encoding, the one the readers below decode with. A failure becomes an
// exception carrying the path and reason: for the server file it ends the connection attempt, for
// the instance file it is caught separately.
void writeText(const QString& path, const QString& text) {
    QString why;
    if (!WriteFileReplacing(path, text.toLocal8Bit(), 0600, true, &why))
        throw std::ios_base::failure(
            QStringLiteral("%1 cannot be written: %2").arg(path, why).toStdString());
}

} // namespace

// Only an empty open hook gets the default below. A supplied one replaces the whole block,
// including the named instance lookup and the detection of a refused login.
ConnectionSetup::ConnectionSetup(TDM& dm, const AppState& state, const AgentConfig& config,
                                 Platform platform, Hooks hooks)
    : dm_(dm), state_(state), config_(config), platform_(platform), hooks_(std::move(hooks)) {
    if (!hooks_.open) {
        // The closure captures this, so the object must stay alive and at the same address for as
        // long as the hook can be called.
        hooks_.open = [this](const ConnectionParams& spec) {
            // Serves as log text and as part of the note() topic, so the password is masked. It is
            // built from spec, not from the copy with the port filled in, which keeps the topic
            // the same when an instance's port changes.
            const QString described = spec.engine == Engine::SqlServer
                                          ? QStringLiteral("sqlserver:") +
                                                maskedConnectionString(spec.odbcConnectionString)
                                          : spec.describe();
            // Lives until the closure returns, so it spans the port lookup as well as the open.
            const AbandonableCall attempt;
            ConnectionParams actual = spec;
            QString host;
            QString instance;
            bool ok = true;
            if (spec.engine == Engine::SqlServer &&
                odbcNamedInstance(spec.odbcConnectionString, &host, &instance)) {
                // FreeTDS's own lookup of a named instance ignores the connection time-out.
                QString error;
                // The limit is in milliseconds and at least one second: a time-out of 3 gives
                // 3000, and 0 gives 1000.
                const int port = platform::SqlBrowserInstancePort(
                    host, instance, qMax(1, spec.connectTimeoutSecs) * 1000, &error);
                if (port > 0) {
                    actual.odbcConnectionString =
                        odbcWithPort(spec.odbcConnectionString, host, port);
                } else {
                    ok = false;
                    note(QStringLiteral("open ") + described,
                         QStringLiteral("database: cannot open %1: %2").arg(described, error));
                }
            }
            // The lookup failure is already noted. Leaving here also keeps the text below from
            // being taken from lastError() of an earlier attempt.
            if (!ok)
                return false;
            ok = dm_.ADOConnection.open(actual);
            // Error 18456 under whichever language the server speaks; the English text where
            // the driver gave no number.
            static const QRegularExpression refused(
                QStringLiteral("Login failed for user '([^']*)'|\\b18456\\b"));
            // A successful open is matched against an empty string and so finds nothing. The
            // native number is appended after a space so that the word boundaries around 18456
            // hold.
            if (const QRegularExpressionMatch m =
                    refused.match(ok ? QString()
                                     : dm_.ADOConnection.lastError() + u' ' +
                                           dm_.ADOConnection.lastNativeError());
                m.hasMatch()) {
                // Set here but not reset: connectSqlServer clears it before a round, so one
                // refusal among several attempts is remembered. When only the number matched, the
                // capture is empty and the user name known from before is kept.
                loginRefusedNow_ = true;
                if (!m.captured(1).isEmpty())
                    refusedUser_ = m.captured(1);
            }
            if (!ok)
                note(QStringLiteral("open ") + described,
                     QStringLiteral("database: cannot open %1: %2")
                         .arg(described, dm_.ADOConnection.lastError()));
            else
                clear(QStringLiteral("open ") + described);
            return ok;
        };
    }
}

// Operator text in Persian: SQL Server did not accept the program's login, because
// SqlLoginPassword in the settings is wrong or the user is disabled; correct it and start the
// program again.
QString ConnectionSetup::loginRefusedText() {
    return QStringLiteral("SQL Server ورود برنامه را نپذیرفت: رمز عبور (SqlLoginPassword) در "
                          "تنظیمات برنامه درست نیست یا کاربر آن غیرفعال است. رمز را اصلاح و "
                          "برنامه را دوباره اجرا کنید");
}

void ConnectionSetup::debug(const QString& text) const {
    if (state_.DebugMode && hooks_.showDebug)
        hooks_.showDebug(text);
}

// Reaches the debug display only. A caller that wants the failure in the log calls note() as well.
void ConnectionSetup::showException(const std::exception& e) const {
    debug(QStringLiteral("Exception Of ADO Connection!"));
    debug(QStringLiteral("Exception Class Name => ") + typeName(e));
    debug(QStringLiteral("Exception Message => ") + QString::fromLocal8Bit(e.what()));
}

// Logs a line only when it differs from the last one under the same topic. Three tries failing
// with the same error give one log line, a different error gives a second, and after clear() the
// same text is logged again. The line is remembered even without a log hook.
void ConnectionSetup::note(const QString& topic, const QString& line) {
    const auto it = notes_.constFind(topic);
    if (it != notes_.constEnd() && *it == line)
        return;
    notes_.insert(topic, line);
    if (hooks_.log)
        hooks_.log(line);
}

void ConnectionSetup::clear(const QString& topic) {
    notes_.remove(topic);
}

// Returns the index of the first match at or after start, or -1. Callers continue with the last
// hit plus one: beginning at -1 searches from 0, and a hit at 2 resumes at 3. A start past the end
// gives -1.
int ConnectionSetup::FindNextContaining(const QString& text, int start, const QStringList& list) {
    for (qsizetype i = start < 0 ? 0 : start; i < list.size(); ++i) {
        if (list.at(i).contains(text, Qt::CaseSensitive))
            return static_cast<int>(i);
    }
    return -1;
}

// Fills two parallel lists, where names[i] belongs to values[i]. A missing key or a failed read is
// noted and not thrown, so callers see it as few or no entries.
void ConnectionSetup::ReadRegistryValues(const QString& key, QStringList& names,
                                         QStringList& values) {
    names.clear();
    values.clear();
    try {
        // Under WOW64 Windows redirects a 32-bit process to its own registry view, so the 64-bit
        // view has to be asked for explicitly.
        const bool wide = platform_.system.IsWow64();
        debug(wide ? QStringLiteral("Windows 64Bit!") : QStringLiteral("Windows 32Bit!"));
        const bool found = platform_.registry.readValues(
            key, wide ? platform::Registry::View::Wide64 : platform::Registry::View::Default, names,
            values);
        if (found)
            clear(QStringLiteral("registry ") + key);
        else
            note(QStringLiteral("registry ") + key,
                 QStringLiteral("registry: key HKEY_LOCAL_MACHINE\\%1 does not exist").arg(key));
    } catch (const std::exception& e) {
        debug(QStringLiteral("Exception OF ListOfItemsInRegistryKey!"));
        note(QStringLiteral("registry ") + key,
             QStringLiteral("registry: reading HKEY_LOCAL_MACHINE\\%1 failed: %2")
                 .arg(key, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        debug(QStringLiteral("Exception OF ListOfItemsInRegistryKey!"));
    }
    // Only a broken registry layer answers with lists of different lengths.
    values.resize(names.size());
}

// Looks for an installed instance whose service and agent keys both exist, then starts both. The
// loop does not stop at a hit, so the last complete pair wins, whereas connectSqlServer settles on
// the first instance that opens. With no pair and no port in the server name, the process is
// ended.
void ConnectionSetup::EnsureSqlServerRunning() {
    if (config_.engine != Engine::SqlServer) {
        note(QStringLiteral("services"),
             QStringLiteral("database: engine %1, no SQL Server services to start")
                 .arg(engineName(config_.engine)));
        return;
    }
    try {
        QStringList names;
        QStringList values;
        ReadRegistryValues(instanceNamesKey(), names, values);
        const QString services = serviceKeyPrefix();
        QString service;
        QString agent;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The value holds the instance identifier that tells the version; the name beside it
            // is what the service names are built from.
            if (!values.at(i).contains(kMssql10, Qt::CaseSensitive))
                continue;
            const QString& name = names.at(i);
            // A name that merely contains MSSQLSERVER is taken for the default instance here,
            // as the installation does.
            if (name.contains(kDefaultInstance, Qt::CaseSensitive)) {
                // Both keys must exist. An instance with only one of them is passed over and
                // leaves a pair found earlier in place.
                if (platform_.registry.keyExists(services + QStringLiteral("MSSQLSERVER")) &&
                    platform_.registry.keyExists(services + QStringLiteral("SQLSERVERAGENT"))) {
                    service = QStringLiteral("MSSQLSERVER");
                    agent = QStringLiteral("SQLSERVERAGENT");
                }
            } else if (platform_.registry.keyExists(services + QStringLiteral("MSSQL$") + name) &&
                       platform_.registry.keyExists(services + QStringLiteral("SQLAgent$") +
                                                    name)) {
                // An instance named SQLEXPRESS gives MSSQL$SQLEXPRESS and SQLAgent$SQLEXPRESS.
                service = QStringLiteral("MSSQL$") + name;
                agent = QStringLiteral("SQLAgent$") + name;
            }
        }

        if (service.isEmpty()) {
            // A server reached by its port may run anywhere; there is no service of ours.
            if (const QString server = peekServerName(); sqlServerNamesPort(server)) {
                if (hooks_.log)
                    hooks_.log(QStringLiteral("database: no SQL Server 2008 service in the "
                                              "registry; %1 names %2, a server reached by its "
                                              "port, so no service is started here")
                                   .arg(serverFileName(), server));
                // The agent runs on here; connectSqlServer later tries this server by its port.
                return;
            }
            if (hooks_.log)
                hooks_.log(QStringLiteral(
                    "database: no SQL Server 2008 instance with its service and agent keys in the "
                    "registry; ending the agent of this data folder"));
            // Kind 3 confirmation, buttons 0 OK alone, layout 2 centred right to left.
            if (hooks_.showMsg)
                hooks_.showMsg(QStringLiteral("سرویس SQL Server به درستی نصب نشده است"), 3, 0, 2);
            // Only this data folder's copies: an agent of another folder, on its own database,
            // goes on printing.
            platform_.processes.KillCopiesOfDataFolder(platform_.system.executableFileName(),
                                                       state_.DataFolder);
            platform_.processes.ExitProcess(0);
            // Should ExitProcess return, as a substitute platform layer may let it, this keeps the
            // empty service names from reaching sc.exe.
            return;
        }

        const QString cmd = QStringLiteral("cmd.exe");
        // sc.exe does not wait until a service is ready, so a connection tried right afterwards
        // can still fail and need another try.
        platform_.services.runHidden(cmd, QStringLiteral("/C sc.exe Start ") + agent);
        platform_.services.runHidden(cmd, QStringLiteral("/C sc.exe Start ") + service);
        // Makes the service start with Windows from now on. sc.exe needs the space after "start=".
        platform_.services.runHidden(cmd, QStringLiteral("/C sc.exe Config ") + service +
                                              QStringLiteral(" start= auto"));
    } catch (const std::exception& e) {
        // A failed check is logged and goes no further, so the caller can still try to connect.
        if (hooks_.log)
            hooks_.log(QStringLiteral("database: SQL Server service check failed: %1")
                           .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
    }
}

// False can also mean that nothing was tried, because the pause after a refused SQL Server login
// is still running.
bool ConnectionSetup::ConnectDatabase() {
    debug(QStringLiteral("Start Set ADO Connection"));
    if (config_.engine != Engine::SqlServer)
        return connectConfigured();
    return connectSqlServer();
}

// Reads the server name without side effects: unlike readServerName, it neither creates the file
// nor notes anything, and a missing or unreadable file gives an empty string.
QString ConnectionSetup::peekServerName() const {
    QFile file(state_.DataFolder + serverFileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line = file.readLine(64 * 1024);
    // readLine stops at the line feed, so any carriage return comes before it and is the earlier
    // cut. "SRV,1433\r\n" is cut at index 8, leaving "SRV,1433".
    const qsizetype end = line.indexOf('\r') >= 0 ? line.indexOf('\r') : line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    return Trim(QString::fromLocal8Bit(line));
}

// Creates the file with the local server when it is missing, then reads it back like any other.
// Throws when it cannot be written or opened, which connectSqlServer treats as a failed set-up.
QString ConnectionSetup::readServerName() {
    const QString path = state_.DataFolder + serverFileName();
    if (!QFileInfo::exists(path)) {
        writeText(path, kLocalServer);
        if (hooks_.log)
            hooks_.log(QStringLiteral("database: created %1 with %2").arg(path, kLocalServer));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::ios_base::failure(
            QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()).toStdString());
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A lone carriage return ends a line too.
    const qsizetype cr = line.indexOf('\r');
    // Cuts at a carriage return inside the line, after the trailing ones are gone: "SRV1\rSRV2\n"
    // gives "SRV1".
    if (cr >= 0)
        line.truncate(cr);
    const QString server = QString::fromLocal8Bit(line);
    // Trimming serves only this test; a name that is not blank is returned with its surrounding
    // spaces.
    if (Trim(server).isEmpty()) {
        // An empty data source means this machine to SQL Server's own clients too.
        note(QStringLiteral("server file"),
             QStringLiteral("database: the first line of %1 is empty; using %2")
                 .arg(path, kLocalServer));
        return kLocalServer;
    }
    clear(QStringLiteral("server file"));
    return server;
}

void ConnectionSetup::writeInstanceFile(const QString& suffix) {
    writeText(state_.DataFolder + instanceFileName(), suffix);
}

// Tries the matching registry instances in order until one opens, or, when there are none, a
// server name that carries a port. Afterwards it updates the login pause and writes the instance
// file, whether or not a connection was made.
bool ConnectionSetup::connectSqlServer() {
    bool result = false;
    QString suffix;
    // While the pause runs, the call ends before it touches the files, the registry or the server.
    // A timer that was never armed counts as expired.
    if (!loginPause_.hasExpired())
        return false;
    loginRefusedNow_ = false;
    try {
        const QString serverName = readServerName();
        // Only a warning: the attempts go ahead with the empty password.
        if (config_.SqlLoginPassword.isEmpty())
            note(QStringLiteral("password"),
                 QStringLiteral("database: SqlLoginPassword is not set (agent.ini [Database] or "
                                "KESTREL_SQL_LOGIN_PASSWORD); the SQL login will fail"));
        const QString passwordClause = sqlServerPasswordClause(config_.SqlLoginPassword);

        QStringList names;
        QStringList values;
        ReadRegistryValues(instanceNamesKey(), names, values);
        debug(QStringLiteral("Number Of Instance Names: ") + QString::number(names.size()));

        int index = -1;
        int attempt = 0;
        bool tried = false;
        while ((index = FindNextContaining(kMssql10, index + 1, values)) >= 0) {
            ++attempt;
            tried = true;
            const QString& name = names.at(index);
            const QString number = QString::number(attempt);
            debug(QStringLiteral("Instance Names") + number + QStringLiteral(": ") + name);
            // The default instance is reached by the server name alone, so its suffix is empty;
            // SQLEXPRESS gives "\SQLEXPRESS".
            suffix = name == kDefaultInstance ? QString() : QStringLiteral("\\") + name;
            if (TryConnectionStrings(suffix, passwordClause, serverName)) {
                debug(QStringLiteral("Successfully Connect To SQL SERVER. (With InstanceNames") +
                      number + QStringLiteral(": ") + name + u')');
                result = true;
                break;
            }
            debug(QStringLiteral("Connect To SQL SERVER Fail! (With InstanceNames") + number +
                  QStringLiteral(": ") + name + u')');
        }
        // "host,port" reaches the server without the registry: as the default instance.
        if (!tried && sqlServerNamesPort(serverName)) {
            tried = true;
            suffix.clear();
            debug(QStringLiteral("Server Names A Port: ") + serverName);
            result = TryConnectionStrings(suffix, passwordClause, serverName);
        }
        if (!tried)
            note(QStringLiteral("instances"),
                 QStringLiteral("database: no SQL Server 2008 instance (an identifier containing "
                                "MSSQL10) in the registry"));
        else
            clear(QStringLiteral("instances"));
    } catch (const std::exception& e) {
        showException(e);
        note(QStringLiteral("connect"), QStringLiteral("database: connection set-up failed: %1")
                                            .arg(QString::fromLocal8Bit(e.what())));
        // Leaves before the pause and the instance file are touched, so both stay as they were.
        return false;
    } catch (...) {
        return false;
    }

    // A nonzero pause means that the login was refused earlier. Success resets it, so a later
    // refusal starts again with the shortest pause and a new notice.
    if (result && loginPauseSecs_ > 0) {
        if (hooks_.log)
            hooks_.log(QStringLiteral("database: SQL Server accepts the login now"));
        loginPauseSecs_ = 0;
        loginPause_ = QDeadlineTimer();
    } else if (!result && loginRefusedNow_) {
        // Counts only when no attempt succeeded: a refusal on one variant followed by an open on
        // another causes no pause.
        noteLoginRefused();
    }

    // Nothing reads this file back; failing to write it must not undo an open connection.
    try {
        // The suffix is that of the instance tried last, so after a failure it does not name a
        // working one. It is empty for the default instance and when nothing was tried.
        writeInstanceFile(suffix);
        clear(QStringLiteral("instance file"));
    } catch (const std::exception& e) {
        showException(e);
        note(QStringLiteral("instance file"),
             QStringLiteral("database: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return result;
}

// Each further refusal doubles the pause, from FirstLoginPauseSecs up to LongestLoginPauseSecs, so
// a wrong password does not send a stream of failed logins to the server. Zero stands for no
// refusal outstanding.
void ConnectionSetup::noteLoginRefused() {
    const bool first = loginPauseSecs_ == 0;
    loginPauseSecs_ =
        first ? FirstLoginPauseSecs : qMin(LongestLoginPauseSecs, loginPauseSecs_ * 2);
    loginPause_ = QDeadlineTimer(std::chrono::seconds(loginPauseSecs_));
    // The name is unknown when the driver gave only the error number, or a message without the
    // quoted user.
    const QString user = refusedUser_.isEmpty() ? QStringLiteral("publicuser") : refusedUser_;
    if (hooks_.log)
        hooks_.log(QStringLiteral("database: SQL Server refused the login %1 (error 18456): "
                                  "SqlLoginPassword is wrong or the login is disabled; the next "
                                  "try in %2 s")
                       .arg(user)
                       .arg(loginPauseSecs_));
    // Later refusals reach only the log, until a successful login sets the pause back to zero.
    if (!first)
        return;
    // Once while the login stays refused: the operator has to correct it.
    if (hooks_.showNotice)
        hooks_.showNotice(loginRefusedText(), 1);
    else if (hooks_.showMsg)
        hooks_.showMsg(loginRefusedText(), 1, 0, 2);
}

// Stops at the first of the three variants that opens and leaves that connection open. Each
// instance can therefore cost three attempts, two instances six, each with its own time-out.
bool ConnectionSetup::TryConnectionStrings(const QString& instanceSuffix,
                                           const QString& passwordClause,
                                           const QString& serverName) {
    const QString masked = maskedPasswordClause(passwordClause);
    for (int variant = 1; variant <= 3; ++variant) {
        const QString connectionString =
            sqlServerConnectionString(variant, instanceSuffix, passwordClause, serverName);
        // The same string built from the masked clause, so the debug display does not show the
        // password.
        debug(sqlServerConnectionString(variant, instanceSuffix, masked, serverName));
        if (OpenConnection(connectionString))
            return true;
    }
    return false;
}

// An exception counts as a failed attempt, so the caller moves on to its next variant.
bool ConnectionSetup::OpenConnection(const QString& connectionString) {
    try {
        ConnectionParams spec;
        spec.engine = Engine::SqlServer;
        // The hook expects ODBC form, which it also parses to find a named instance.
        spec.odbcConnectionString = toOdbcConnectionString(connectionString);
        spec.connectTimeoutSecs = config_.connectTimeoutSecs;
        return hooks_.open(spec);
    } catch (...) {
        return false;
    }
}

// Makes the file only. The tables come from createSqliteSchema, once the file has been opened.
bool ConnectionSetup::createSqliteFile(const QString& path) {
    QString error;
    if (!DatabaseSetup::createSqliteFile(path, &error)) {
        note(QStringLiteral("sqlite file"),
             QStringLiteral("database: cannot create %1: %2").arg(path, error));
        return false;
    }
    clear(QStringLiteral("sqlite file"));
    if (hooks_.log)
        hooks_.log(QStringLiteral("database: created %1").arg(path));
    return true;
}

// Needs the new file to be open in dm_ already. On failure it closes the connection and deletes
// the file, so the caller has nothing left to undo.
bool ConnectionSetup::createSqliteSchema(const QString& path) {
    QString error;
    if (DatabaseSetup::createSchema(dm_, &error))
        return true;
    // Without its tables the file would pass for a database on every later try.
    dm_.ADOConnection.close();
    QFile::remove(path);
    note(QStringLiteral("sqlite schema"),
         QStringLiteral("database: cannot create the tables in %1: %2").arg(path, error));
    return false;
}

// Makes one attempt for SQLite or PostgreSQL. A fresh default SQLite database goes through file,
// open and schema in that order, and a failure at the later steps removes the file again.
bool ConnectionSetup::connectConfigured() {
    try {
        const ConnectionParams spec = config_.connectionSpec();
        const QString described = spec.describe();
        const QString engine = spec.engine == Engine::Postgres ? QStringLiteral("PostgreSQL")
                                                               : QStringLiteral("SQLite");
        debug(described);
        // Checked before the open, because SQLite by default creates a missing file when it opens
        // one.
        const bool missing = spec.engine == Engine::Sqlite && !QFileInfo::exists(spec.database);
        // Only the default database of a fresh install is made here. A file agent.ini names,
        // or one that went away under a running agent, is a fault: a new empty queue would
        // swallow nothing and say "connected".
        const bool create = missing && !config_.sqliteFileNamed && !connectedOnce_;
        if (missing && !create) {
            note(QStringLiteral("sqlite file"),
                 QStringLiteral("database: the SQLite file %1 does not exist%2; it is not "
                                "created (kestrelctl init makes a new one)")
                     .arg(spec.database, config_.sqliteFileNamed
                                             ? QStringLiteral(" (named in agent.ini)")
                                             : QStringLiteral(" any more")));
            debug(QStringLiteral("Connect To ") + engine + QStringLiteral(" Fail! (") + described +
                  u')');
            return false;
        }
        if (create && !createSqliteFile(spec.database)) {
            debug(QStringLiteral("Connect To ") + engine + QStringLiteral(" Fail! (") + described +
                  u')');
            return false;
        }
        const bool opened = hooks_.open(spec);
        // The schema is made only for a file created in this call; an existing database is taken
        // as it is.
        if (opened && (!create || createSqliteSchema(spec.database))) {
            debug(QStringLiteral("Successfully Connect To ") + engine + QStringLiteral(". (") +
                  described + u')');
            // From here on a missing file is a fault. If the default database is deleted after
            // this, the next try finds it missing, does not create it and returns false.
            connectedOnce_ = true;
            clear(QStringLiteral("sqlite file"));
            return true;
        }
        // A file made here but never given its tables is made again on the next try.
        if (create && !opened)
            QFile::remove(spec.database);
        debug(QStringLiteral("Connect To ") + engine + QStringLiteral(" Fail! (") + described +
              u')');
        return false;
    } catch (const std::exception& e) {
        showException(e);
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace kestrel::db
