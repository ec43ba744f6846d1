// The real kestrelctl binary on temporary data folders.

#include "db/AgentConfig.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

// Runs the built kestrelctl against temporary data folders and judges it by exit code, stdout and
// stderr, and by the database and files it leaves. The usual path is init, then enqueue, then
// status to read the actions back; some tests also open the same database directly to see what
// status does not show. Exit code 1 stands for work that failed and 2 for a wrong command line.
// Further tests cover which data folder is chosen when none is named, and the same commands on
// PostgreSQL, which are skipped without a server.
struct Outcome {
    // -1 covers a run that timed out, did not start or crashed; the tests expect 0, 1 or 2, so it
    // fails them.
    int code = -1;
    QString out;
    QString err;
};

// Each call is a separate process, so what one command hands to the next goes through the data
// folder and its database. A run past 60 seconds is killed and waited for, and err then says so,
// which gives the tests' failure messages something to show.
Outcome kestrelctl(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"), args);
    Outcome run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("kestrelctl did not finish");
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Two prepends in reverse order put the option first: {status} becomes --data-folder, folder,
// status. args is a copy, so the caller's list stays as it was.
QStringList in(const QString& folder, QStringList args) {
    args.prepend(folder);
    args.prepend(QStringLiteral("--data-folder"));
    return args;
}

// Picks lines by how they begin and nothing else. Text from a device that broke the line and began
// a new one like this would be counted too, which is how the control character test notices it.
QStringList pendingLines(const QString& statusOut) {
    QStringList lines;
    for (const QString& line : statusOut.split(u'\n'))
        if (line.startsWith(QStringLiteral("  action ")))
            lines.append(line);
    return lines;
}

TEST(Kestrelctl, InitDemoMakesARunnableDataFolderAndStatusShowsNothingPending) {
    QTemporaryDir dir;
    // The folder does not exist yet; init has to make it.
    const QString data = dir.filePath(QStringLiteral("Kestrel"));
    const Outcome init = kestrelctl(in(data, {QStringLiteral("init"), QStringLiteral("--demo")}));
    ASSERT_EQ(init.code, 0) << init.err.toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("demo restaurant loaded")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/kestrel.db")));
    // Loads the folder's settings with the agent's own reader, so an ini file from init that it
    // reads with warnings fails here.
    const AgentConfig config = AgentConfig::load(data);
    EXPECT_EQ(config.engine, db::Engine::Sqlite);
    // An ASSERT, because entries 0 and 2 are read next.
    ASSERT_EQ(config.printers.size(), 4);
    EXPECT_EQ(config.printers[0].name, QStringLiteral("Kitchen-Hot"));
    EXPECT_EQ(config.printers[2].name, QStringLiteral("CashBox"));
    EXPECT_TRUE(config.warnings.isEmpty()) << config.warnings.join(u';').toStdString();

    const Outcome status = kestrelctl(in(data, {QStringLiteral("status")}));
    ASSERT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("pending: 0\n"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("KITCHEN-PC")));

    // Running init again keeps the data and says so.
    const Outcome again = kestrelctl(in(data, {QStringLiteral("init"), QStringLiteral("--demo")}));
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("already holds data")));
}

TEST(Kestrelctl, EnqueuedActionsArePendingInOrderWithTheirDetails) {
    QTemporaryDir dir;
    const QString data = dir.path();
    ASSERT_EQ(kestrelctl(in(data, {QStringLiteral("init"), QStringLiteral("--demo")})).code, 0);

    // The device title holds Persian letters and a Persian digit, which have to pass the command
    // line, the database and the output unchanged.
    const Outcome kitchen = kestrelctl(in(
        data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
               QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--user"),
               QStringLiteral("4"), QStringLiteral("--device"), QString::fromUtf8("تبلت سالن ۱")}));
    ASSERT_EQ(kitchen.code, 0) << kitchen.err.toStdString();
    // The first new action gets id 3, although status reports nothing pending after init --demo.
    EXPECT_TRUE(kitchen.out.contains(QStringLiteral("enqueued remote action 3")))
        << kitchen.out.toStdString();
    // The single quote and the semicolon would end a text pasted into an SQL statement, so the
    // message comes back whole only if it is handled as data.
    const QString message = QString::fromUtf8("میز ۵: بدون \"نمک\"; '; DROP TABLE x; --");
    // Mixes the --name=value form with the --name value form; both must work.
    const Outcome note =
        kestrelctl(in(data, {QStringLiteral("enqueue"), QStringLiteral("--order=3"),
                             QStringLiteral("--type=3"), QStringLiteral("--message"), message,
                             QStringLiteral("--device"), QStringLiteral("New tablet")}));
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    // --force lets through a type outside 1 to 3. The run still exits with 0, and the notice on
    // stderr is compared whole, so other output there fails the test.
    const Outcome odd = kestrelctl(
        in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("2"),
                  QStringLiteral("--type"), QStringLiteral("255"), QStringLiteral("--force")}));
    ASSERT_EQ(odd.code, 0) << odd.err.toStdString();
    EXPECT_EQ(odd.err, QStringLiteral("kestrelctl: type 255 has no print operation; the agent "
                                      "marks the request done without printing\n"));

    const Outcome status = kestrelctl(in(data, {QStringLiteral("status")}));
    ASSERT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("pending: 3\n"))) << status.out.toStdString();
    // The lines must come in the order of queueing, so index 0 is action 3.
    const QStringList lines = pendingLines(status.out);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("  action 3: order 1, type 1 (kitchen tickets), user 4, "
                                           "device \"") +
                            QString::fromUtf8("تبلت سالن ۱") + u'"'))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("type 3 (message to the kitchens)")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("device \"New tablet\"")));
    // The message ends the line, and its inner quotes are printed as they are.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("message \"") + message + u'"'))
        << lines[1].toStdString();
    // No --user was given, and that shows as user 0.
    EXPECT_TRUE(lines[2].contains(QStringLiteral("type 255 (no print operation), user 0")));

    // The agent reads the message unchanged.
    db::TDM dm;
    ASSERT_TRUE(dm.ADOConnection.open(AgentConfig::load(data).connectionSpec()));
    auto next = dm.NewStoredProc();
    next->setCommandText(QStringLiteral("RMA_Select"));
    next->open();
    // The first row must be the earliest of the three actions, and its device is held as an id,
    // not as a title.
    EXPECT_EQ(next->field(QStringLiteral("RMA_ID")).asInteger(), 3);
    EXPECT_EQ(next->field(QStringLiteral("RMA_LKP_PDA_ID")).asInteger(), 20);
}

// Device titles and messages come from the waiters' devices: on a terminal they must not
// start lines of their own or send escape sequences.
TEST(Kestrelctl, StatusShowsControlCharactersOfDeviceTextsEscaped) {
    QTemporaryDir dir;
    const QString data = dir.path();
    ASSERT_EQ(kestrelctl(in(data, {QStringLiteral("init"), QStringLiteral("--demo")})).code, 0);
    // Printed raw, the line feed would start a second line that looks like action 99, and the
    // escape sequence would clear the terminal.
    const QString device = QStringLiteral("Tab\n  action 99: order 1\x1b[2J");
    const Outcome add = kestrelctl(
        in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                  QStringLiteral("--type"), QStringLiteral("3"), QStringLiteral("--device"), device,
                  QStringLiteral("--message"), QStringLiteral("a\rb")}));
    ASSERT_EQ(add.code, 0) << add.err.toStdString();

    const Outcome status = kestrelctl(in(data, {QStringLiteral("status")}));
    ASSERT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_FALSE(status.out.contains(QChar(0x1b)));
    EXPECT_FALSE(status.out.contains(u'\r'));
    const QStringList lines = pendingLines(status.out);
    ASSERT_EQ(lines.size(), 1) << status.out.toStdString();
    // The doubled backslashes stand for real ones: the output shows the line feed as the two
    // characters \n and the escape as \x1b.
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral("device \"Tab\\n  action 99: order 1\\x1b[2J\", ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("message \"a\\rb\""))) << lines[0].toStdString();
}

// A new device and its first action go in together or not at all.
TEST(Kestrelctl, EnqueueThatFailsAddsNoDeviceEither) {
    QTemporaryDir dir;
    const QString data = dir.path();
    ASSERT_EQ(kestrelctl(in(data, {QStringLiteral("init"), QStringLiteral("--demo")})).code, 0);
    {
        // This scope ends the test's own connection before kestrelctl opens the same database.
        db::TDM dm;
        ASSERT_TRUE(dm.ADOConnection.open(AgentConfig::load(data).connectionSpec()));
        QSqlQuery query(dm.ADOConnection.database());
        // The trigger refuses the action but not the device. In SQLite, RAISE(ABORT) undoes the
        // failing statement and leaves earlier ones of the transaction standing, so a device row
        // added before it goes away only if kestrelctl rolls back.
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                              "RemoteAction BEGIN SELECT RAISE(ABORT, 'disk "
                                              "full'); END")))
            << query.lastError().text().toStdString();
    }
    const Outcome add =
        kestrelctl(in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"),
                             QStringLiteral("1"), QStringLiteral("--type"), QStringLiteral("1"),
                             QStringLiteral("--device"), QStringLiteral("Brand new tablet")}));
    // 1 and not 2: the command line was right, the work failed.
    EXPECT_EQ(add.code, 1);
    EXPECT_TRUE(add.err.contains(QStringLiteral("disk full"))) << add.err.toStdString();

    db::TDM dm;
    ASSERT_TRUE(dm.ADOConnection.open(AgentConfig::load(data).connectionSpec()));
    // Read through a new connection after the process has ended, so it counts what was really
    // committed.
    auto devices = dm.NewQuery();
    devices->setCommandText(
        QStringLiteral("SELECT COUNT(*) FROM [Lookup] WHERE [LKP_Title] = 'Brand new tablet'"));
    devices->open();
    EXPECT_EQ(devices->field(0).asInteger(), 0);
}

// A wrong command line gets one line in one style: what is wrong, and where the help is.
TEST(Kestrelctl, WrongCommandLinesGetOneLineAndExitCodeTwo) {
    QTemporaryDir dir;
    const QString data = dir.path();
    // A plain init leaves nothing pending, so the status at the end can be compared with 0.
    ASSERT_EQ(kestrelctl(in(data, {QStringLiteral("init")})).code, 0);
    const QString out = dir.filePath(QStringLiteral("x.pdf"));
    struct Case {
        QStringList args;
        // The start of the text after "kestrelctl: "; the output may go on, as with the --force
        // hint that the '256' and '-1' cases leave out.
        const char* message;
        // The command whose --help the line points to: the program itself as long as no command is
        // known, then the subcommand.
        const char* help;
    };
    // Cases that look alike part ways here: -1 and -5 are taken as values and fail the range,
    // while --type after --order is taken as an option, so --order lacks its value. 256 must not
    // be cut down to a byte, and 99999999999 does not fit 32 bits.
    const QList<Case> cases{
        {{}, "no command given", "kestrelctl"},
        {{QStringLiteral("frobnicate")}, "unknown command 'frobnicate'", "kestrelctl"},
        {{QStringLiteral("--verbose"), QStringLiteral("status")},
         "unknown option '--verbose'",
         "kestrelctl"},
        {{QStringLiteral("--data-folder")}, "--data-folder needs a folder", "kestrelctl"},
        {in(data, {QStringLiteral("init"), QStringLiteral("--demo=yes")}), "--demo takes no value",
         "kestrelctl init"},
        {in(data, {QStringLiteral("init"), QStringLiteral("extra")}), "unexpected argument 'extra'",
         "kestrelctl init"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--type"), QStringLiteral("1")}),
         "--order is required", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1")}),
         "--type is required", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("x1"),
                   QStringLiteral("--type"), QStringLiteral("1")}),
         "--order must be a whole number", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--type")}),
         "--type needs a value", "kestrelctl enqueue"},
        // The agent prints nothing for these; only --force queues them.
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--type"), QStringLiteral("9")}),
         "--type must be a whole number from 1 to 3, not '9' (--force queues it all the same)",
         "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--type"), QStringLiteral("256")}),
         "--type must be a whole number from 1 to 3, not '256'", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--type"), QStringLiteral("-1")}),
         "--type must be a whole number from 1 to 3, not '-1'", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("0"),
                   QStringLiteral("--type"), QStringLiteral("1")}),
         "--order must be a whole number from 1 to 2147483647, not '0'", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("-5"),
                   QStringLiteral("--type"), QStringLiteral("1")}),
         "--order must be a whole number from 1 to 2147483647, not '-5'", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("--type"),
                   QStringLiteral("1")}),
         "--order needs a value", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--order"), QStringLiteral("2"), QStringLiteral("--type"),
                   QStringLiteral("1")}),
         "--order given twice", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                   QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--user"),
                   QStringLiteral("99999999999")}),
         "--user must be a whole number", "kestrelctl enqueue"},
        {in(data, {QStringLiteral("status"), QStringLiteral("--log"), QStringLiteral("many")}),
         "--log must be a whole number", "kestrelctl status"},
        {in(data, {QStringLiteral("printers"), QStringLiteral("--all")}),
         "printers takes no options", "kestrelctl printers"},
        {in(data, {QStringLiteral("preview"), QStringLiteral("--sample"), QStringLiteral("kitchen"),
                   QStringLiteral("--paper"), QStringLiteral("9"), QStringLiteral("--out"), out}),
         "--paper must be a whole number from 0 to 5, not '9'", "kestrelctl preview"},
        {in(data,
            {QStringLiteral("preview"), QStringLiteral("--order"), QStringLiteral("1"),
             QStringLiteral("--kind"), QStringLiteral("message"), QStringLiteral("--out"), out}),
         "--kind message needs the --text to print", "kestrelctl preview"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome run = kestrelctl(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(
            run.err.startsWith(QStringLiteral("kestrelctl: ") + QString::fromUtf8(c.message)))
            << run.err.toStdString();
        EXPECT_TRUE(
            run.err.endsWith(QStringLiteral("; see '%1 --help'\n").arg(QString::fromUtf8(c.help))))
            << run.err.toStdString();
        // Exactly one line feed, so no usage text follows.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    }
    // Neither preview case may have left its PDF.
    EXPECT_FALSE(QFile::exists(out));
    // None of the refused enqueue lines may have queued an action before it was refused.
    const Outcome status = kestrelctl(in(data, {QStringLiteral("status")}));
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("pending: 0\n")));
}

// No data folder is prepared, so help has to work without one.
TEST(Kestrelctl, HelpIsPrintedWithExitCodeZero) {
    const Outcome help = kestrelctl({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"init [--demo]", "enqueue --order N --type T", "status"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(command))) << command;
    const Outcome sub = kestrelctl({QStringLiteral("enqueue"), QStringLiteral("--help")});
    EXPECT_EQ(sub.code, 0);
    EXPECT_TRUE(sub.out.contains(QStringLiteral("--message TEXT")));
}

// The folder is empty, with neither agent.ini nor a database. Both a reading and a writing command
// must fail with 1.
TEST(Kestrelctl, AMissingDatabaseIsAFailureNotAUsageError) {
    QTemporaryDir dir;
    const Outcome status = kestrelctl(in(dir.path(), {QStringLiteral("status")}));
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(status.err.contains(QStringLiteral("cannot open the database")))
        << status.err.toStdString();
    EXPECT_FALSE(status.err.contains(QStringLiteral("usage:")));
    const Outcome enqueue = kestrelctl(
        in(dir.path(), {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                        QStringLiteral("--type"), QStringLiteral("1")}));
    EXPECT_EQ(enqueue.code, 1);
    // SQLite creates a missing file on opening unless told otherwise, so this makes sure that
    // neither command left an empty database behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("kestrel.db"))));
}

TEST(Kestrelctl, TheDataFolderDefaultsToKestrelBesideTheProgram) {
    // Without --data-folder the folder is <program dir>/Kestrel; a copy of the program in a
    // temporary folder keeps the build tree clean.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("kestrelctl"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"), copy));
    QProcess process;
    process.start(copy, {QStringLiteral("init")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // init has to make the folder as well as both files in it.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Kestrel/kestrel.db"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Kestrel/agent.ini"))));
}

// kestrelctl must work on the data folder of the agent it came with, from wherever it is typed.
TEST(Kestrelctl, FindsTheDataFolderTheAgentUses) {
    // The table fixes the order of choice: --data-folder, then KESTREL_DATA_FOLDER, then the
    // agent's Kestrel folder if it exists, then the current folder's Kestrel if it holds an
    // agent.ini, then the place where the agent would make its own, and last the folder beside
    // kestrelctl.
    struct Case {
        const char* name;
        // Paths are relative to the temporary folder of the case; nullptr means that the thing is
        // absent from the run.
        const char* ctlDir;      // where kestrelctl is copied
        const char* agentDir;    // where a RemoteAction sits, if anywhere
        QStringList made;        // folders made before the run
        const char* cwdIni;      // a folder of the current one holding an agent.ini
        const char* environment; // KESTREL_DATA_FOLDER
        const char* given;       // --data-folder
        const char* expected;    // the folder init writes to
    };
    // "b/src/tools" and "b/src/app" are laid out like a build tree: two sibling folders, so
    // kestrelctl must look for the agent next door and not just beside itself. In "with the agent"
    // both share one folder.
    const QList<Case> cases{
        {"alone", "bin", nullptr, {}, nullptr, nullptr, nullptr, "bin/Kestrel"},
        {"with the agent", "bin", "bin", {}, nullptr, nullptr, nullptr, "bin/Kestrel"},
        {"the build tree",
         "b/src/tools",
         "b/src/app",
         {},
         nullptr,
         nullptr,
         nullptr,
         "b/src/app/Kestrel"},
        {"the current folder's",
         "bin",
         nullptr,
         {},
         "here/Kestrel",
         nullptr,
         nullptr,
         "here/Kestrel"},
        {"the current folder's before the agent made its own",
         "b/src/tools",
         "b/src/app",
         {},
         "here/Kestrel",
         nullptr,
         nullptr,
         "here/Kestrel"},
        {"the agent's once made",
         "b/src/tools",
         "b/src/app",
         {"b/src/app/Kestrel"},
         "here/Kestrel",
         nullptr,
         nullptr,
         "b/src/app/Kestrel"},
        {"the environment's",
         "b/src/tools",
         "b/src/app",
         {"b/src/app/Kestrel"},
         "here/Kestrel",
         "env/Kestrel",
         nullptr,
         "env/Kestrel"},
        {"the command line's",
         "b/src/tools",
         "b/src/app",
         {"b/src/app/Kestrel"},
         "here/Kestrel",
         "env/Kestrel",
         "cli",
         "cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QDir root(dir.path());
        // Absent entries are nullptr, so callers test the optional ones before they come here.
        auto path = [&](const char* relative) {
            return root.filePath(QString::fromUtf8(relative));
        };
        ASSERT_TRUE(root.mkpath(QString::fromUtf8(c.ctlDir)));
        const QString ctl = path(c.ctlDir) + QStringLiteral("/kestrelctl");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"), ctl));
        if (c.agentDir != nullptr) {
            ASSERT_TRUE(root.mkpath(QString::fromUtf8(c.agentDir)));
            QFile agent(path(c.agentDir) + QStringLiteral("/RemoteAction"));
            ASSERT_TRUE(agent.open(QIODevice::WriteOnly));
            agent.write("#!/bin/sh\n");
            agent.close();
            // A newly written file is not executable, so the owner's permission is added to make
            // the script pass for a program. What matters to the case is where it sits.
            agent.setPermissions(agent.permissions() | QFileDevice::ExeOwner);
        }
        for (const QString& made : c.made)
            ASSERT_TRUE(root.mkpath(made));
        // Made in every case, as it is the working directory of the runs and a process cannot
        // start in a folder that is missing.
        ASSERT_TRUE(root.mkpath(QStringLiteral("here")));
        if (c.cwdIni != nullptr) {
            ASSERT_TRUE(root.mkpath(QString::fromUtf8(c.cwdIni)));
            QFile ini(path(c.cwdIni) + QStringLiteral("/agent.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[Database]\nEngine=sqlite\n");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value set in the shell that runs the tests would override the folders under test.
        env.remove(QStringLiteral("KESTREL_DATA_FOLDER"));
        if (c.environment != nullptr)
            env.insert(QStringLiteral("KESTREL_DATA_FOLDER"), path(c.environment));
        QStringList args;
        if (c.given != nullptr)
            args << QStringLiteral("--data-folder") << path(c.given);

        // Which folder: a status before init names it when it cannot open the database.
        QProcess process;
        // Set once; the settings stay with the QProcess for its three runs.
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(path("here"));
        process.start(ctl, args + QStringList{QStringLiteral("status")});
        ASSERT_TRUE(process.waitForFinished(60000));
        // The closing slash is part of what is compared, so a folder whose name merely begins the
        // same does not pass.
        const QString expected = QDir::cleanPath(path(c.expected)) + u'/';
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Status comes before init on purpose: with no database it must fail with 1 and, in doing
        // so, name the folder it chose.
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("data folder ") + expected)) << err.toStdString();

        process.start(ctl, args + QStringList{QStringLiteral("init")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(QFile::exists(expected + QStringLiteral("kestrel.db")));
        // The folder is chosen afresh in each process. Now that init has filled it, the choice
        // must still land on the same database.
        process.start(ctl, args + QStringList{QStringLiteral("status")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
}

TEST(Kestrelctl, WorksOnPostgresqlThroughAgentIni) {
    if (!test::TestDatabase::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server";
    // Made without demo rows, so that init --demo is what loads them.
    test::TestDatabase db(test::TestEngine::Postgres, {.demo = false});
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    QTemporaryDir dir;
    // agent.ini is what leads kestrelctl to the server; its command line carries no connection
    // settings.
    ASSERT_TRUE(db.writeAgentIni(dir.path()));
    const Outcome init =
        kestrelctl(in(dir.path(), {QStringLiteral("init"), QStringLiteral("--demo")}));
    ASSERT_EQ(init.code, 0) << init.err.toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("postgresql://")));
    const Outcome enqueue = kestrelctl(
        in(dir.path(), {QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("4"),
                        QStringLiteral("--type"), QStringLiteral("2"), QStringLiteral("--user"),
                        QStringLiteral("5")}));
    ASSERT_EQ(enqueue.code, 0) << enqueue.err.toStdString();
    // The same first id as on SQLite after init --demo.
    EXPECT_TRUE(enqueue.out.contains(QStringLiteral("enqueued remote action 3")));
    const Outcome status = kestrelctl(in(dir.path(), {QStringLiteral("status")}));
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("pending: 1\n"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(
        QStringLiteral("  action 3: order 4, type 2 (customer invoice), user 5")));
}

} // namespace
