// kestrelctl doctor, the real program, over the demo set-up and over that set-up broken one
// item at a time: each broken item is named on a FAIL line and the exit code says a ticket
// would stop.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "platform/CupsTestServer.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The name is copied into a QString at once, since getpwuid returns storage owned by the C library
// that a later call may overwrite. It goes by the effective user id, the one file access is judged
// by. A user id without a passwd entry gives an empty string, which runDoctor would then pass on
// as the value of --user.
QString thisUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// What one run of doctor left behind. The exit code stays -1 when the process did not finish or
// did not exit normally, so a comparison with 0 or with 1 fails in both cases instead of taking a
// crash for a verdict.
struct DoctorRun {
    int exitCode = -1;
    QString out;
    QString err;

    // The lines of one check with that status word ("FAIL", "ok", "warn").
    QStringList lines(const QString& status, const QString& check) const {
        QStringList found;
        // The status is padded to four characters and followed by two spaces, so "ok" with
        // "printer" looks for lines starting "ok    printer: " and "FAIL" for "FAIL  printer: ".
        // The colon and space end the check's name, so a longer name that begins the same way does
        // not match.
        const QString head = QStringLiteral("%1  %2: ").arg(status.leftJustified(4), check);
        for (const QString& line : out.split(u'\n'))
            if (line.startsWith(head))
                found.append(line);
        return found;
    }
    // FAIL lines of whichever check, in the order printed. As lines() keeps that order too, the
    // tests compare the two lists to show that no second check failed.
    QStringList failed() const {
        QStringList found;
        for (const QString& line : out.split(u'\n'))
            if (line.startsWith(QStringLiteral("FAIL")))
                found.append(line);
        return found;
    }
};

// Runs doctor on the folder as the given service user (this one unless asked otherwise), with
// extra environment.
DoctorRun runDoctor(const QString& folder, QStringList args = {},
                    const QProcessEnvironment& extra = {}, bool asThisUser = true) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tester's own setting must not reach the child: the folder under test comes from
    // --data-folder alone. The extra variables go in after the inherited ones, so a test's TZ or
    // FONTCONFIG_FILE replaces the value from the surrounding shell.
    env.remove(QStringLiteral("KESTREL_DATA_FOLDER"));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    // A case that brings its own --user keeps it, as the one with the unknown user does. Otherwise
    // the current account stands in for the service user, so the check does not depend on a
    // packaged account being present on the machine.
    if (asThisUser && !args.contains(QStringLiteral("--user")))
        args << QStringLiteral("--user") << thisUser();
    process.start(kestrelctlBinary(),
                  QStringList{QStringLiteral("--data-folder"), folder, QStringLiteral("doctor")} +
                      args);
    DoctorRun run;
    // Also false when the program could not be started. The second wait lets the killed child be
    // collected before the QProcess is destroyed; the exit code stays -1, and the text in err
    // shows up in the messages of the tests that print it.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("doctor did not finish");
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into -1
    // here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Replaces every occurrence, and returns false when the text is not there. That matters to the
// callers: if the agent.ini that init writes ever changes its wording, the test stops at its
// assertion instead of running doctor on a folder that was never altered. Rewriting the existing
// file keeps its permission bits.
bool replaceInFile(const QString& path, const QString& from, const QString& to) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) > 0;
}

// Runs a single statement and tells whether SQLite accepted it, not whether it touched a row: an
// UPDATE whose WHERE matches nothing still returns true. A statement that fails is reported here
// with its error text; a database that cannot be opened only gives false.
bool runSqlite(const QString& databaseFile, const QString& sql) {
    bool ok = false;
    {
        // The inner block ends the life of the query and the handle before removeDatabase, which
        // Qt requires: a connection still referenced there is reported as in use. The name is
        // fixed, so it has to be free again before the next call, and two calls must not overlap.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("doctor-test"));
        db.setDatabaseName(databaseFile);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok)
                ADD_FAILURE() << query.lastError().text().toStdString();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("doctor-test"));
    return ok;
}

// A port on the loopback address where nothing listens.
quint16 closedPort() {
    QTcpServer server;
    // Without a port argument the system picks a free one. Closing the server before returning
    // leaves that number without a listener, so a connection to it is refused at once instead of
    // running into a timeout. The number is not reserved afterwards, so callers use it straight
    // away.
    if (!server.listen(QHostAddress::LocalHost))
        return 9;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A fontconfig set-up that knows only the fonts in that folder (none when it is empty).
QString fontConfig(const QString& dir, const QString& fontsFolder) {
    const QString path = QDir(dir).filePath(QStringLiteral("fonts.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The file includes no system configuration, so fontconfig sees no folder besides the one
    // named here. An empty fontsFolder leaves out the <dir> element altogether, which is still a
    // valid set-up with no fonts. The cache goes beside the file, so the user's own font cache
    // plays no part.
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                              "\"fonts.dtd\">\n<fontconfig>\n%1<cachedir>%2</cachedir>\n"
                              "</fontconfig>\n")
                   .arg(fontsFolder.isEmpty() ? QString()
                                              : QStringLiteral("<dir>%1</dir>\n").arg(fontsFolder),
                        QDir(dir).filePath(QStringLiteral("cache")))
                   .toUtf8());
    return path;
}

class DoctorEndToEnd : public DataFolderTest {
protected:
    // Lets the real init make the data folder, so the tests start from what an installer would
    // have. A failed init is recorded with EXPECT, because the ASSERT macros cannot be used in a
    // function that returns a value; the test goes on with the path.
    QString demo() {
        const QString data = folder(QStringLiteral("Kestrel"));
        const CtlResult init =
            runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
        EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
        return data;
    }
};

TEST_F(DoctorEndToEnd, TheDemoPassesEveryCheckInTheInstallersOrder) {
    const QString data = demo();
    const DoctorRun run = runDoctor(data);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.failed().isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nready to print, "))) << run.out.toStdString();

    // Each check speaks, in the order an installer would mend things.
    const QStringList order{
        QStringLiteral("config"),      QStringLiteral("permissions"), QStringLiteral("keys"),
        QStringLiteral("database"),    QStringLiteral("schema"),      QStringLiteral("claims"),
        QStringLiteral("printer"),     QStringLiteral("fonts"),       QStringLiteral("clock"),
        QStringLiteral("other-agent"), QStringLiteral("service-user")};
    qsizetype at = 0;
    for (const QString& check : order) {
        // Each search starts where the previous check was found, so a check printed only before
        // that point gives -1 and fails. Starting at the match itself, not after it, does no harm
        // because the names differ. For a check with several lines, such as printer, the first one
        // after that point counts.
        const qsizetype found = run.out.indexOf(QStringLiteral("  %1: ").arg(check), at);
        ASSERT_GE(found, 0) << check.toStdString() << " missing or out of order:\n"
                            << run.out.toStdString();
        at = found;
    }
    // Each of the demo's print lines' printers, with its folder.
    for (const char* printer : {"Kitchen-Hot", "Kitchen-Cold", "CashBox", "Hall"})
        EXPECT_EQ(run.lines(QStringLiteral("ok"), QStringLiteral("printer"))
                      .filter(QStringLiteral("\"%1\"").arg(QLatin1String(printer)))
                      .size(),
                  1)
            << printer << "\n"
            << run.out.toStdString();

    const DoctorRun json = runDoctor(data, {QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.out.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_TRUE(root.value(QStringLiteral("ok")).toBool()) << json.out.toStdString();
    // The bound is the 11 names in the list above. More entries are allowed, since one check may
    // report several times, as printer does in the text form.
    EXPECT_GE(root.value(QStringLiteral("checks")).toArray().size(), order.size());
}

// One item of the demo set-up broken; what doctor must name.
struct Breakage {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    // The check's name exactly as doctor prints it; lines() builds its line prefix from it.
    const char* check;
    // A text the FAIL line must hold (the misspelt key, the printer's name ...).
    const char* names;
    // Makes the breakage, either in the demo folder or through the arguments and environment
    // handed to doctor. The scratch folder is for files that must not lie in the data folder.
    // False means that the breakage could not be made, and the test stops there without running
    // doctor.
    std::function<bool(const QString& data, const QString& scratch, QStringList& args,
                       QProcessEnvironment& env)>
        apply;
    // Whether the other checks stay clean (an agent.ini that cannot be read loses its printers).
    bool alone = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Breakage. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Breakage& breakage, std::ostream* os) {
    *os << breakage.name;
}

QString ini(const QString& data) {
    return QDir(data).filePath(QStringLiteral("agent.ini"));
}

// Each entry is applied to a demo folder freshly made for its own test, so entries cannot affect
// one another and their order is free. The edits rely on the exact lines and row numbers that init
// --demo writes; a change to the demo has to be followed here.
const Breakage kBreakages[] = {
    {"AgentIniUnreadable", "config", "agent.ini",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // A folder in its place cannot be read as a file, whoever runs the check.
         return QFile::remove(ini(data)) && QDir().mkdir(ini(data));
     },
     false},
    {"PasswordInAFileOthersRead", "permissions", "Password",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // Two changes make this one breakage: a password in the file, and mode 0644, which lets
         // the group and others read it. The added line must not make any other check fail, since
         // the entry leaves alone at true.
         return replaceInFile(ini(data), QStringLiteral("File=kestrel.db\n"),
                              QStringLiteral("File=kestrel.db\nPassword=secret\n")) &&
                QFile::setPermissions(ini(data), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther);
     }},
    // Whoever may write them can plant a link under one of the agent's names, or choose the
    // database and the printers.
    {"DataFolderOthersCanWrite", "permissions", "can write the data folder",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         return ::chmod(QFile::encodeName(data).constData(), 0777) == 0;
     }},
    {"AgentIniGroupCanWrite", "permissions", "agent.ini (mode 0620",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // Read and write for the owner is 0600 and write for the group adds 0020, which gives the
         // 0620 that the expected text quotes.
         return QFile::setPermissions(ini(data), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::WriteGroup);
     }},
    {"MisspeltKey", "keys", "Engin ",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // The expected text "Engin " ends in a space, so a line that merely mentions Engine does
         // not satisfy it. As only the keys check may fail here, the database check must still
         // come through without a FAIL line.
         return replaceInFile(ini(data), QStringLiteral("Engine=sqlite"),
                              QStringLiteral("Engin=sqlite"));
     }},
    {"DatabaseFileMissing", "database", "missing.db",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // A file named in agent.ini and not found is a failure. The default file that the agent
         // makes for itself is only a warning, which a test further down covers.
         return replaceInFile(ini(data), QStringLiteral("File=kestrel.db"),
                              QStringLiteral("File=missing.db"));
     }},
    {"SchemaOfAnOlderVersion", "schema", "ActionLog.ALG_Section",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         return runSqlite(QDir(data).filePath(QStringLiteral("kestrel.db")),
                          QStringLiteral("ALTER TABLE \"ActionLog\" DROP COLUMN \"ALG_Section\""));
     }},
    {"ClaimLeaseBelowTheWatchdog", "claims", "ClaimLease=30",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         QFile file(ini(data));
         // The leading newline puts the section header on a line of its own even if the file does
         // not end in one. The QFile is closed as the lambda returns, so the text is on disk
         // before doctor starts.
         return file.open(QIODevice::Append) && file.write("\n[Agent]\nClaimLease=30\n") > 0;
     }},
    {"PrintLinePrinterNotInstalled", "printer", "\"Nowhere\"",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // Row 4 is the print line of the hall's printer. Only the name in the database changes,
         // so agent.ini still describes Hall while the print line asks for a printer that nobody
         // has set up.
         return runSqlite(QDir(data).filePath(QStringLiteral("kestrel.db")),
                          QStringLiteral("UPDATE \"PrintLine\" SET \"PTL_PrinterName\" = "
                                         "'Nowhere' WHERE \"PTL_ID\" = 4"));
     }},
    // The invoices go to the cash box's printer whatever the print lines name.
    {"CashBoxPrinterNotInstalled", "printer", "\"Nowhere\"",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         // The title must be spelt as the table holds it. With another spelling the UPDATE would
         // match no row and still succeed, and the test would then fail later for want of a FAIL
         // line.
         return runSqlite(QDir(data).filePath(QStringLiteral("kestrel.db")),
                          QStringLiteral("UPDATE \"SystemSetting\" SET \"SST_Value\" = "
                                         "'Nowhere' WHERE \"SST_Title\" = 'CashBoxPriterName'"));
     }},
    {"ReceiptPrinterUnreachable", "printer", "\"Hall\"",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         return replaceInFile(
             ini(data), QStringLiteral("Hall=pdf:out/hall"),
             QStringLiteral("Hall=escpos:tcp://127.0.0.1:%1?timeout=3").arg(closedPort()));
     }},
    {"FilePrinterFolderIsAFile", "printer", "\"Kitchen-Cold\"",
     [](const QString& data, const QString&, QStringList&, QProcessEnvironment&) {
         const QString folder = QDir(data).filePath(QStringLiteral("out/kitchen-cold"));
         // The order matters: a file cannot be created while a folder holds its name, and the
         // parent folder has to exist before the file can be written. With a plain file at that
         // path, no output folder can be made there.
         QDir(folder).removeRecursively();
         QDir().mkpath(QDir(data).filePath(QStringLiteral("out")));
         QFile file(folder);
         return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
     }},
    {"NoFontsAtAll", "fonts", "Tahoma",
     [](const QString&, const QString& scratch, QStringList&, QProcessEnvironment& env) {
         const QString conf = fontConfig(scratch, QString());
         env.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
         return !conf.isEmpty();
     }},
    {"TitrMissing", "fonts", "Titr",
     [](const QString&, const QString& scratch, QStringList&, QProcessEnvironment& env) {
         // Unlike the case before it, this one leaves a font folder in place, so doctor has to
         // miss the one font by name and not just notice that there are none.
         const QString conf =
             fontConfig(scratch, QStringLiteral("/usr/share/fonts/truetype/dejavu"));
         env.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
         return !conf.isEmpty();
     }},
    {"UnknownTimeZone", "clock", "Nowhere/Atlantis",
     [](const QString&, const QString&, QStringList&, QProcessEnvironment& env) {
         // Set for the doctor process only; the time zone of the test program itself stays as it
         // is.
         env.insert(QStringLiteral("TZ"), QStringLiteral("Nowhere/Atlantis"));
         return true;
     }},
    {"NoServiceUser", "service-user", "kestrel-no-such-user",
     [](const QString&, const QString&, QStringList& args, QProcessEnvironment&) {
         args << QStringLiteral("--user") << QStringLiteral("kestrel-no-such-user");
         return true;
     }},
};

class DoctorBreakage : public DoctorEndToEnd, public ::testing::WithParamInterface<Breakage> {};

// Takes one entry through the whole path: a new demo folder, the breakage, one run of doctor, then
// the lines it printed. Exit code 1 is asked for exactly, so a crash or a timeout, which gives -1,
// does not pass as a found fault. A check may print several FAIL lines; one of them has to hold
// the expected text.
TEST_P(DoctorBreakage, NamesTheBrokenItemAndFails) {
    const Breakage& breakage = GetParam();
    const QString data = demo();
    const QString scratch = folder(QStringLiteral("scratch"));
    QStringList args;
    QProcessEnvironment env;
    ASSERT_TRUE(breakage.apply(data, scratch, args, env)) << breakage.name;

    const DoctorRun run = runDoctor(data, args, env);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines =
        run.lines(QStringLiteral("FAIL"), QString::fromLatin1(breakage.check));
    ASSERT_FALSE(lines.isEmpty()) << "no FAIL line for " << breakage.check << ":\n"
                                  << run.out.toStdString();
    EXPECT_FALSE(lines.filter(QString::fromUtf8(breakage.names)).isEmpty())
        << "the FAIL line does not name " << breakage.names << ":\n"
        << run.out.toStdString();
    // Nothing else is blamed: each check looks at its own item.
    if (breakage.alone) {
        // The left side holds the FAIL lines of every check and the right side only those of the
        // expected one, so they are equal just when no other check failed.
        EXPECT_EQ(run.failed(), lines) << run.out.toStdString();
    }
    // Each line says how to mend it.
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral("; fix: "))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(OneAtATime, DoctorBreakage, ::testing::ValuesIn(kBreakages),
                         [](const ::testing::TestParamInfo<Breakage>& info) {
                             // Gives names such as
                             // OneAtATime/DoctorBreakage.NamesTheBrokenItemAndFails/MisspeltKey in
                             // place of a running number, so a single breakage can be picked with
                             // --gtest_filter.
                             return std::string(info.param.name);
                         });

TEST_F(DoctorEndToEnd, AnAgentRunningOnTheDemoFolderIsNamedAndNoServiceUserIsAskedFor) {
    const QString data = demo();
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    // The agent holds its lock once it says it starts polling; wait for the lock itself.
    const QByteArray lock = QFile::encodeName(QDir(data).filePath(QStringLiteral("agent.lock")));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Opened without O_CREAT, so the probe never makes the lock file itself: until the
            // agent has made it, the open fails and the wait goes on.
            const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            // A shared lock that must not block is refused while another process holds the
            // exclusive one, so a refusal is the sign waited for. If it is granted instead,
            // closing the descriptor gives it back before the next try.
            const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
            ::close(fd);
            return held;
        },
        60000))
        << agent.text().toStdString();

    // As on the folder scripts/run makes: not the packaged install, no --user.
    const DoctorRun run = runDoctor(data, {}, {}, false);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.failed().isEmpty()) << run.out.toStdString();
    const QStringList lines = run.lines(QStringLiteral("ok"), QStringLiteral("other-agent"));
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    // The process id ties the line to the agent started by this test, not just to some lock file
    // in the folder.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("pid %1").arg(agent.pid())))
        << lines[0].toStdString();
    EXPECT_EQ(run.lines(QStringLiteral("ok"), QStringLiteral("service-user"))
                  .filter(QStringLiteral("not the packaged install"))
                  .size(),
              1)
        << run.out.toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// A receipt printer shrinks what is laid out wider than the roll prints: the demo's A5 cash box,
// a 78 mm roll profile without side margins. The demo's kitchen roll, 72 mm between its
// margins, fits.
TEST_F(DoctorEndToEnd, PagesAReceiptPrinterMustShrinkAreWarnedOf) {
    EscPosPrinterDouble printer;
    PrinterStatusModel healthy;
    printer.setResponder(healthy.responder());
    QString error;
    // Port 0 asks for a free port; printer.port() supplies the number when the printer lines are
    // rewritten below.
    ASSERT_TRUE(printer.listenTcp(0, &error) && printer.start(&error)) << error.toStdString();
    const QString data = demo();
    for (const char* name : {"Kitchen-Hot", "CashBox", "Hall"}) {
        const QString line = QString::fromLatin1(name);
        // The lower-case name rebuilds the folder in the demo's line: Hall becomes
        // "Hall=pdf:out/hall". All three printers are pointed at the same double. Kitchen-Cold
        // keeps its PDF folder and so has no roll to be measured against.
        ASSERT_TRUE(replaceInFile(
            ini(data), QStringLiteral("%1=pdf:out/%2\n").arg(line, line.toLower()),
            QStringLiteral("%1=escpos:tcp://127.0.0.1:%2\n").arg(line).arg(printer.port())))
            << name;
    }
    ASSERT_TRUE(runSqlite(QDir(data).filePath(QStringLiteral("kestrel.db")),
                          QStringLiteral("UPDATE \"PrintLine\" SET \"PTL_LeftMargin\" = 0, "
                                         "\"PTL_RightMargin\" = 0 WHERE \"PTL_ID\" = 4")));

    const DoctorRun run = runDoctor(data);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // The whole list is compared, so a warning about Kitchen-Hot or a change of order would fail
    // too. The figure for Hall follows from its widths: without side margins the page is 78 mm
    // wide and the roll prints 72 mm, and 72 / 78 is 0.923, shown as 92 %. Such warnings leave the
    // exit code at 0.
    EXPECT_EQ(run.lines(QStringLiteral("warn"), QStringLiteral("paper")),
              (QStringList{
                  QStringLiteral("warn  paper: CashBox lays out A5 pages on an 80 mm roll: printed "
                                 "at 56 %; fix: give print line 3 \"صندوق\" a roll paper type "
                                 "(5: 78 mm, 4: 56 mm) with side margins of 3 mm, or print it on "
                                 "a sheet printer"),
                  QStringLiteral("warn  paper: Hall lays out 78 mm pages on an 80 mm roll: printed "
                                 "at 92 %; fix: give print line 4 \"چاپگر سالن\" side margins of "
                                 "3 mm: the 72 mm its roll prints")}))
        << run.out.toStdString();
}

TEST_F(DoctorEndToEnd, ADefaultDatabaseTheAgentWillMakeIsAWarningAndDoctorMakesNothing) {
    const QString data = folder(QStringLiteral("Kestrel"));
    {
        QFile file(ini(data));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // There is no File line, so the default database is meant, and it does not exist yet.
        file.write("[Database]\nEngine=sqlite\n[Printers]\nKitchen-Hot=pdf:out/kitchen-hot\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const DoctorRun run = runDoctor(data);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.failed().isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.lines(QStringLiteral("warn"), QStringLiteral("database"))
                  .filter(QStringLiteral("the agent makes it on its first start"))
                  .size(),
              1)
        << run.out.toStdString();
    // SQLite creates a missing file when it is opened in the usual way, so this fails if doctor
    // merely opens the database to look at it.
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("kestrel.db"))));
}

TEST_F(DoctorEndToEnd, WhatItFindsMissingStaysMissingForTheNextRun) {
    const QString data = demo();
    const QString file = QDir(data).filePath(QStringLiteral("kestrel.db"));
    ASSERT_TRUE(runSqlite(file, QStringLiteral("DROP TABLE \"RemoteActionTicket\"")));
    ASSERT_TRUE(runSqlite(
        file, QStringLiteral("ALTER TABLE \"RemoteAction\" DROP COLUMN \"RMA_PrevClaimHolder\"")));
    // The second round is the point of the test: had the first run created the table or added the
    // column while looking, the second would find nothing to report. Both gaps have to stand on
    // the one schema line, in each round.
    for (int run = 0; run < 2; ++run) {
        const DoctorRun doctor = runDoctor(data);
        EXPECT_EQ(doctor.exitCode, 1) << doctor.out.toStdString();
        const QStringList lines = doctor.lines(QStringLiteral("FAIL"), QStringLiteral("schema"));
        ASSERT_EQ(lines.size(), 1) << doctor.out.toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("table RemoteActionTicket")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("column RemoteAction.RMA_PrevClaimHolder")))
            << lines[0].toStdString();
    }
}

TEST_F(DoctorEndToEnd, AFolderOnAReadOnlyMountIsToldItIsReadOnly) {
    const QString data = demo();
    const QString mountPoint = folder(QStringLiteral("read-only"));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("ro,size=1m"), QStringLiteral("tmpfs"), mountPoint});
    // Mounting needs rights that an ordinary account lacks, so the test is skipped there, not
    // failed. The skip comes before the guard below, which must exist only once something is
    // mounted.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a file system here (needs root)";
    // The destructor unmounts on every way out of the test body, including an ASSERT that returns
    // early. That happens before the fixture is destroyed, so the temporary folder is no longer a
    // busy mount point when it is removed.
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {at}); }
    } unmount{mountPoint};
    ASSERT_TRUE(replaceInFile(ini(data), QStringLiteral("Hall=pdf:out/hall"),
                              QStringLiteral("Hall=pdf:") + mountPoint));

    const DoctorRun run = runDoctor(data);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    const QStringList lines = run.lines(QStringLiteral("FAIL"), QStringLiteral("printer"));
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"Hall\"")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("mounted read-only"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("mount -o remount,rw"))) << lines[0].toStdString();
    // Changing the owner cannot make a read-only mount writable, so the line must offer the
    // remount and not the advice for a folder with the wrong owner.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("chown"))) << lines[0].toStdString();
    EXPECT_EQ(run.failed(), lines) << run.out.toStdString();
}

TEST_F(DoctorEndToEnd, ACupsQueueIsAskedHowItIsNow) {
    CupsTestServer cups;
    ASSERT_TRUE(cups.ok()) << cups.error().toStdString();
    const QString queue = CupsTestServer::uniqueQueueName(QStringLiteral("doctor"));
    ASSERT_TRUE(cups.addFileQueue(queue, QDir(cups.outputFolder()).filePath(queue)))
        << cups.error().toStdString();
    const QString data = demo();
    // The print line names the queue directly and agent.ini has no entry for it, so doctor has to
    // look for the name among the CUPS queues.
    ASSERT_TRUE(runSqlite(QDir(data).filePath(QStringLiteral("kestrel.db")),
                          QStringLiteral("UPDATE \"PrintLine\" SET \"PTL_PrinterName\" = '%1' "
                                         "WHERE \"PTL_ID\" = 4")
                              .arg(queue)));

    const DoctorRun ready = runDoctor(data);
    EXPECT_EQ(ready.exitCode, 0) << ready.out.toStdString();
    EXPECT_EQ(ready.lines(QStringLiteral("ok"), QStringLiteral("printer"))
                  .filter(QStringLiteral("CUPS queue %1: ready").arg(queue))
                  .size(),
              1)
        << ready.out.toStdString();

    // A queue stopped after a fault takes no ticket until someone starts it again.
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {queue})) << cups.error().toStdString();
    // Nothing but the state of the queue has changed since the first run, so the different verdict
    // can only come from asking CUPS again.
    const DoctorRun stopped = runDoctor(data);
    EXPECT_EQ(stopped.exitCode, 1) << stopped.out.toStdString();
    const QStringList lines = stopped.lines(QStringLiteral("FAIL"), QStringLiteral("printer"));
    ASSERT_EQ(lines.size(), 1) << stopped.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("CUPS queue %1").arg(queue)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("cupsenable %1").arg(queue)))
        << lines[0].toStdString();
    cups.removeQueue(queue);
}

TEST(DoctorPostgres, AMissingProcedureIsNamedAndInitMendsIt) {
    if (!TestDatabase::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server (KESTREL_TEST_PG_HOST)";
    TestDatabase database(TestEngine::Postgres);
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    QTemporaryDir dir;
    const QString data = dir.path();
    ASSERT_TRUE(database.writeAgentIni(data, {QStringLiteral("Kitchen-Hot=pdf:out/hot"),
                                              QStringLiteral("Kitchen-Cold=pdf:out/cold"),
                                              QStringLiteral("CashBox=pdf:out/cash"),
                                              QStringLiteral("Hall=pdf:out/hall")}));
    // PostgreSQL tells functions apart by name and argument types, so the type is part of the
    // statement; the quotes keep the capitals, which would otherwise be folded to lower case.
    ASSERT_TRUE(database.runSql(QStringLiteral("DROP FUNCTION \"PTL_SearchID\"(integer)")))
        << database.error().toStdString();

    const DoctorRun broken = runDoctor(data);
    EXPECT_EQ(broken.exitCode, 1) << broken.out.toStdString();
    EXPECT_FALSE(broken.lines(QStringLiteral("FAIL"), QStringLiteral("schema"))
                     .filter(QStringLiteral("procedure PTL_SearchID"))
                     .isEmpty())
        << broken.out.toStdString();

    // The fix it gives mends it.
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    // Only the schema check is judged in this run: no FAIL line, and exactly one ok line. The
    // run's exit code is not looked at.
    const DoctorRun mended = runDoctor(data);
    EXPECT_TRUE(mended.lines(QStringLiteral("FAIL"), QStringLiteral("schema")).isEmpty())
        << mended.out.toStdString();
    EXPECT_EQ(mended.lines(QStringLiteral("ok"), QStringLiteral("schema")).size(), 1)
        << mended.out.toStdString();
}

} // namespace

// Doctor on Engine=sqlserver against tds-double: reach, login and the procedures the agent
// calls, each broken on its own.
struct SqlServerCase {
    const char* name;
    // The password agent.ini holds; the server's is "Secret;1".
    const char* password;
    // When false, the server is started all the same to obtain a port, and is stopped before
    // doctor runs.
    bool serverUp;
    // What the server lacks: tds-double's option and its value; empty for nothing.
    const char* lacks;
    const char* what;
    // The check that fails and a text its line holds; empty: nothing fails.
    const char* failedCheck;
    const char* names;
};

void PrintTo(const SqlServerCase& c, std::ostream* os) {
    *os << c.name;
}

// The right password holds a semicolon, which also separates the parts of a connection string, so
// the Good case covers a password that needs quoting there. Each other entry differs from Good in
// one respect only, so a failure points to a single cause.
const SqlServerCase kSqlServerCases[] = {
    {"Good", "Secret;1", true, "", "", "", ""},
    {"WrongPassword", "Wrong-4711", true, "", "", "login", "publicuser"},
    {"ServerGone", "Secret;1", false, "", "", "database", "within ConnectTimeout (3 s)"},
    {"ProcedureMissing", "Secret;1", true, "--without-procedure", "FCT_SetPrinted", "schema",
     "procedure FCT_SetPrinted"},
    {"ParameterMissing", "Secret;1", true, "--without-parameter", "RMA_Insert.@RMA_Description",
     "schema", "parameter @RMA_Description of RMA_Insert"},
};

class DoctorSqlServer : public DoctorEndToEnd,
                        public ::testing::WithParamInterface<SqlServerCase> {};

TEST_P(DoctorSqlServer, ChecksReachLoginAndProcedures) {
    const SqlServerCase& c = GetParam();
    // This local hides the fixture's demo(): init is not run here. The double serves the SQLite
    // file of this object, which is declared before the server and so outlives it.
    TestDatabase demo(TestEngine::Sqlite);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    TdsDoubleProcess server;
    TdsDoubleProcess::Options options;
    options.databaseFile = demo.spec().database;
    if (*c.lacks != '\0')
        options.extra << QString::fromLatin1(c.lacks) << QString::fromLatin1(c.what);
    QString error;
    ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
    // Read while the server is still running, because Server.txt needs the number even in the case
    // where nobody answers on it.
    const quint16 port = server.port();
    if (!c.serverUp)
        server.stop();

    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, port, c.password,
                         "Kitchen-Hot=pdf:out/kitchen-hot\nKitchen-Cold=pdf:out/kitchen-cold\n"
                         "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n");
    // Since init does not run in this test, the output folders are made by hand, so the printer
    // check finds them in place.
    for (const char* out : {"out/kitchen-hot", "out/kitchen-cold", "out/cashbox", "out/hall"})
        QDir(data).mkpath(QLatin1String(out));

    QElapsedTimer timer;
    timer.start();
    const DoctorRun run = runDoctor(data);
    const QString all = run.out + run.err;
    // Three connection strings, each bounded by ConnectTimeout, and the rest of the checks.
    EXPECT_LT(timer.elapsed(), 30000) << all.toStdString();
    // Holds for the wrong password as well as the right one, and for both output streams: an error
    // message that quotes the connection string would fail here.
    EXPECT_FALSE(all.contains(QString::fromLatin1(c.password))) << all.toStdString();
    if (*c.failedCheck == '\0') {
        EXPECT_EQ(run.exitCode, 0) << all.toStdString();
        EXPECT_TRUE(run.failed().isEmpty()) << all.toStdString();
        EXPECT_EQ(run.lines(QStringLiteral("ok"), QStringLiteral("database")).size(), 1)
            << all.toStdString();
        EXPECT_EQ(run.lines(QStringLiteral("ok"), QStringLiteral("schema"))
                      .filter(QStringLiteral("procedures with their parameters"))
                      .size(),
                  1)
            << all.toStdString();
        return;
    }
    EXPECT_NE(run.exitCode, 0) << all.toStdString();
    const QStringList failed =
        run.lines(QStringLiteral("FAIL"), QString::fromLatin1(c.failedCheck));
    ASSERT_EQ(failed.size(), 1) << all.toStdString();
    EXPECT_TRUE(failed.first().contains(QString::fromLatin1(c.names))) << all.toStdString();
    // Only the broken item fails, or what cannot be read without the database.
    for (const QString& line : run.failed())
        EXPECT_TRUE(line == failed.first() || line.contains(QStringLiteral("printer")))
            << line.toStdString() << "\n"
            << all.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorSqlServer, ::testing::ValuesIn(kSqlServerCases),
                         [](const ::testing::TestParamInfo<SqlServerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DoctorEndToEnd, InitOnSqlServerLeavesTheInstallationsDatabaseAlone) {
    TestDatabase demo(TestEngine::Sqlite);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    TdsDoubleProcess server;
    TdsDoubleProcess::Options options;
    options.databaseFile = demo.spec().database;
    QString error;
    ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server.port(), "Secret;1", "Hall=pdf:out/hall\n");
    // Taken after the server has started, so its start-up output is not counted as traffic. The
    // comparison at the end then shows that init refused before it connected, not after a login.
    const QString before = server.log();
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init")});
    EXPECT_NE(init.exitCode, 0);
    EXPECT_TRUE(init.err.contains(QStringLiteral("belongs to the installation")))
        << init.err.toStdString();
    // Not even a login: nothing was sent to change.
    EXPECT_EQ(server.log(), before) << server.log().toStdString();
}
