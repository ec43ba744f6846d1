/*
 * Runs a fixed series of checks on an agent's configuration, database, printers, fonts, clock and
 * service account, and gathers the results as findings with a status, a message and often a fix.
 * run() empties the list and calls the checks in order. checkDatabase opens the connection held in
 * dm_, and the checks that query the database share it, so they come after it and are cut short
 * when it is not open. A problem that concerns two checks is told by one of them, and the other
 * passes over it. text() and json() then render the same list.
 */
#include "tools/Doctor.h"

#include "calendar/SolarCalendar.h"
#include "common/AppState.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "common/RegionalSettings.h"
#include "common/Version.h"
#include "db/ConnectionSetup.h"
#include "db/DatabaseSetup.h"
#include "db/ProcedureCatalog.h"
#include "db/SystemSettings.h"
#include "platform/DataFolderLock.h"
#include "platform/InstalledPrinters.h"
#include "printer/MakePrinter.h"
#include "report/BitmapTarget.h"
#include "report/FontResolver.h"
#include "report/PageSetup.h"
#include "tools/Kestrelctl.h"
#include "tools/ServiceAccount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace kestrel::tools {

namespace {

// The unit's watchdog; a claim lease shorter than it can hand a request held by an agent the
// watchdog is about to restart to another agent, which prints it a second time.
constexpr int kWatchdogSecs = 60;
// A clock before this is a machine that lost its time (a dead clock battery), not a date.
constexpr int kEarliestYear = 2025;

// Stands in the advice to run init as the agent's user, and is the account checkServiceUser looks
// up when root runs the checks without naming a user.
const QString kInstallUser = QStringLiteral("kestrel");

// Asks stat() because its mode also has the setuid, setgid and sticky bits, which Qt's permissions
// leave out. stat() follows links, so the mode is that of a link's target. A file that cannot be
// examined gives "?".
QString octalMode(const QFileInfo& info) {
    struct stat st {};
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return QStringLiteral("?");
    // The mask drops the file type and keeps the twelve mode bits; the number is then written in
    // octal, padded to four digits. A regular file with st_mode 0100640 comes out as "0640".
    return QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// Letters apart: for "did you mean" on a misspelt key.
int distance(const QString& a, const QString& b) {
    // Both words are lowered first, so a key that differs in case alone is at distance 0.
    const QString x = a.toLower();
    const QString y = b.toLower();
    // One row of the edit-distance table is enough. Before the loop row[j] is j, the cost of
    // making the first j letters of y from nothing; after step i, row[j] is the cost of making
    // them from the first i letters of x.
    std::vector<int> row(static_cast<std::size_t>(y.size()) + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        row[static_cast<std::size_t>(j)] = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        // Keeps the cell up and to the left, which the row itself has lost once it is overwritten
        // from the left.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const auto k = static_cast<std::size_t>(j);
            const int above = row[k];
            // The cheapest of dropping a letter of x, adding a letter of y, and replacing one
            // (free when the two are equal). Swapped letters have no step of their own: "Prot" is
            // at distance 2 from "Port".
            row[k] = std::min(
                {row[k] + 1, row[k - 1] + 1, diagonal + (x.at(i - 1) == y.at(j - 1) ? 0 : 1)});
            // The old value must be saved before the cell is written: it is the diagonal of the
            // next column.
            diagonal = above;
        }
    }
    return row.back();
}

// Starting at 3 with a strict comparison accepts choices at distance 0 to 2 and keeps the first of
// equals. "Prot" finds "Port" at 2; a word three letters off every choice gives an empty string,
// which the callers take as no guess.
QString nearest(const QString& word, const QStringList& choices) {
    QString best;
    int bestDistance = 3;
    for (const QString& choice : choices) {
        const int d = distance(word, choice);
        if (d < bestDistance) {
            bestDistance = d;
            best = choice;
        }
    }
    return best;
}

// Tables and their columns as the schema script of this version makes them.
QList<QPair<QString, QStringList>> expectedTables(db::Engine engine) {
    QList<QPair<QString, QStringList>> tables;
    // Captures a table's name and its body. The body ends at the first line that starts with ");",
    // and the dot has to match line breaks for the capture to span the columns. The schema script
    // must keep to this form, since a table written otherwise is not found and so not checked.
    static const QRegularExpression table(
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"(\\w+)\" \\((.*?)\\n\\);"),
        QRegularExpression::DotMatchesEverythingOption);
    // A column is an indented line that begins with a quoted name followed by white space. The
    // multiline option lets ^ match at the start of each line of the body; a constraint line,
    // which starts with a bare word, is passed over.
    static const QRegularExpression column(QStringLiteral("^\\s+\"(\\w+)\"\\s"),
                                           QRegularExpression::MultilineOption);
    const QString script = db::DatabaseSetup::schemaScript(engine);
    for (auto t = table.globalMatch(script); t.hasNext();) {
        const QRegularExpressionMatch m = t.next();
        QStringList columns;
        for (auto c = column.globalMatch(m.captured(2)); c.hasNext();)
            columns.append(c.next().captured(1));
        tables.append({m.captured(1), columns});
    }
    return tables;
}

// Reads the names from the procedures script, so the check follows the script without a list of
// its own. An overloaded function appears there several times but is returned, and counted, once.
QStringList expectedFunctions(db::Engine engine) {
    QStringList names;
    static const QRegularExpression function(
        QStringLiteral("CREATE OR REPLACE FUNCTION \"(\\w+)\"\\("));
    for (auto f = function.globalMatch(db::DatabaseSetup::proceduresScript(engine)); f.hasNext();)
        names.append(f.next().captured(1));
    names.removeDuplicates();
    return names;
}

// The mount point of the file system that holds path (or the nearest folder above it that
// exists) when it is mounted read-only; empty otherwise.
QString readOnlyMountOf(QString path) {
    // Made absolute and cleaned first: a relative path would not climb to "/", where the loop
    // below stops.
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A folder that is not made yet is judged by the file system it would be made on: for a
    // missing /mnt/disk/kestrel the loop goes up to /mnt/disk if that exists.
    while (!QFileInfo::exists(path) && path != QStringLiteral("/"))
        path = QFileInfo(path).absolutePath();
    const QStorageInfo storage(path);
    // A file system Qt cannot describe counts as writable here, so it gives no finding.
    return storage.isValid() && storage.isReadOnly() ? storage.rootPath() : QString();
}

// 42501 is PostgreSQL's SQLSTATE for insufficient privilege. Testing the code and not the text
// works in whatever language the server writes its messages.
bool permissionDenied(const QSqlError& error) {
    return error.nativeErrorCode() == QStringLiteral("42501");
}

// The rights the agent's procedures need on a table besides reading it.
QString writeRightsFor(const QString& table) {
    // checkGrants splits the answer at a comma and a space, so a new entry must use that
    // separator. A table not named here gives an empty string and needs SELECT alone.
    if (table == QStringLiteral("RemoteAction"))
        return QStringLiteral("UPDATE");
    if (table == QStringLiteral("RemoteActionTicket"))
        return QStringLiteral("INSERT, UPDATE, DELETE");
    if (table == QStringLiteral("ActionLog"))
        return QStringLiteral("INSERT");
    if (table == QStringLiteral("Factor"))
        return QStringLiteral("UPDATE");
    return {};
}

// The largest difference between this machine's clock and the database server's that the
// claims' and the log's times can bear.
constexpr qint64 kServerClockSlackSecs = 60;

// These words are the status values in the JSON, so programs that read it depend on them; text()
// has its own, shorter ones. The switch has no default, which lets the compiler warn when a new
// status is not handled.
QString describeStatus(Doctor::Status status) {
    switch (status) {
    case Doctor::Status::Ok:
        return QStringLiteral("ok");
    case Doctor::Status::Warning:
        return QStringLiteral("warning");
    case Doctor::Status::Fault:
        return QStringLiteral("fault");
    }
    return {};
}

} // namespace

// Checks nothing yet; run() does that.
Doctor::Doctor(Setup setup, const Clock& clock) : setup_(std::move(setup)), clock_(clock) {}

// Appends without merging, so one check may add several findings under the same name, and they are
// shown in the order they were found. An empty fix is left out of both outputs.
void Doctor::add(const QString& check, Status status, const QString& message, const QString& fix) {
    findings_.append({check, status, message, fix});
}

// Warnings do not count. With no findings at all the answer is false, so it says something only
// after run().
bool Doctor::hasFault() const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.status == Status::Fault; });
}

// The order matters. checkDatabase has to precede every check that queries the database, and
// checkPrinters precedes checkReceiptPaper and checkFonts, which keep quiet about print lines that
// cannot be read because it has reported them. The returned list is the member itself, which the
// next run() empties and fills again.
const QList<Doctor::Finding>& Doctor::run() {
    findings_.clear();
    checkConfigReadable();
    checkConfigPermissions();
    checkDataFolderPermissions();
    checkConfigKeys();
    checkDatabase();
    checkReadOnlyMounts();
    checkGrants();
    checkSchema();
    checkInsertTrigger();
    checkDurability();
    checkClaims();
    checkPrinters();
    checkReceiptPaper();
    checkFonts();
    checkClock();
    checkServerClock();
    checkOtherAgent();
    checkServiceUser();
    return findings_;
}

// Ends in one of three ways: a warning for a missing file, since the agent can run on its
// defaults; a fault for one that cannot be read; otherwise a fault for each configuration error,
// or a single ok.
void Doctor::checkConfigReadable() {
    const QString& path = setup_.config.iniPath;
    const QString check = QStringLiteral("config");
    // exists() follows links and is false for a link whose target is gone. Such a link is not a
    // missing file, so isSymLink() sends it on to be loaded below.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        add(check, Status::Warning,
            QStringLiteral("%1 is not there: the agent runs on the embedded defaults (SQLite "
                           "kestrel.db in %2, no file or receipt printers)")
                .arg(path, setup_.dataFolder),
            QStringLiteral("write it; kestrelctl init --demo writes an example"));
        return;
    }
    const IniFile ini = IniFile::load(path);
    if (ini.unreadable()) {
        add(check, Status::Fault,
            QStringLiteral("%1 cannot be read: %2").arg(path, ini.problems().join(u';')),
            QStringLiteral("make it a regular file of at most 1 MB that the agent's user can "
                           "read"));
        return;
    }
    bool faulty = false;
    // Errors that name [Agent] are left to checkClaims, which reports them with its own fix. The
    // two checks divide the errors by this text, so the messages have to keep containing
    // "[Agent]", and both tests must change together.
    for (const QString& error : setup_.config.errors) {
        if (error.contains(QStringLiteral("[Agent]")))
            continue;
        faulty = true;
        add(check, Status::Fault, error,
            QStringLiteral("correct %1; the agent does not start on it").arg(path));
    }
    if (!faulty)
        add(check, Status::Ok, QStringLiteral("%1 is readable").arg(path));
}

// Makes up to four separate findings: one for each password in the file that others can read, one
// for the credential file, one for write access. The ok line needs all of them to be absent. A
// missing agent.ini is left to checkConfigReadable.
void Doctor::checkConfigPermissions() {
    const QString& path = setup_.config.iniPath;
    const QString check = QStringLiteral("permissions");
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QString mode = octalMode(info);
    const QString owner = QStringLiteral("%1:%2").arg(info.owner(), info.group());
    const IniFile ini = IniFile::load(path);
    const QFileDevice::Permissions p = info.permissions();
    bool faulty = false;
    const bool groupOrOthersRead = (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
    // Read access is a fault only where there is something to hide: mode 0640 with a Password set
    // is reported, the same mode without one is not, and 0600 passes in either case. The message
    // names the key, not its value.
    for (const QString& key : {QStringLiteral("Password"), QStringLiteral("SqlLoginPassword")}) {
        if (!groupOrOthersRead || ini.value(QStringLiteral("Database"), key).isEmpty())
            continue;
        faulty = true;
        add(check, Status::Fault,
            QStringLiteral("%1 holds a %2 that group or others can read (mode %3, %4): the agent "
                           "ignores it and cannot log in")
                .arg(path, key, mode, owner),
            QStringLiteral("move the password to %1 (sudo install -m 600 /dev/stdin %1; the "
                           "service reads it as a credential) and remove it from agent.ini, or "
                           "chmod 600 %2 and give it to the agent's user")
                .arg(setup_.credentialFile.isEmpty() ? QStringLiteral("/etc/kestrel/db-password")
                                                     : setup_.credentialFile,
                     path));
    }
    // The service's credential holds the password as it is: for root alone.
    const QFileInfo credential(setup_.credentialFile);
    // A missing file has size 0, so an absent or empty credential is passed over.
    if (!setup_.credentialFile.isEmpty() && credential.size() > 0 &&
        (credential.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0) {
        faulty = true;
        add(check, Status::Fault,
            QStringLiteral("group or others can read the database password in %1 (mode %2)")
                .arg(setup_.credentialFile, octalMode(credential)),
            QStringLiteral("chmod 600 %1").arg(setup_.credentialFile));
    }
    // Tested whether or not the file holds a password, because the file's settings steer the
    // agent. When both write bits are set the message says "anyone", the wider of the two: 0666
    // gives "anyone", while 0660 names the group.
    if ((p & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0) {
        faulty = true;
        add(check, Status::Fault,
            QStringLiteral("%1 can write %2 (mode %3, %4): it chooses the database and the "
                           "printers")
                .arg((p & QFileDevice::WriteOther) != 0 ? QStringLiteral("anyone")
                                                        : QStringLiteral("group ") + info.group(),
                     path, mode, owner),
            QStringLiteral("chmod go-w %1").arg(path));
    }
    if (!faulty)
        add(check, Status::Ok, QStringLiteral("%1 is mode %2, %3").arg(path, mode, owner));
}

void Doctor::checkDataFolderPermissions() {
    // Whoever can write the data folder can replace the database, or plant a link under one of
    // the agent's file names for an agent started as root to write through.
    const QFileInfo folder(setup_.dataFolder);
    // Adds nothing when the folder is missing or its mode is right; the ok line for permissions
    // belongs to the check of agent.ini. Mode 0755 passes, 0775 is a fault.
    if (!folder.isDir() ||
        (folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) == 0)
        return;
    add(QStringLiteral("permissions"), Status::Fault,
        QStringLiteral("group or others can write the data folder %1 (mode %2, %3:%4): they can "
                       "replace the database and the agent's files")
            .arg(setup_.dataFolder, octalMode(folder), folder.owner(), folder.group()),
        QStringLiteral("chmod 700 %1").arg(setup_.dataFolder));
}

// Takes the entries one by one and tests the section first, then the key within it, both without
// regard to case. A missing or unreadable file ends the check at once, as checkConfigReadable has
// told of it.
void Doctor::checkConfigKeys() {
    const QString check = QStringLiteral("keys");
    const IniFile ini = IniFile::load(setup_.config.iniPath);
    if (!ini.exists() || ini.unreadable())
        return;
    bool faulty = false;
    // Unknown sections already reported, in lower case, so that a misspelt section with five keys
    // gives one finding and not five, even if its heading returns in other capitals.
    QSet<QString> toldSections;
    const QStringList sections = AgentConfig::knownSections();
    for (const IniFile::Entry& e : ini.entries()) {
        const bool knownSection =
            std::any_of(sections.begin(), sections.end(), [&](const QString& s) {
                return s.compare(e.section, Qt::CaseInsensitive) == 0;
            });
        if (!knownSection) {
            if (toldSections.contains(e.section.toLower()))
                continue;
            toldSections.insert(e.section.toLower());
            faulty = true;
            // For example [Printer] is one letter from Printers, which is inside the limit of
            // nearest().
            const QString guess = nearest(e.section, sections);
            add(check, Status::Fault,
                QStringLiteral("[%1] is no section the agent reads; its keys are ignored")
                    .arg(e.section),
                guess.isEmpty()
                    ? QStringLiteral("the sections are %1").arg(sections.join(QStringLiteral(", ")))
                    : QStringLiteral("did you mean [%1]?").arg(guess));
            continue;
        }
        // The keys of this section are the names of the printers themselves, so no list of known
        // keys can hold them.
        if (e.section.compare(QStringLiteral("Printers"), Qt::CaseInsensitive) == 0)
            continue;
        const QStringList keys = AgentConfig::knownKeys(e.section);
        if (std::any_of(keys.begin(), keys.end(), [&](const QString& k) {
                return k.compare(e.key, Qt::CaseInsensitive) == 0;
            }))
            continue;
        faulty = true;
        // The guess comes before the full list of keys in the fix; without one the list stands
        // alone.
        const QString guess = nearest(e.key, keys);
        add(check, Status::Fault,
            QStringLiteral("[%1] %2 is no key the agent knows; it is ignored")
                .arg(e.section, e.key),
            (guess.isEmpty() ? QString() : QStringLiteral("did you mean %1? ").arg(guess)) +
                QStringLiteral("the keys of [%1] are %2")
                    .arg(e.section, keys.join(QStringLiteral(", "))));
    }
    // Warnings made when the configuration was loaded. They leave faulty as it is, so the ok line
    // about known keys can stand beside them.
    for (const QString& warning : setup_.config.warnings) {
        // The password's own finding says what to do.
        if (warning.contains(QStringLiteral("ignored because the file can be read")))
            continue;
        add(check, Status::Warning, warning,
            QStringLiteral("correct the line in %1").arg(setup_.config.iniPath));
    }
    if (!faulty)
        add(check, Status::Ok, QStringLiteral("every key is known"));
}

// Opens the connection that the later checks query and leaves it open. A failure is a fault,
// except for a default SQLite file that the agent has yet to make. SQL Server is reached in
// another way and has its own method.
void Doctor::checkDatabase() {
    const QString check = QStringLiteral("database");
    const AgentConfig& config = setup_.config;
    if (config.engine == db::Engine::SqlServer) {
        checkSqlServerDatabase();
        return;
    }
    // A copy, so that the password read below and the changed session setting stay out of the
    // configuration that the other checks use.
    db::ConnectionParams spec = config.connectionSpec();
    QString passwordFrom;
    // The service's credential is used for PostgreSQL, and only when the configuration brought no
    // password; a password set there is kept.
    if (spec.engine == db::Engine::Postgres && spec.password.isEmpty() &&
        !setup_.credentialFile.isEmpty()) {
        QFile credential(setup_.credentialFile);
        // Reads at most 4096 bytes and trims them, since a line break at the end of the file would
        // otherwise become part of the password. If the file cannot be opened the password stays
        // empty, and the attempt to connect shows what comes of it.
        if (credential.open(QIODevice::ReadOnly))
            spec.password = QString::fromUtf8(credential.read(4096)).trimmed();
        if (!spec.password.isEmpty())
            passwordFrom = QStringLiteral(", password from %1 as the service gets it")
                               .arg(setup_.credentialFile);
    }
    // Looked at as it is: an agent's session would add what is missing and hide it.
    spec.agentSession = false;
    // Applies to a database file that the configuration does not name. A named file that is
    // missing goes on to the open below and is reported as a fault if that fails, and so does a
    // link that leads nowhere.
    if (spec.engine == db::Engine::Sqlite && !config.sqliteFileNamed &&
        !QFileInfo::exists(spec.database) && !QFileInfo(spec.database).isSymLink()) {
        add(check, Status::Warning,
            QStringLiteral("%1 does not exist yet: the agent makes it on its first start, with "
                           "the schema and no restaurant in it; requests wait until it is filled")
                .arg(spec.database),
            QStringLiteral("fill it once it is made: the point-of-sale program, or kestrelctl "
                           "init --demo for the demo restaurant"));
        return;
    }
    // Started just before the attempt, so the time in the ok line covers the opening alone and can
    // be compared with ConnectTimeout beside it.
    QElapsedTimer timer;
    timer.start();
    if (!dm_.ADOConnection.open(spec)) {
        const QString fix =
            spec.engine == db::Engine::Sqlite
                ? QStringLiteral("make it with kestrelctl init as the agent's user (sudo -u %1 "
                                 "kestrelctl init), or correct File= in %2")
                      .arg(kInstallUser, config.iniPath)
                : QStringLiteral("check that PostgreSQL runs and accepts %1 from this machine, "
                                 "Host, Port, Name and User in %2, and the password (%3)")
                      .arg(spec.user, config.iniPath,
                           setup_.credentialFile.isEmpty() ? QStringLiteral("KESTREL_DB_PASSWORD")
                                                           : setup_.credentialFile);
        // The driver's text is filled in last: arg() replaces the lowest marker left in the whole
        // string, so a percent sign and digit in that text cannot be taken for one of the
        // message's own.
        add(check, Status::Fault,
            QStringLiteral("cannot reach %1 within ConnectTimeout (%2 s): %3")
                .arg(spec.describe())
                .arg(spec.connectTimeoutSecs)
                .arg(dm_.ADOConnection.lastError().trimmed()),
            fix);
        return;
    }
    add(check, Status::Ok,
        QStringLiteral("reached %1 in %2 ms (ConnectTimeout %3 s)%4")
            .arg(spec.describe())
            .arg(timer.elapsed())
            .arg(spec.connectTimeoutSecs)
            .arg(passwordFrom));
}

// Compares the open database with the scripts in this program: each table and column, and on
// PostgreSQL each procedure. Whatever is missing goes into one finding, because a single run of
// init adds it all. SQL Server is compared by its procedures instead.
void Doctor::checkSchema() {
    const QString check = QStringLiteral("schema");
    // A warning without a fix, since the database check already has the fault and its remedy.
    if (!databaseOpen()) {
        add(check, Status::Warning, QStringLiteral("not checked: no database"));
        return;
    }
    const db::Engine engine = setup_.config.engine;
    if (engine == db::Engine::SqlServer) {
        checkSqlServerProcedures();
        return;
    }
    QSqlDatabase db = dm_.ADOConnection.database();
    QStringList missing;
    int tables = 0;
    for (const auto& [table, columns] : expectedTables(engine)) {
        ++tables;
        QSqlQuery query(db);
        // The condition is never true, so the server returns no rows but still describes the
        // columns. This asks both engines for a table's columns in the same way, works on an empty
        // table and reads no data.
        if (!query.exec(QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 0").arg(table))) {
            // There, but not ours to read: the grants check says so.
            if (!permissionDenied(query.lastError()))
                missing.append(QStringLiteral("table %1").arg(table));
            continue;
        }
        const QSqlRecord record = query.record();
        for (const QString& column : columns) {
            // QSqlRecord finds fields without regard to case, so a column that differs in capitals
            // alone is not reported.
            if (record.indexOf(column) < 0)
                missing.append(QStringLiteral("column %1.%2").arg(table, column));
        }
    }
    int procedures = 0;
    if (engine == db::Engine::Postgres) {
        QSqlQuery query(db);
        QSet<QString> present;
        // Looks in the schema where unqualified names are resolved first, so a procedure of the
        // same name in another schema does not hide a missing one. Names are compared, not
        // argument lists.
        if (query.exec(QStringLiteral("SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON "
                                      "n.oid = p.pronamespace WHERE n.nspname = "
                                      "current_schema()"))) {
            while (query.next())
                present.insert(query.value(0).toString());
        }
        for (const QString& name : expectedFunctions(engine)) {
            ++procedures;
            if (!present.contains(name))
                missing.append(QStringLiteral("procedure %1").arg(name));
        }
    }
    if (!missing.isEmpty()) {
        add(check, Status::Fault,
            QStringLiteral("the database is not the one version %1 needs; missing: %2")
                .arg(QString::fromLatin1(ProgramVersion), missing.join(QStringLiteral(", "))),
            QStringLiteral("run kestrelctl init on it once (it adds what is missing and keeps "
                           "the data)"));
        return;
    }
    // The counts are those of the scripts, gathered in the loops above. SQLite has no procedures
    // to count, hence the second wording.
    add(check, Status::Ok,
        engine == db::Engine::Postgres
            ? QStringLiteral("%1 tables and %2 procedures as version %3 needs them")
                  .arg(tables)
                  .arg(procedures)
                  .arg(QString::fromLatin1(ProgramVersion))
            : QStringLiteral("%1 tables as version %2 needs them (its procedures are built into "
                             "the program)")
                  .arg(tables)
                  .arg(QString::fromLatin1(ProgramVersion)));
}

// Connects through the same function the agent's own way in uses and reads the notes it leaves. A
// refused login is told apart from a server that cannot be reached, because the first is cured by
// the password and the second by the network or the server file. The password is masked before the
// notes go into a message.
void Doctor::checkSqlServerDatabase() {
    const AgentConfig& config = setup_.config;
    QStringList notes;
    QElapsedTimer timer;
    timer.start();
    const bool open = ConnectSqlServerAsAgent(dm_, config, setup_.dataFolder, &notes);
    // Joined before masking, so one replacement covers every note.
    QString said = notes.join(QStringLiteral("; "));
    // A driver may echo its connection string; the password never leaves this program.
    if (!config.SqlLoginPassword.isEmpty())
        said.replace(config.SqlLoginPassword, QStringLiteral("***"));
    // On success the notes are dropped; they serve to explain a failure.
    if (open) {
        add(QStringLiteral("database"), Status::Ok,
            QStringLiteral("reached SQL Server and logged in in %1 ms (ConnectTimeout %2 s)")
                .arg(timer.elapsed())
                .arg(config.connectTimeoutSecs));
        return;
    }
    // This is the wording with which SQL Server refuses a login. Finding it shows that the server
    // answered, so the finding goes under "login" and not under "database".
    static const QRegularExpression refused(QStringLiteral("Login failed for user '([^']*)'"));
    const QRegularExpressionMatch login = refused.match(said);
    if (login.hasMatch()) {
        // The name is the one the server reported, since that is the login whose password has to
        // be corrected.
        add(QStringLiteral("login"), Status::Fault,
            QStringLiteral("SQL Server refused the login %1: the password is wrong or the login "
                           "is disabled")
                .arg(login.captured(1)),
            QStringLiteral("set SqlLoginPassword in %1 (or KESTREL_SQL_LOGIN_PASSWORD) to the "
                           "password of the login %2")
                .arg(config.iniPath, login.captured(1)));
        return;
    }
    // Everything but a refused login ends here, also when the connection left no note at all; the
    // message then says that no connection string opened.
    add(QStringLiteral("database"), Status::Fault,
        QStringLiteral("cannot reach SQL Server within ConnectTimeout (%1 s): %2")
            .arg(config.connectTimeoutSecs)
            .arg(said.isEmpty() ? QStringLiteral("no connection string opened") : said.trimmed()),
        QStringLiteral("check that SQL Server runs and listens where %1 and registry.ini in %2 "
                       "say, and that this machine may reach it")
            .arg(db::ConnectionSetup::serverFileName(), setup_.dataFolder));
}

// Compares the server's catalogue with the procedure bodies built into this program: each
// procedure must exist and have every @name that the body uses. Only absences are reported, so
// additional procedures or parameters on the server do no harm.
void Doctor::checkSqlServerProcedures() {
    const QString check = QStringLiteral("schema");
    // Parameter names as the server keeps them (with their @), per procedure.
    QHash<QString, QSet<QString>> present;
    QSqlQuery query(dm_.ADOConnection.database());
    // FreeTDS answers no scrolling cursor: rows come forward only.
    query.setForwardOnly(true);
    // The left join keeps a procedure without parameters, as one row whose parameter name is null;
    // an inner join would drop it, and it would be reported as missing.
    if (!query.exec(QStringLiteral(
            "SELECT p.name AS procedure_name, pa.name AS parameter_name FROM sys.procedures p "
            "LEFT JOIN sys.parameters pa ON pa.object_id = p.object_id "
            "ORDER BY p.name, pa.parameter_id"))) {
        add(check, Status::Fault,
            QStringLiteral("cannot read the procedures from the server's catalogue: %1")
                .arg(query.lastError().text().trimmed()),
            QStringLiteral("the SQL login needs VIEW DEFINITION on the procedures"));
        return;
    }
    while (query.next()) {
        // The [] operator makes an empty set at the first row of a procedure, which is what
        // records a procedure without parameters as present. Names are lowered here and again when
        // looked up, so case plays no part.
        QSet<QString>& parameters = present[query.value(0).toString().toLower()];
        if (!query.value(1).isNull())
            parameters.insert(query.value(1).toString().toLower());
    }
    // The procedures of our contract, less those of the claims and the ticket ledger: the agent
    // keeps neither on SQL Server, whose installation has no such procedures.
    static const QStringList notOnSqlServer{
        QStringLiteral("RMA_SelectClaim"), QStringLiteral("RMA_Release"),
        QStringLiteral("RMA_Renew"),       QStringLiteral("RAT_Select"),
        QStringLiteral("RAT_Start"),       QStringLiteral("RAT_Confirm")};
    const db::ProcedureCatalog& catalogue = db::ProcedureCatalog::builtIn();
    QStringList names = catalogue.names();
    // Must come before the comparison, or every SQL Server installation would be told that the
    // claim and ticket procedures are missing. It also keeps them out of the number in the ok
    // line.
    names.removeIf([](const QString& name) { return notOnSqlServer.contains(name); });
    names.sort(Qt::CaseInsensitive);
    static const QRegularExpression at(QStringLiteral("@\\w+"));
    // Strips line comments first, since an @word inside one would be taken for a parameter.
    static const QRegularExpression comment(QStringLiteral("--[^\\n]*"));
    QStringList missing;
    for (const QString& name : std::as_const(names)) {
        const auto found = present.constFind(name.toLower());
        // A missing procedure is named once, without a list of its parameters.
        if (found == present.constEnd()) {
            missing.append(QStringLiteral("procedure %1").arg(name));
            continue;
        }
        QStringList absent;
        // remove() changes the string it is called on, so it works on a copy and not on the shared
        // catalogue. The name was taken from that same catalogue, so find() has an entry to
        // return.
        const QString body = QString(*catalogue.find(name)).remove(comment);
        for (auto it = at.globalMatch(body); it.hasNext();) {
            const QString parameter = it.next().captured(0);
            // A parameter used several times is listed once: if a body names @PTL_ID twice and the
            // server lacks it, the finding has one "parameter @PTL_ID of" entry.
            if (!found->contains(parameter.toLower()) && !absent.contains(parameter))
                absent.append(parameter);
        }
        if (!absent.isEmpty())
            missing.append(
                QStringLiteral("parameter %1 of %2").arg(absent.join(QStringLiteral(", ")), name));
    }
    if (!missing.isEmpty()) {
        add(check, Status::Fault,
            QStringLiteral("the SQL Server database lacks what version %1 calls: %2")
                .arg(QString::fromLatin1(ProgramVersion), missing.join(QStringLiteral(", "))),
            QStringLiteral("the database belongs to the point-of-sale installation: have its "
                           "procedures brought to the version this agent needs (kestrelctl "
                           "init does not change it)"));
        return;
    }
    add(check, Status::Ok,
        QStringLiteral("%1 procedures with their parameters as version %2 calls them")
            .arg(names.size())
            .arg(QString::fromLatin1(ProgramVersion)));
}

// Reports the [Agent] errors that checkConfigReadable passed over, then weighs the claim lease
// against the service's watchdog. It needs no database.
void Doctor::checkClaims() {
    const QString check = QStringLiteral("claims");
    const AgentConfig& config = setup_.config;
    bool faulty = false;
    for (const QString& error : config.errors) {
        if (!error.contains(QStringLiteral("[Agent]")))
            continue;
        faulty = true;
        add(check, Status::Fault, error,
            QStringLiteral("correct [Agent] in %1; the agent does not start on it")
                .arg(config.iniPath));
    }
    // Looked at only when [Agent] gave no error, because the number may otherwise not be the one
    // that was written. The lease must be longer than the watchdog's time, not equal to it: 60 is
    // a fault, 61 passes.
    if (!faulty && config.claimLeaseSecs <= kWatchdogSecs) {
        faulty = true;
        add(check, Status::Fault,
            QStringLiteral("ClaimLease=%1 s is not above the service watchdog's %2 s: a request "
                           "whose agent is restarted can be printed again without the repeat "
                           "mark's reason, while the first copy is still coming out")
                .arg(config.claimLeaseSecs)
                .arg(kWatchdogSecs),
            QStringLiteral("set [Agent] ClaimLease=120 (or more than your longest print) in %1")
                .arg(config.iniPath));
    }
    if (!faulty)
        add(check, Status::Ok,
            QStringLiteral("ClaimLease %1 s, Backlog %2, MaxCopies %3")
                .arg(config.claimLeaseSecs)
                .arg(config.backlogDrain ? QStringLiteral("drain") : QStringLiteral("steady"))
                .arg(config.maxCopies));
}

// Fetches the list of print lines with one procedure, then each line's fonts, paper and margins
// with another. It needs the open connection. An exception on the way is turned into false and a
// text in error; the list may be half filled then and must not be used.
bool Doctor::printLines(QList<PrintLine>* lines, QString* error) {
    lines->clear();
    try {
        auto all = dm_.NewStoredProc();
        all->setCommandText(QStringLiteral("PTL_SelectAll"));
        all->open();
        // The values follow the order of PrintLine's members. The paper type starts at -1, which
        // means that no profile was read. The printer's name is trimmed, so one made of spaces
        // counts as none.
        for (all->first(); !all->eof(); all->next())
            lines->append({all->field(QStringLiteral("PTL_ID")).asInteger(),
                           all->field(QStringLiteral("PTL_Name")).asString(),
                           all->field(QStringLiteral("PTL_PrinterName")).asString().trimmed(),
                           {},
                           {},
                           -1,
                           0,
                           0});
        all->close();
        // A second pass, after the list's procedure has been closed, so the two result sets are
        // not open on the connection together.
        for (PrintLine& line : *lines) {
            auto profile = dm_.NewStoredProc();
            profile->setCommandText(QStringLiteral("PTL_SearchID"));
            profile->addParameter(QStringLiteral("@PTL_ID"), db::ParamType::Integer, line.id);
            profile->open();
            // A line whose profile returns no row keeps the defaults, and with them the -1 that
            // checkReceiptPaper skips.
            if (!profile->eof()) {
                line.titleFont = profile->field(QStringLiteral("PTL_TitleFont")).asString();
                line.font = profile->field(QStringLiteral("PTL_Font")).asString();
                // Keeps the low byte: a stored 0x105 is read as 5. The result is 0 to 255, so a
                // profile that was read cannot be mistaken for the -1.
                line.paperType = profile->field(QStringLiteral("PTL_Type")).asInteger() & 0xFF;
                line.leftMargin = profile->field(QStringLiteral("PTL_LeftMargin")).asFloat();
                line.rightMargin = profile->field(QStringLiteral("PTL_RightMargin")).asFloat();
            }
            profile->close();
        }
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// First gathers which printers are wanted and by whom, then asks each of them once. With a
// database these are the printers of the print lines and of the cash box; without one, those of
// agent.ini.
void Doctor::checkPrinters() {
    const QString check = QStringLiteral("printer");
    // The printers to look at, with who uses each.
    QList<QPair<QString, QString>> wanted;
    const auto want = [&wanted](const QString& printer, const QString& user) {
        auto it = std::find_if(wanted.begin(), wanted.end(), [&](const QPair<QString, QString>& w) {
            return w.first.compare(printer, Qt::CaseInsensitive) == 0;
        });
        if (it == wanted.end())
            wanted.append({printer, user});
        else
            it->second += QStringLiteral(", ") + user;
    };
    if (databaseOpen()) {
        QList<PrintLine> lines;
        QString error;
        // Without the lines nothing more can be said, so the check ends with this one fault. The
        // error's text decides the advice: missing rights lead to the grants, anything else to the
        // schema.
        if (!printLines(&lines, &error)) {
            add(check, Status::Fault,
                QStringLiteral("the print lines cannot be read: %1").arg(error),
                error.contains(QStringLiteral("permission denied"))
                    ? QStringLiteral("grant the agent's role its rights (see grants)")
                    : QStringLiteral("run kestrelctl init on the database"));
            return;
        }
        for (const PrintLine& line : lines) {
            // A warning and not a fault: this line's tickets are not printed, but the others' can
            // be.
            if (line.printer.isEmpty()) {
                add(check, Status::Warning,
                    QStringLiteral("print line %1 \"%2\" names no printer; its tickets are not "
                                   "printed")
                        .arg(line.id)
                        .arg(line.name),
                    QStringLiteral("give it a printer in the point-of-sale program"));
                continue;
            }
            want(line.printer, QStringLiteral("print line %1 \"%2\"").arg(line.id).arg(line.name));
        }
        if (lines.isEmpty())
            add(check, Status::Warning, QStringLiteral("the database has no print lines"),
                QStringLiteral("set them up in the point-of-sale program"));
        // The invoices go to the cash box's printers whatever the print lines name.
        for (const QString& key :
             {QStringLiteral("CashBoxPriterName"), QStringLiteral("CashBoxPriterName2")}) {
            // An unset or blank setting is skipped. A printer that a print line already names gets
            // one more user and no second check.
            const QString printer = cashBoxSetting(key).trimmed();
            if (!printer.isEmpty())
                want(printer, QStringLiteral("the cash-box settings' %1").arg(key));
        }
    } else {
        // The printers the configuration names can still be asked without a database; CUPS queues
        // that only a print line would name cannot be known here.
        for (const platform::InstalledPrinter& p : setup_.config.printers)
            want(p.name, QStringLiteral("agent.ini"));
        add(check, Status::Warning,
            QStringLiteral("the print lines are not checked: no database; only the printers of "
                           "agent.ini are"));
    }
    for (const QPair<QString, QString>& entry : wanted)
        checkPrinter(entry.first, entry.second);
}

// Looks the name up among the installed printers, then asks that printer for its state and takes
// over its level as the finding's status.
void Doctor::checkPrinter(const QString& name, const QString& users) {
    const QString check = QStringLiteral("printer");
    const QString who = QStringLiteral("\"%1\" (%2)").arg(name, users);
    const platform::PrinterSnapshot snapshot =
        platform::InstalledPrinters(setup_.config.printers, setup_.spooler).snapshot();
    const int index = snapshot.indexOf(name);
    // The error CUPS gave is added when there is one, because a queue also seems to be absent when
    // CUPS does not answer.
    if (index < 0) {
        add(check, Status::Fault,
            QStringLiteral("%1 is not installed%2")
                .arg(who, snapshot.cupsError.isEmpty()
                              ? QString()
                              : QStringLiteral(" (CUPS: %1)").arg(snapshot.cupsError)),
            QStringLiteral("add a CUPS queue of that name (lpadmin -p %1 -E -v URI -m "
                           "MODEL), or a line under [Printers] in %2 (%1=pdf:out/folder, "
                           "%1=escpos:tcp://ADDRESS); kestrelctl printers lists what is "
                           "installed")
                .arg(name, setup_.config.iniPath));
        return;
    }
    // Asked as the agent asks it: what stops its tickets is a fault here, and only that.
    const std::unique_ptr<print::Printer> printer =
        print::MakePrinter(snapshot.entries[index], setup_.spooler);
    const print::PrinterState state = printer->status();
    const Status status = state.level == print::PrinterState::Level::Fault     ? Status::Fault
                          : state.level == print::PrinterState::Level::Warning ? Status::Warning
                                                                               : Status::Ok;
    // The printer supplies its own label, description and remedy, so this check needs no knowledge
    // of the kinds of printer.
    add(check, status,
        QStringLiteral("%1, %2: %3").arg(who, printer->describe().label, state.describe()),
        printer->remedy(state));
}

// Reads one setting through the shared connection, so it must be called with the database open, as
// checkPrinters does.
QString Doctor::cashBoxSetting(const QString& key) {
    AppState state;
    const FixedRegionalSettings regional;
    const db::SystemSettings settings(dm_, state, regional);
    // The agent reads them as its own user.
    return settings.ReadSetting(key, 3);
}

// A print line whose pages a receipt printer must shrink: an A5 sheet on an 80 mm roll comes
// out at half size, a 78 mm page without margins at 92 %.
void Doctor::checkReceiptPaper() {
    // Says nothing without a database; the printer check has already warned that the print lines
    // are not looked at.
    if (!databaseOpen())
        return;
    QList<PrintLine> lines;
    QString error;
    if (!printLines(&lines, &error))
        return; // said by the printer check
    for (const PrintLine& line : lines) {
        // Looks only among the receipt printers of the configuration, whose dots and resolution
        // are known here. A line that prints to a CUPS queue or to a file finds nothing and is
        // skipped.
        const auto receipt =
            std::find_if(setup_.config.printers.begin(), setup_.config.printers.end(),
                         [&](const platform::InstalledPrinter& p) {
                             return p.kind == platform::InstalledPrinter::Kind::Receipt &&
                                    p.name.compare(line.printer, Qt::CaseInsensitive) == 0;
                         });
        if (line.paperType < 0 || receipt == setup_.config.printers.end())
            continue;
        const ReceiptPrinter& printer = receipt->receipt;
        // The page as the layout sets it up.
        report::PageSetup page;
        QString paper;
        // Types 0 and 1 are A4, 2 and 3 are A5, and the odd one of each pair is landscape. Type 4
        // is a 56 mm roll; every other value is taken as a 78 mm roll.
        switch (line.paperType) {
        case 0:
        case 1:
            page.setPaper(report::Paper::A4);
            paper = QStringLiteral("A4");
            break;
        case 2:
        case 3:
            page.setPaper(report::Paper::A5);
            paper = QStringLiteral("A5");
            break;
        default:
            page.setPaper(report::Paper::Custom);
            page.setWidth(line.paperType == 4 ? 56 : 78);
            paper = QStringLiteral("%1 mm").arg(page.width());
            break;
        }
        // Remembered for the advice: a sheet should be given another paper type, a roll page only
        // wider margins.
        const bool sheet = page.paper() != report::Paper::Custom;
        page.setOrientation(line.paperType == 1 || line.paperType == 3
                                ? report::Orientation::Landscape
                                : report::Orientation::Portrait);
        if (line.paperType == 1 || line.paperType == 3)
            paper += QStringLiteral(" landscape");
        double printable = page.width() - line.leftMargin - line.rightMargin;
        // Margins that leave nothing are disregarded: on a 78 mm page, 40 mm at either side would
        // leave -2, so the full 78 mm are used.
        if (printable <= 0)
            printable = page.width();
        const int dots = printer.dotsFor(page.width());
        const double scale = report::BitmapTarget::scaleFor(dots, printer.dpi, printable);
        // Rounded before the test, so a loss too small to show as a whole percent gives no
        // warning: 0.996 becomes 100 and passes, 0.92 becomes 92 and is reported.
        const long percent = std::lround(scale * 100);
        if (percent >= 100)
            continue;
        // Dots to millimetres, at 25.4 mm to the inch. A head of 576 dots at 203 dpi prints 72.07
        // mm, rounded to 72 and called an 80 mm roll; 384 dots print 48.05 mm, called a 58 mm
        // roll. The range of a few millimetres lets rolls with slightly fewer dots get the
        // familiar name too.
        const double rollPrintsMm = dots * 25.4 / printer.dpi;
        const long rollMm = std::lround(rollPrintsMm);
        const QString roll = rollMm >= 70 && rollMm <= 72   ? QStringLiteral("an 80 mm roll")
                             : rollMm >= 46 && rollMm <= 48 ? QStringLiteral("a 58 mm roll")
                                                            : QStringLiteral("a roll printing "
                                                                             "%1 mm")
                                                                  .arg(rollMm);
        // Margins that leave the roll's printed width, in half millimetres.
        const auto margin = [](double mm) { return std::ceil(mm * 2) / 2; };
        const QString who = QStringLiteral("print line %1 \"%2\"").arg(line.id).arg(line.name);
        // Half of what the page is wider than the print goes to each side, rounded up so that the
        // rest surely fits. With 72.07 mm printed, (78 - 72.07) / 2 is 2.97, which becomes 3 mm
        // and leaves 72. For a sheet the sum is done with the 78 mm roll it is advised to change
        // to.
        const QString fix =
            sheet ? QStringLiteral("give %1 a roll paper type (5: 78 mm, 4: 56 mm) with side "
                                   "margins of %2 mm, or print it on a sheet printer")
                        .arg(who)
                        .arg(margin((78 - rollPrintsMm) / 2))
                  : QStringLiteral("give %1 side margins of %2 mm: the %3 mm its roll prints")
                        .arg(who)
                        .arg(margin((page.width() - rollPrintsMm) / 2))
                        .arg(std::floor(rollPrintsMm));
        add(QStringLiteral("paper"), Status::Warning,
            QStringLiteral("%1 lays out %2 pages on %3: printed at %4 %")
                .arg(receipt->name, paper, roll)
                .arg(percent),
            fix);
    }
}

void Doctor::checkFonts() {
    const QString check = QStringLiteral("fonts");
    // Qt's font database needs a QGuiApplication. The cast also gives null when there is no
    // application object at all.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        add(check, Status::Warning, QStringLiteral("not checked without a GUI application"));
        return;
    }
    // The report form's own faces, then each profile's.
    QStringList names{QStringLiteral("B Titr"), QStringLiteral("Tahoma")};
    QList<PrintLine> lines;
    QString error;
    // Without a database, or if the lines cannot be read, the form's own two faces are still
    // checked; the reason is told by the printer check.
    if (databaseOpen() && printLines(&lines, &error)) {
        for (const PrintLine& line : lines)
            names << line.titleFont << line.font;
    }
    QStringList seen;
    bool faulty = false;
    QStringList used;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        // Each name is looked at once, whatever its capitals. Barcode fonts are left out, as no
        // installed family is looked for under their names.
        if (name.isEmpty() || seen.contains(name, Qt::CaseInsensitive) ||
            report::FontResolver::isBarcode(name))
            continue;
        seen.append(name);
        const QStringList families = report::FontResolver::familiesFor(name);
        QString drawnWith;
        // The families come in order of preference, so the search must stop at the first one
        // present.
        for (const QString& family : families) {
            if (QFontDatabase::hasFamily(family)) {
                drawnWith = family;
                break;
            }
        }
        if (drawnWith.isEmpty()) {
            faulty = true;
            add(check, Status::Fault,
                QStringLiteral("no face can draw \"%1\": none of %2 is installed")
                    .arg(name, families.join(QStringLiteral(", "))),
                QStringLiteral("apt install fonts-farsiweb fonts-dejavu-core fonts-noto-core"));
            continue;
        }
        // "B Titr" and "Titr" are meant to be Titr: a heading in a sans face is a wrong ticket.
        if (families.constFirst() == QStringLiteral("Titr") && drawnWith != families.constFirst()) {
            faulty = true;
            add(check, Status::Fault,
                QStringLiteral("\"%1\" needs the Titr face, which is not installed (it would be "
                               "drawn with %2)")
                    .arg(name, drawnWith),
                QStringLiteral("apt install fonts-farsiweb"));
            continue;
        }
        const QString lower = name.toLower();
        // These names have replacements that are meant for them, so being drawn with another
        // family is no reason to warn. A missing Titr has already been reported as a fault above.
        const bool mapped =
            lower == u"tahoma" || lower == u"arial" || lower == u"b titr" || lower == u"titr";
        // families has a first element here, since drawnWith was found in it. A name outside the
        // mapped ones whose first choice is missing is still printed, in another face, hence a
        // warning.
        if (!mapped && drawnWith != families.constFirst())
            add(check, Status::Warning,
                QStringLiteral("\"%1\" is not installed; drawn with %2").arg(name, drawnWith),
                QStringLiteral("install the face, or choose another in the print line"));
        used.append(QStringLiteral("%1 as %2").arg(name, drawnWith));
    }
    // Names with a warning are in the list too, each with the face that replaces it, so the ok
    // line can follow warnings.
    if (!faulty)
        add(check, Status::Ok,
            QStringLiteral("the print profiles' faces are here: %1")
                .arg(used.join(QStringLiteral(", "))));
}

// Goes from the worst to the mildest and stops at the first trouble: an unknown zone, a clock far
// in the past, no zone set, and a zone that is UTC. Each later message relies on the earlier tests
// having passed.
void Doctor::checkClock() {
    const QString check = QStringLiteral("clock");
    QString zone = qEnvironmentVariable("TZ");
    // A colon may stand before the name in TZ: ":Asia/Tehran" means the same zone as
    // "Asia/Tehran", and with the colon no such file would be found.
    if (zone.startsWith(u':'))
        zone = zone.mid(1);
    if (!zone.isEmpty()) {
        // An absolute path is taken as the zone file itself; any other name is looked for in the
        // system's zone folder. A folder such as "Asia" is not a zone, so isFile() is asked and
        // not exists().
        const bool known = zone.startsWith(u'/')
                               ? QFileInfo(zone).isFile()
                               : QFileInfo(QStringLiteral("/usr/share/zoneinfo/") + zone).isFile();
        if (!known) {
            add(check, Status::Fault,
                QStringLiteral("the time zone TZ=%1 is not known to this machine: ticket times "
                               "and solar dates would be taken as UTC")
                    .arg(zone),
                QStringLiteral("unset TZ or name a zone of /usr/share/zoneinfo (TZ=Asia/Tehran)"));
            return;
        }
    }
    const QDateTime now = clock_.now();
    const QString zoneId = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // Judged by the year alone, through the clock handed in, so another clock can be put in its
    // place.
    if (now.date().year() < kEarliestYear) {
        add(check, Status::Fault,
            QStringLiteral("the clock says %1: tickets would carry a wrong solar date")
                .arg(now.toString(Qt::ISODate)),
            QStringLiteral("set the clock (timedatectl set-ntp true, or timedatectl set-time)"));
        return;
    }
    const QString text =
        QStringLiteral("%1 %2, solar %3")
            .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm")), zoneId, TodaySolarText(clock_));
    // Matters only when TZ is not set, since TZ takes precedence over /etc/localtime.
    if (zone.isEmpty() && !QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        add(check, Status::Warning,
            QStringLiteral("%1: no /etc/localtime, so times are UTC").arg(text),
            QStringLiteral("timedatectl set-timezone Asia/Tehran (or the restaurant's zone)"));
        return;
    }
    // A warning and not a fault: a restaurant may really keep UTC, which the program cannot tell.
    if (zoneId == QStringLiteral("UTC") || zoneId == QStringLiteral("Etc/UTC")) {
        add(check, Status::Warning, QStringLiteral("%1: tickets show UTC times").arg(text),
            QStringLiteral("if the restaurant is not on UTC: timedatectl set-timezone "
                           "Asia/Tehran (or its zone)"));
        return;
    }
    add(check, Status::Ok, text);
}

// Tells from the lock in the data folder whether an agent is running there, and then whether that
// agent is the service. Only an agent outside the service on a packaged install is a fault.
void Doctor::checkOtherAgent() {
    const QString check = QStringLiteral("other-agent");
    // Joined without a separator, because the data folder's path ends with one.
    const QString path = setup_.dataFolder + platform::DataFolderLock::fileName();
    if (!QFileInfo::exists(path)) {
        add(check, Status::Ok, QStringLiteral("no agent runs on %1").arg(setup_.dataFolder));
        return;
    }
    QString pid;
    // The file alone proves nothing, as it can outlast the agent that made it; what counts is
    // whether the lock is held. The process id may stay empty, and the messages then show "?".
    const platform::DataFolderLock::Probe probe =
        platform::DataFolderLock::probe(setup_.dataFolder, &pid);
    if (probe == platform::DataFolderLock::Probe::Unknown) {
        add(check, Status::Warning,
            QStringLiteral("cannot open %1 to see whether an agent runs").arg(path));
        return;
    }
    if (probe == platform::DataFolderLock::Probe::Free) {
        add(check, Status::Ok, QStringLiteral("no agent runs on %1").arg(setup_.dataFolder));
        return;
    }
    // On a system run by systemd this file names the unit a process belongs to, which tells the
    // service from an agent started by hand. An empty id is ruled out before the file is opened. A
    // file that cannot be read counts as not the service.
    QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(pid));
    const bool service = !pid.isEmpty() && cgroup.open(QIODevice::ReadOnly) &&
                         cgroup.readAll().contains("/remote-action.service");
    if (service) {
        add(check, Status::Ok,
            QStringLiteral("the service remote-action runs on %1 (pid %2)")
                .arg(setup_.dataFolder, pid));
        return;
    }
    // Only the packaged install has a service to start on the folder.
    if (!setup_.packaged) {
        add(check, Status::Ok,
            QStringLiteral("an agent (pid %1) runs on %2")
                .arg(pid.isEmpty() ? QStringLiteral("?") : pid, setup_.dataFolder));
        return;
    }
    add(check, Status::Fault,
        QStringLiteral("another agent (pid %1) runs on %2, not as the service: the service "
                       "cannot start beside it")
            .arg(pid.isEmpty() ? QStringLiteral("?") : pid, setup_.dataFolder),
        QStringLiteral("end it (kill %1), then systemctl restart remote-action").arg(pid));
}

// Checks as another account would be checked, without becoming it: picks the user, looks up the
// account, then tests file by file what the agent has to read and write. All problems go into one
// finding, since one change of owner usually cures several.
void Doctor::checkServiceUser() {
    const QString check = QStringLiteral("service-user");
    if (!setup_.packaged && setup_.serviceUser.isEmpty()) {
        add(check, Status::Ok,
            QStringLiteral("not the packaged install, so no service user to check (--user NAME "
                           "checks one)"));
        return;
    }
    // A user named by the caller comes first. Otherwise root stands for the packaged service's
    // user, because root's own rights would tell nothing, and any other user is checked as itself.
    const QString name = !setup_.serviceUser.isEmpty() ? setup_.serviceUser
                         : RunningAsRoot()             ? kInstallUser
                                                       : CurrentUserName();
    const ServiceAccount who = ServiceAccountOf(name);
    if (!who.found) {
        add(check, Status::Fault,
            QStringLiteral("there is no user %1 for the service to run as").arg(name),
            QStringLiteral("install the package (it makes the user), or: useradd --system "
                           "--home-dir /var/lib/kestrel --shell /usr/sbin/nologin %1")
                .arg(name));
        return;
    }
    QStringList problems;
    QString why;
    // The rights are given as Unix digits: 4 to read, 2 to write, 6 for both, and 3 to write in a
    // folder and enter it. A missing agent.ini is no problem of rights and is passed over.
    if (QFileInfo::exists(setup_.config.iniPath) &&
        !ServiceAccountMayAccess(setup_.config.iniPath, who, 4, &why))
        problems.append(why);
    // The folders it writes: made by the agent when missing, so their parent then.
    auto writable = [&](QString folder) {
        // Climbs to the nearest folder that exists, where the missing ones would have to be made.
        // The path is cleaned first, since for one that ends with a separator the first step up
        // would only take that off. folder is a copy, so the caller's path stays as it was.
        while (!QFileInfo::exists(folder) && folder != QStringLiteral("/"))
            folder = QFileInfo(QDir::cleanPath(folder)).absolutePath();
        if (!ServiceAccountMayAccess(folder, who, 3, &why))
            problems.append(why);
    };
    writable(setup_.dataFolder);
    const AgentConfig& config = setup_.config;
    // Other engines keep their data on a server, where file rights here mean nothing. An SQLite
    // file that is missing is the database check's concern.
    if (config.engine == db::Engine::Sqlite && QFileInfo::exists(config.sqliteFile)) {
        if (!ServiceAccountMayAccess(config.sqliteFile, who, 6, &why))
            problems.append(why);
    }
    for (const platform::InstalledPrinter& printer : config.printers) {
        // A file printer needs a folder it can write; a receipt printer on a device needs write
        // access to it, and then the advice is the lp group. A device that is not there is passed
        // over, as its rights cannot be read. Printers reached in other ways need no file rights
        // here.
        if (printer.kind == platform::InstalledPrinter::Kind::File)
            writable(printer.directory);
        else if (printer.receipt.transport == ReceiptPrinter::Transport::Device &&
                 QFileInfo::exists(printer.receipt.devicePath) &&
                 !ServiceAccountMayAccess(printer.receipt.devicePath, who, 2, &why))
            problems.append(why + QStringLiteral(" (usermod -aG lp %1)").arg(name));
    }
    // Two printers that share a folder would otherwise give the same sentence twice.
    problems.removeDuplicates();
    if (!problems.isEmpty()) {
        add(check, Status::Fault,
            QStringLiteral("user %1: %2").arg(name, problems.join(QStringLiteral("; "))),
            QStringLiteral("give %1 what it needs: chown -R %1:%1 %2, and agent.ini mode 0640 "
                           "root:%1 (or 0600 %1)")
                .arg(name, setup_.dataFolder));
        return;
    }
    add(check, Status::Ok,
        QStringLiteral("user %1 can read %2 and write %3 and the printers' folders")
            .arg(name, setup_.config.iniPath, setup_.dataFolder));
}

// Looks at the mount, not at the file modes: on a file system mounted read-only even root cannot
// write, and chmod is no help. It needs no open database.
void Doctor::checkReadOnlyMounts() {
    const QString check = QStringLiteral("mounts");
    // The database file has its own entry because the configuration can put it on another disk
    // than the data folder. With a server engine there is no such file.
    QList<QPair<QString, QString>> places{{QStringLiteral("the data folder"), setup_.dataFolder}};
    if (setup_.config.engine == db::Engine::Sqlite)
        places.append({QStringLiteral("the database"), setup_.config.sqliteFile});
    bool faulty = false;
    for (const auto& [what, path] : places) {
        const QString mount = readOnlyMountOf(path);
        if (mount.isEmpty())
            continue;
        faulty = true;
        add(check, Status::Fault,
            QStringLiteral("%1 %2 is on %3, which is mounted read-only: the agent can neither "
                           "mark requests nor keep its lock and status there")
                .arg(what, path, mount),
            QStringLiteral("remount it read-write (mount -o remount,rw %1), or move %2 to a "
                           "writable disk")
                .arg(mount, path));
    }
    if (!faulty)
        add(check, Status::Ok,
            QStringLiteral("the data folder%1 on writable file systems")
                .arg(setup_.config.engine == db::Engine::Sqlite
                         ? QStringLiteral(" and the database are")
                         : QStringLiteral(" is")));
}

// Compares the rights the connected role holds with those the agent's procedures need, table by
// table. PostgreSQL only; the connection must be made as the agent's role for the answer to be
// about that role.
void Doctor::checkGrants() {
    if (!onPostgres())
        return;
    const QString check = QStringLiteral("grants");
    const QString role = setup_.config.pgUser;
    QSqlQuery query(dm_.ADOConnection.database());
    // has_table_privilege without a role name asks about the current one, and counts rights it has
    // through other roles as well. The kinds r and p are ordinary and partitioned tables, which
    // leaves out views, indexes and sequences.
    if (!query.exec(QStringLiteral(
            "SELECT c.relname, has_table_privilege(c.oid, 'SELECT'), "
            "has_table_privilege(c.oid, 'INSERT'), has_table_privilege(c.oid, 'UPDATE'), "
            "has_table_privilege(c.oid, 'DELETE') FROM pg_class c JOIN pg_namespace n ON "
            "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN "
            "('r', 'p')"))) {
        add(check, Status::Warning,
            QStringLiteral("the role's rights cannot be read: %1")
                .arg(query.lastError().text().trimmed()));
        return;
    }
    QHash<QString, QStringList> held;
    while (query.next()) {
        QStringList rights;
        // In the order of the query's columns: names[0] belongs to column 1 and names[3] to column
        // 4, with the table's name in column 0. A change to one needs the same change to the
        // other.
        const char* names[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        for (int i = 0; i < 4; ++i)
            if (query.value(i + 1).toBool())
                rights.append(QLatin1String(names[i]));
        held.insert(query.value(0).toString(), rights);
    }
    QStringList lacking;
    for (const auto& table : expectedTables(db::Engine::Postgres)) {
        const auto it = held.constFind(table.first);
        if (it == held.cend())
            continue; // the schema check names it
        // Every table must be readable; writeRightsFor adds the rest. ActionLog needs SELECT and
        // INSERT, so a role that may only read it is reported as lacking "INSERT on ActionLog".
        QStringList needed{QStringLiteral("SELECT")};
        const QString writes = writeRightsFor(table.first);
        if (!writes.isEmpty())
            needed += writes.split(QStringLiteral(", "));
        QStringList missing;
        for (const QString& right : needed)
            if (!it->contains(right))
                missing.append(right);
        // The rights of one table are joined with a slash, as the comma separates the tables:
        // "INSERT/DELETE on RemoteActionTicket".
        if (!missing.isEmpty())
            lacking.append(QStringLiteral("%1 on %2").arg(missing.join(u'/'), table.first));
    }
    if (lacking.isEmpty()) {
        add(check, Status::Ok,
            QStringLiteral("role %1 may read and write what the agent needs").arg(role));
        return;
    }
    add(check, Status::Fault,
        QStringLiteral("role %1 lacks rights the agent's procedures need: %2")
            .arg(role, lacking.join(QStringLiteral(", "))),
        QStringLiteral("as the database's owner: GRANT SELECT, INSERT, UPDATE, DELETE ON ALL "
                       "TABLES IN SCHEMA %1 TO %2 (kestrelctl init does not grant rights)")
            .arg(QStringLiteral("public"), role));
}

// Looks for the trigger that announces new requests. Its absence is a warning, since polling still
// finds them, only later.
void Doctor::checkInsertTrigger() {
    if (!onPostgres())
        return;
    const QString check = QStringLiteral("wake-up");
    QSqlQuery query(dm_.ADOConnection.database());
    // to_regclass gives null for a table that does not exist, where a plain cast would fail the
    // query. The inner quotes keep the capitals, which PostgreSQL would otherwise fold to lower
    // case. A tgenabled of D marks a disabled trigger, which counts as none.
    if (!query.exec(QStringLiteral("SELECT to_regclass('\"RemoteAction\"') IS NOT NULL, "
                                   "EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = "
                                   "to_regclass('\"RemoteAction\"') AND t.tgname = "
                                   "'RMA_Inserted' AND t.tgenabled <> 'D')")) ||
        !query.next()) {
        add(check, Status::Warning,
            QStringLiteral("the queue's insert trigger cannot be looked for: %1")
                .arg(query.lastError().text().trimmed()));
        return;
    }
    if (!query.value(0).toBool())
        return; // no queue: the schema check names it
    if (query.value(1).toBool()) {
        add(check, Status::Ok,
            QStringLiteral("the queue's trigger RMA_Inserted wakes the agent as a request is "
                           "queued"));
        return;
    }
    add(check, Status::Warning,
        QStringLiteral("the queue has no (enabled) insert trigger RMA_Inserted: new requests are "
                       "found only by polling, up to 3 s late"),
        QStringLiteral("run kestrelctl init on the database as its owner (it adds the trigger "
                       "and keeps the data)"));
}

// Asks for the setting as it holds in this session, so a value set for the role or the database is
// seen as well as one from postgresql.conf. If the question fails the check stays silent.
void Doctor::checkDurability() {
    if (!onPostgres())
        return;
    const QString check = QStringLiteral("durability");
    QSqlQuery query(dm_.ADOConnection.database());
    if (!query.exec(QStringLiteral("SELECT current_setting('synchronous_commit')")) ||
        !query.next())
        return;
    const QString value = query.value(0).toString();
    // The other values all wait at least until the server's own disk has the commit, so off alone
    // is reported.
    if (value.compare(QStringLiteral("off"), Qt::CaseInsensitive) != 0) {
        add(check, Status::Ok, QStringLiteral("synchronous_commit is %1").arg(value));
        return;
    }
    add(check, Status::Warning,
        QStringLiteral("synchronous_commit is off: the server acknowledges a claim or a mark "
                       "before it is on its disk, so after a server crash a request can be "
                       "printed again without the repeat mark"),
        QStringLiteral("ALTER DATABASE \"%1\" SET synchronous_commit = on (and for the role, "
                       "or in postgresql.conf, wherever it was turned off)")
            .arg(setup_.config.pgDatabase));
}

// Compares this machine's clock with the database server's, because claims are timed by the one
// and tickets by the other. A query that fails adds no finding.
void Doctor::checkServerClock() {
    if (!onPostgres())
        return;
    const QString check = QStringLiteral("server-clock");
    QSqlQuery query(dm_.ADOConnection.database());
    // Taken before the query, so the time the answer needs makes the server seem slightly ahead;
    // against a slack of 60 seconds that hardly matters.
    const QDateTime asked = clock_.now();
    // clock_timestamp() is the time at the moment of the call, where now() would be that of the
    // transaction's start.
    if (!query.exec(QStringLiteral("SELECT EXTRACT(EPOCH FROM clock_timestamp())")) ||
        !query.next())
        return;
    const qint64 serverMs = qRound64(query.value(0).toDouble() * 1000.0);
    // Positive when this machine is ahead. The division drops the fraction, so a difference of
    // 60.9 s counts as 60 and still passes, while 61 s is reported.
    const qint64 aheadSecs = (asked.toMSecsSinceEpoch() - serverMs) / 1000;
    const QString server = QDateTime::fromMSecsSinceEpoch(serverMs).toString(Qt::ISODate);
    if (std::abs(aheadSecs) <= kServerClockSlackSecs) {
        add(check, Status::Ok,
            QStringLiteral("this machine's clock and the database server's agree within %1 s")
                .arg(kServerClockSlackSecs));
        return;
    }
    // The number is shown without its sign, and the words "ahead of" or "behind" take its place.
    add(check, Status::Warning,
        QStringLiteral("this machine's clock is %1 s %2 the database server's (%3): claims run "
                       "out by the server's clock, tickets and log rows carry this machine's")
            .arg(std::abs(aheadSecs))
            .arg(aheadSecs > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"), server),
        QStringLiteral("keep both on network time (timedatectl set-ntp true on each)"));
}

// Writes one line for each finding and a closing line with the counts. Without faults that line
// says "ready to print" even if there are warnings, whose number it gives.
QString Doctor::text() const {
    QString text;
    int faults = 0;
    int warnings = 0;
    for (const Finding& f : findings_) {
        // All three marks are four characters wide, so the check names line up under each other.
        QString status = QStringLiteral("ok  ");
        if (f.status == Status::Warning) {
            status = QStringLiteral("warn");
            ++warnings;
        } else if (f.status == Status::Fault) {
            status = QStringLiteral("FAIL");
            ++faults;
        }
        text += QStringLiteral("%1  %2: %3").arg(status, f.check, f.message);
        if (!f.fix.isEmpty())
            text += QStringLiteral("; fix: ") + f.fix;
        text += u'\n';
    }
    if (faults > 0)
        text += QStringLiteral("%1 problem(s) would stop tickets, %2 warning(s)\n")
                    .arg(faults)
                    .arg(warnings);
    else
        text += QStringLiteral("ready to print, %1 warning(s)\n").arg(warnings);
    return text;
}

// The same findings for programs, in the same order. "ok" is false only if there is a fault, so a
// reader who cares about warnings must look at each check's status.
QByteArray Doctor::json() const {
    QJsonArray checks;
    for (const Finding& f : findings_) {
        QJsonObject item{{QStringLiteral("check"), f.check},
                         {QStringLiteral("status"), describeStatus(f.status)},
                         {QStringLiteral("message"), f.message}};
        // The key is absent, not empty, when there is no advice; readers must treat it as
        // optional.
        if (!f.fix.isEmpty())
            item.insert(QStringLiteral("fix"), f.fix);
        checks.append(item);
    }
    const QJsonObject root{{QStringLiteral("ok"), !hasFault()},
                           {QStringLiteral("version"), QString::fromLatin1(ProgramVersion)},
                           {QStringLiteral("checks"), checks}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace kestrel::tools
