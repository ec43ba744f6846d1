/*
 * Carries out the init, enqueue and status subcommands, which share a Kestrelctl for
 * configuration, clock, output streams and exit codes. Each one parses its own options first, so a
 * bad command line ends as a usage error before a file or database is touched. init prepares the
 * data folder, then agent.ini, then the database, in that order, because the ini decides which
 * engine is set up. enqueue inserts one request through stored procedures inside a transaction.
 * status prints the pending requests, the status the agent left in the data folder and the last
 * rows of the action log.
 */
#include "tools/KestrelctlCommands.h"

#include "calendar/SolarCalendar.h"
#include "common/ActionType.h"
#include "common/PrivateFiles.h"
#include "common/Text.h"
#include "db/Command.h"
#include "db/DatabaseSetup.h"
#include "db/DbError.h"
#include "db/TDM.h"
#include "printer/AgentStatus.h"
#include "tools/Kestrelctl.h"
#include "tools/KestrelctlOptions.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::tools {

namespace {

// Numbers from the command line are parsed as qint64 but bound as Integer parameters, so these two
// limits keep them within 32 bits.
constexpr qint64 IntMax = std::numeric_limits<qint32>::max();
constexpr qint64 IntMin = std::numeric_limits<qint32>::min();
// Types from FirstType to LastType, both included, are accepted without --force. The check is a
// plain range, so an action type added to the enum outside these two ends needs them moved.
constexpr qint64 FirstType = static_cast<qint64>(ActionType::KitchenTickets);
constexpr qint64 LastType = static_cast<qint64>(ActionType::KitchenMessage);

// Creates the PostgreSQL database named in agent.ini when the server has none of that name.
bool createPostgresDatabase(const db::ConnectionParams& spec, QString* error) {
    // Qt keeps connections in one table under their names, and adding a name again replaces the
    // earlier connection. The counter gives each call its own name: kestrelctl-admin-0, then
    // kestrelctl-admin-1.
    static QAtomicInt counter;
    const QString name = QStringLiteral("kestrelctl-admin-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(spec.host);
        admin.setPort(spec.port);
        admin.setUserName(spec.user);
        admin.setPassword(spec.password);
        // CREATE DATABASE has to be sent over a connection to a database that already exists, and
        // spec.database may not, so this one goes to the server's postgres database.
        admin.setDatabaseName(QStringLiteral("postgres"));
        admin.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(spec.connectTimeoutSecs));
        if (!admin.open()) {
            *error = admin.lastError().text();
        } else {
            QString quoted = spec.database;
            // An identifier cannot be bound as a parameter, so it is quoted by hand, with each
            // double quote inside it doubled: a"b is sent as "a""b". The quotes also keep
            // upper-case letters, which PostgreSQL would otherwise fold to lower case.
            quoted.replace(u'"', QStringLiteral("\"\""));
            QSqlQuery query(admin);
            // PostgreSQL accepts an encoding that differs from the template's only with template0;
            // with the default template1 this would fail on a server set up in another encoding.
            ok = query.exec(
                QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8' TEMPLATE template0")
                    .arg(quoted));
            if (!ok)
                *error = query.lastError().text();
            query.finish();
            admin.close();
        }
    }
    // The connection may be removed only when no QSqlDatabase or QSqlQuery uses it any more. The
    // inner block has destroyed both by now; without it Qt would warn that the connection is still
    // in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool writeDefaultAgentIni(const QString& path, bool demo, QString* error) {
    // O_EXCL makes the call fail when the file already exists, so an agent.ini that appeared since
    // the caller's check is not overwritten.
    const int fd = OpenInFolder(path, O_WRONLY | O_CREAT | O_EXCL, 0600, error);
    if (fd < 0)
        return false;
    // Both texts choose the same SQLite file; the demo text adds the [Printers] section.
    const QString text =
        demo ? DemoAgentIni()
             : QStringLiteral(
                   "; Written by kestrelctl init.\n[Database]\nEngine=sqlite\nFile=kestrel.db\n");
    QFile file;
    // The umask can take bits away from the mode given at creation, so it is set again on the
    // descriptor. Until file.open succeeds the descriptor belongs to this function and is closed
    // by hand; afterwards AutoCloseHandle leaves that to the QFile.
    if (!SetFileMode(fd, 0600) ||
        !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot write the new file");
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // QFile buffers, so write can report the full size before the system has taken the bytes. The
    // flush brings out an error such as a full disk while it can still be returned.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString DemoAgentIni() {
    return QStringLiteral(
        "; Written by kestrelctl init --demo: the embedded database and the demo\n"
        "; restaurant's printers as PDF files under out/.\n"
        "[Database]\n"
        "Engine=sqlite\n"
        "File=kestrel.db\n"
        "\n"
        "[Printers]\n"
        "Kitchen-Hot=pdf:out/kitchen-hot\n"
        "Kitchen-Cold=pdf:out/kitchen-cold\n"
        "CashBox=pdf:out/cashbox\n"
        "Hall=pdf:out/hall\n");
}

namespace {

// The demo restaurant into an empty SQL Server database; a database holding any table is the
// point-of-sale system's and is left exactly as it is.
int InitSqlServerDemo(Kestrelctl& ctl) {
    db::TDM dm;
    if (!ctl.openDatabase(dm))
        return Kestrelctl::ExitFailure;
    QString error;
    // A negative count means that the query failed and error holds the reason. It must not pass
    // for 0, which is the only count that lets the demo be loaded.
    const int tables = db::DatabaseSetup::sqlServerTableCount(dm.ADOConnection, &error);
    if (tables < 0)
        return ctl.failure(
            QStringLiteral("cannot read the tables of the SQL Server database: %1").arg(error));
    if (tables > 0)
        return ctl.failure(QStringLiteral("the SQL Server database already holds %1 tables: it "
                                          "belongs to the point-of-sale system, and init changes "
                                          "nothing in it")
                               .arg(tables));
    QStringList missing;
    // The call returning false means the list could not be read; a successful call with names in
    // missing is a separate refusal below. Both come before the first write, so the database is
    // still untouched when either one returns.
    if (!db::DatabaseSetup::sqlServerMissingProcedures(dm.ADOConnection, &missing, &error))
        return ctl.failure(
            QStringLiteral("cannot read the procedures of the SQL Server database: %1").arg(error));
    // Tables and rows the agent could not use would only look like an installation.
    if (!missing.isEmpty())
        return ctl.failure(
            QStringLiteral("the empty SQL Server database lacks procedures the agent "
                           "calls (%1); they are the point-of-sale system's and "
                           "come with its set-up; nothing was changed")
                .arg(missing.join(QStringLiteral(", "))));
    // The demo's date is taken from ctl's clock as solar calendar text, as it is for the other
    // engines in InitCommand.
    if (!db::DatabaseSetup::loadSqlServerDemo(dm.ADOConnection, &error,
                                              TodaySolarText(ctl.clock())))
        return ctl.failure(
            QStringLiteral("cannot load the demo restaurant into SQL Server: %1").arg(error));
    ctl.out() << "demo restaurant loaded into the empty SQL Server database\n";
    return Kestrelctl::ExitOk;
}

} // namespace

// Builds up the installation step by step and stops at the first failure, leaving the earlier
// steps in place. An agent.ini that exists is kept, so --demo then affects only the data and not
// the configured printers. SQL Server leaves this path early: without --demo it is refused before
// any connection is opened.
int InitCommand(Kestrelctl& ctl, const QStringList& args) {
    KestrelctlOptions options;
    QString error;
    if (!options.parse(args, {}, {QStringLiteral("--demo")}, &error))
        return ctl.usageError(error);
    const bool demo = options.has(QStringLiteral("--demo"));

    // Private whatever the umask, as the agent makes it.
    if (!MakePrivateFolder(ctl.dataFolder(), &error))
        return ctl.failure(
            QStringLiteral("cannot create the data folder %1: %2").arg(ctl.dataFolder(), error));
    const QString iniPath = QDir(ctl.dataFolder()).filePath(AgentConfig::fileName());
    // Installed, the package's /etc/kestrel/agent.ini counts as the data folder's own.
    if (!QFileInfo::exists(iniPath) && !QFileInfo::exists(ctl.config().iniPath)) {
        if (!writeDefaultAgentIni(iniPath, demo, &error))
            return ctl.failure(QStringLiteral("cannot write %1: %2").arg(iniPath, error));
        ctl.out() << "wrote " << iniPath << '\n';
        // The configuration in ctl was read before the file existed. Without the reload the steps
        // below would work from those old values instead of the engine and file just written.
        ctl.reloadConfig();
    }

    // Taken only after the possible reload, so that the checks and the connection below see the
    // current settings. An ini with errors stops init before a database is created from half-read
    // values.
    const AgentConfig& config = ctl.config();
    if (!config.errors.isEmpty())
        return ctl.failure(config.errors.join(QStringLiteral("; ")));
    if (config.engine == db::Engine::SqlServer) {
        // Not even a login: nothing is sent that could change it.
        if (!demo)
            return ctl.failure(QStringLiteral(
                "the SQL Server database belongs to the installation (the point-of-sale "
                "system): init changes nothing in it; init --demo fills an empty one with the "
                "demo restaurant"));
        return InitSqlServerDemo(ctl);
    }
    const db::ConnectionParams spec = config.connectionSpec();
    db::TDM dm;
    // SQLite only gets its file here and is opened further down. PostgreSQL is tried directly,
    // since opening it is also the test of whether the database exists.
    if (config.engine == db::Engine::Sqlite) {
        if (!db::DatabaseSetup::createSqliteFile(spec.database, &error))
            return ctl.failure(
                QStringLiteral("cannot create the database file %1: %2").arg(spec.database, error));
    } else if (!dm.ADOConnection.open(spec)) {
        // The server may simply not have the database yet.
        if (!createPostgresDatabase(spec, &error))
            return ctl.failure(QStringLiteral("cannot open or create the database %1: %2")
                                   .arg(spec.describe(), dm.ADOConnection.lastError().trimmed()));
        ctl.out() << "created the database " << spec.database << '\n';
    }
    // The connection is already open only when PostgreSQL accepted the first attempt. A SQLite
    // file, or a PostgreSQL database created a moment ago, is opened here.
    if (!dm.ADOConnection.isOpen() && !ctl.openDatabase(dm))
        return Kestrelctl::ExitFailure;
    if (!db::DatabaseSetup::createSchema(dm, &error))
        return ctl.failure(QStringLiteral("cannot create the schema: %1").arg(error));
    ctl.out() << "schema ready in " << spec.describe() << '\n';

    if (demo) {
        // A database with data is left as it is and init still succeeds, so running init --demo a
        // second time does not load the restaurant twice.
        if (db::DatabaseSetup::hasData(dm.ADOConnection)) {
            ctl.out() << "the database already holds data; the demo restaurant was not loaded\n";
        } else if (!db::DatabaseSetup::loadDemo(dm, &error, TodaySolarText(ctl.clock()))) {
            return ctl.failure(QStringLiteral("cannot load the demo restaurant: %1").arg(error));
        } else {
            ctl.out() << "demo restaurant loaded\n";
        }
    }
    return Kestrelctl::ExitOk;
}

// Queues one remote action for the agent. The range checks and the warnings come before the
// database is opened, and the device and the request are then written in one transaction, so that
// either both are kept or neither is.
int EnqueueCommand(Kestrelctl& ctl, const QStringList& args) {
    KestrelctlOptions options;
    QString error;
    if (!options.parse(args,
                       {QStringLiteral("--order"), QStringLiteral("--type"),
                        QStringLiteral("--user"), QStringLiteral("--device"),
                        QStringLiteral("--message")},
                       {QStringLiteral("--force")}, &error))
        return ctl.usageError(error);
    for (const char* required : {"--order", "--type"}) {
        if (!options.has(QString::fromLatin1(required)))
            return ctl.usageError(
                QStringLiteral("%1 is required").arg(QString::fromLatin1(required)));
    }
    // The agent prints nothing for an order id of 0 or below or for another type; only a test of
    // the agent (a faulty device) queues such a request, and says so with --force.
    const bool force = options.has(QStringLiteral("--force"));
    // user stays 0 when --user is not given, and that 0 is what gets stored. The other two are
    // required and are overwritten below.
    qint64 order = 0;
    qint64 type = 0;
    qint64 user = 0;
    // Without --force, "--order 0" fails here because the range starts at 1, and the error adds
    // the hint about --force. With --force the range is the whole of 32 bits, so 0 passes, draws
    // the warning below and is queued. Text that is no number is refused in both cases.
    if (!options.integer(QStringLiteral("--order"), force ? IntMin : 1, IntMax, &order, &error) ||
        !options.integer(QStringLiteral("--type"), force ? IntMin : FirstType,
                         force ? IntMax : LastType, &type, &error) ||
        (options.has(QStringLiteral("--user")) &&
         !options.integer(QStringLiteral("--user"), IntMin, IntMax, &user, &error)))
        return ctl.usageError(force ? error
                                    : error + QStringLiteral(" (--force queues it all the same)"));
    // These warnings can appear only with --force, as the narrower ranges have already refused
    // such values otherwise. They go to standard error and do not stop the insert.
    if (order <= 0)
        ctl.err() << "kestrelctl: order " << order
                  << " is no order id; the agent marks the request done without printing\n";
    if (type < FirstType || type > LastType)
        ctl.err() << "kestrelctl: type " << type
                  << " has no print operation; the agent marks the request done without "
                     "printing\n";
    const QString device = options.value(QStringLiteral("--device"));
    const QString message = options.value(QStringLiteral("--message"));

    db::TDM dm;
    if (!ctl.openDatabase(dm))
        return Kestrelctl::ExitFailure;
    // A device added without its action would stay behind when the insert fails.
    QSqlDatabase db = dm.ADOConnection.database();
    // Both procedures must run on this same connection, or the transaction would not cover them.
    // From here on, each way out commits or rolls back.
    if (!db.transaction())
        return ctl.failure(
            QStringLiteral("cannot enqueue the action: %1").arg(db.lastError().text()));
    try {
        if (!device.isEmpty()) {
            auto add = dm.NewStoredProc();
            add->setCommandText(QStringLiteral("LKP_AddDevice"));
            add->addParameter(QStringLiteral("@LKP_Title"), db::ParamType::String, device);
            add->execute();
        }
        // The clock is read once, so date and time belong to the same instant. Two readings around
        // midnight could pair the old date with the new time.
        const QDateTime now = ctl.clock().now();
        auto insert = dm.NewStoredProc();
        insert->setCommandText(QStringLiteral("RMA_Insert"));
        insert->addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, order);
        insert->addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, type);
        insert->addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, user);
        // A missing device is stored as NULL and not as an empty title. An empty --device counts
        // as missing too, both here and for LKP_AddDevice above.
        if (device.isEmpty())
            insert->addNullParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String);
        else
            insert->addParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String, device);
        insert->addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, message);
        insert->addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                             now.toString(QStringLiteral("yyyy/MM/dd")));
        insert->addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                             now.toString(QStringLiteral("HH:mm:ss")));
        // Opened rather than executed, because the procedure returns a row with the new RMA_ID.
        // The id is read before close, while that row is still at hand.
        insert->open();
        const std::int32_t id = insert->field(QStringLiteral("RMA_ID")).asInteger();
        insert->close();
        if (!db.commit()) {
            // The text is saved first because the rollback can replace the connection's last
            // error.
            const QString why = db.lastError().text();
            db.rollback();
            return ctl.failure(QStringLiteral("cannot enqueue the action: %1").arg(why));
        }
        ctl.out() << "enqueued remote action " << id << " (order " << order << ", type " << type
                  << ": " << ActionTypeName(type) << ")\n";
    } catch (const std::exception& e) {
        // Undoes a device that was added before the insert failed, so the message that nothing was
        // enqueued holds for both.
        db.rollback();
        return ctl.failure(
            QStringLiteral("cannot enqueue the action: %1").arg(QString::fromUtf8(e.what())));
    }
    return Kestrelctl::ExitOk;
}

namespace {

// What the agent last wrote of its printers and of the requests waiting for them.
void printAgentStatus(Kestrelctl& ctl) {
    // Reads a status from the data folder, not from the database. When it cannot be read, a line
    // says so and StatusCommand carries on with the action log; this is no failure of the command.
    QTextStream& out = ctl.out();
    print::AgentStatus status;
    QString error;
    if (!print::AgentStatus::read(ctl.dataFolder(), &status, &error)) {
        out << "printers: no status from an agent on this data folder yet\n";
        return;
    }
    // The status outlives the agent that wrote it, so its pid is checked against the running
    // processes. A pid of 0 or below counts as not running without asking.
    const bool running = status.pid > 0 && !ProcessGone(status.pid);
    out << "printers, as the agent (pid " << status.pid << (running ? "" : ", not running")
        << ") saw them at " << status.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << ":\n";
    int shown = 0;
    // Only printers at level Fault or Warning, or with tickets waiting, are listed. A printer in
    // another state with 2 waiting tickets is therefore shown, while the same printer with 0 is
    // passed over and does not raise shown.
    for (const print::AgentStatus::Printer& p : status.printers) {
        if (p.state.level != print::PrinterState::Level::Fault &&
            p.state.level != print::PrinterState::Level::Warning && p.waiting == 0)
            continue;
        ++shown;
        out << "  " << EscapeControls(p.name) << ": " << EscapeControls(p.state.describe());
        if (p.waiting > 0)
            out << ", " << p.waiting << " ticket(s) waiting";
        out << '\n';
    }
    if (shown == 0)
        out << "  none in fault\n";
    // Waiting requests are listed whatever the printers above showed, each with the printers it
    // waits for.
    for (const print::AgentStatus::Waiting& w : status.requests)
        out << "  action " << w.requestId << " (order " << w.orderId << ") waits since "
            << w.since.toString(QStringLiteral("HH:mm:ss")) << " for "
            << EscapeControls(w.printers.join(QStringLiteral(", "))) << '\n';
}

} // namespace

// Prints three parts in a fixed order: pending requests, printers, action log. Each goes to the
// output as soon as it is read, so an error in a later part can follow lines already written.
int StatusCommand(Kestrelctl& ctl, const QStringList& args) {
    KestrelctlOptions options;
    QString error;
    if (!options.parse(args, {QStringLiteral("--log")}, {}, &error))
        return ctl.usageError(error);
    // Ten log rows unless --log says otherwise. 0 is accepted, and the upper limit of 10000 bounds
    // how much one call asks for.
    qint64 logRows = 10;
    if (options.has(QStringLiteral("--log")) &&
        !options.integer(QStringLiteral("--log"), 0, 10000, &logRows, &error))
        return ctl.usageError(error);

    db::TDM dm;
    if (!ctl.openDatabase(dm))
        return Kestrelctl::ExitFailure;
    try {
        auto pending = dm.NewStoredProc();
        pending->setCommandText(QStringLiteral("RMA_SelectPending"));
        pending->open();
        QTextStream& out = ctl.out();
        out << "pending: " << pending->recordCount() << '\n';
        for (pending->first(); !pending->eof(); pending->next()) {
            // Device texts reach the terminal: no line breaks or escape sequences of theirs.
            auto text = [&](const char* name) {
                return EscapeControls(pending->field(QString::fromLatin1(name)).asString());
            };
            // Read as a number because ActionTypeName needs it; the other columns are printed as
            // escaped text.
            const int type = pending->field(QStringLiteral("RMA_ActionType")).asInteger();
            out << "  action " << text("RMA_ID") << ": order " << text("RMA_FCT_ID") << ", type "
                << type << " (" << ActionTypeName(type) << "), user " << text("RMA_UAC_ID");
            if (!text("RMA_PDA_Title").isEmpty())
                out << ", device \"" << text("RMA_PDA_Title") << '"';
            out << ", written " << text("RMA_Date") << ' ' << text("RMA_Time");
            if (!text("RMA_Description").isEmpty())
                out << ", message \"" << text("RMA_Description") << '"';
            out << '\n';
        }

        printAgentStatus(ctl);

        auto log = dm.NewStoredProc();
        // logRows is passed on as @Count, and the heading gives the number of rows that came back,
        // which can be smaller.
        log->setCommandText(QStringLiteral("ALG_SelectLast"));
        log->addParameter(QStringLiteral("@Count"), db::ParamType::Integer, logRows);
        log->open();
        out << "action log, last " << log->recordCount() << ":\n";
        for (log->first(); !log->eof(); log->next()) {
            auto text = [&](const char* name) {
                return EscapeControls(log->field(QString::fromLatin1(name)).asString());
            };
            out << "  log " << text("ALG_ID") << ": " << text("ALG_Date") << ' ' << text("ALG_Time")
                << ", user " << text("ALG_UAC_ID") << ", action type " << text("ALG_ActionType")
                << ", form " << text("ALG_LKP_Form") << ", object " << text("ALG_ObjectID") << ", "
                << text("ALG_ComputerName") << " (" << text("ALG_ComputerIP")
                << "): " << text("ALG_Description") << '\n';
        }
    } catch (const std::exception& e) {
        // Covers both procedures, so an exception from either becomes one error line and a failing
        // exit code.
        return ctl.failure(
            QStringLiteral("cannot read the status: %1").arg(QString::fromUtf8(e.what())));
    }
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
