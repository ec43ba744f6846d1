/*
 * Holds the table of subcommands and runs one of them. run() reads the options before the command
 * name, finds the command, chooses the data folder, loads agent.ini and then calls the command's
 * function with the remaining arguments. Subcommands work through the Kestrelctl reference they
 * are given: it carries the folder, the settings and the streams, and its usageError() and
 * failure() return the exit code to pass on. The folder and settings are filled only once a
 * command is recognised. The database is opened only when a subcommand asks for it, by a separate
 * route for SQL Server.
 */
#include "tools/Kestrelctl.h"

#include "common/AppState.h"
#include "common/Text.h"
#include "common/Version.h"
#include "db/ConnectionSetup.h"
#include "db/TDM.h"
#include "platform/NativePlatform.h"
#include "tools/DataFolderChoice.h"
#include "tools/DoctorCommand.h"
#include "tools/EscPosDecodeCommand.h"
#include "tools/KestrelctlCommands.h"
#include "tools/PreviewCommand.h"
#include "tools/PrintersCommand.h"
#include "tools/TestPageCommand.h"

#include <QDir>
#include <QFile>

namespace kestrel::tools {

// The clock and both streams are kept by reference, so they must outlive this object.
Kestrelctl::Kestrelctl(QString executableDir, const Clock& clock, QTextStream& out,
                       QTextStream& err)
    : executableDir_(std::move(executableDir)), clock_(clock), out_(out), err_(err) {}

// Built once, at the first call. The same table drives the dispatch in run(), the list in usage()
// and each command's own --help, so an entry added here appears in all three. run() takes the
// first entry whose name matches, so names must be unique.
const QList<Kestrelctl::Command>& Kestrelctl::commands() {
    static const QList<Command> list{
        {QStringLiteral("init"), QStringLiteral("init [--demo]"),
         QStringLiteral("create the tables and procedures in the configured database; with "
                        "--demo also the demo restaurant (and an agent.ini when there is none)"),
         InitCommand},
        {QStringLiteral("enqueue"),
         QStringLiteral("enqueue --order N --type T [--user ID] [--device TITLE] [--message TEXT] "
                        "[--force]"),
         QStringLiteral("insert a remote action as a waiter device does: type 1 kitchen tickets, "
                        "2 invoice, 3 message to the kitchens, for an order id above 0; --force "
                        "queues any other type or order id, as a faulty device would"),
         EnqueueCommand},
        {QStringLiteral("status"), QStringLiteral("status [--log N]"),
         QStringLiteral("the number of pending actions, each pending action, and the last N "
                        "action-log rows (10)"),
         StatusCommand},
        {QStringLiteral("printers"), QStringLiteral("printers"),
         QStringLiteral("the installed printers with the indexes the agent prints by: the CUPS "
                        "queues, then the file printers of agent.ini"),
         PrintersCommand},
        {QStringLiteral("test-page"), QStringLiteral("test-page PRINTER"),
         QStringLiteral("print a test page for real on that installed printer: its name and "
                        "address, its width in dots, a millimetre ruler, the Persian alphabet "
                        "and digits in the ticket faces, and a barcode"),
         TestPageCommand},
        {QStringLiteral("preview"),
         QStringLiteral("preview --sample KIND [--paper N] --out FILE.pdf|FILE.png\n"
                        "  preview --order N --kind kitchen|invoice|message [--text T] "
                        "[--printer NAME] --out FILE.pdf|FILE.png"),
         QStringLiteral("lay a built-in report out as the agent prints it (KIND: kitchen, "
                        "invoice, message, amount; paper type 0-5, 5 a 78 mm roll) and write it "
                        "to a PDF or a 203-dpi PNG; with --order, run the agent's own print "
                        "operation for that order and write each ticket to a file as the "
                        "agent's file printers do (a PNG at 300 dpi) (FILE-1, "
                        "FILE-2 ... when there are several), without marking the order printed "
                        "or writing the action log"),
         PreviewCommand},
        {QStringLiteral("escpos-decode"), QStringLiteral("escpos-decode JOB.bin --out DIR"),
         QStringLiteral("read a captured ESC/POS stream (for example nc -l 9100 > JOB.bin) as a "
                        "receipt printer would: one PNG per cut in DIR (page-1.png ...), each "
                        "page's size, cut and drawer pulses, the commands met and the bytes not "
                        "known; DIR must exist"),
         EscPosDecodeCommand},
        {QStringLiteral("doctor"), QStringLiteral("doctor [--json] [--user NAME]"),
         QStringLiteral("check everything the agent needs, in the order an installer fixes it "
                        "(agent.ini, database, claim settings, printers, fonts, clock, another "
                        "agent, the service's user: kestrel when run as root, else NAME or this "
                        "user), one line each with the fix; exit code 1 when something would "
                        "stop a ticket; --json for monitoring tools"),
         DoctorCommand},
    };
    return list;
}

QString Kestrelctl::usage() const {
    QString text = QStringLiteral("usage: kestrelctl [--data-folder DIR] COMMAND [OPTIONS]\n"
                                  "       kestrelctl --help | --version\n\n"
                                  "commands:\n");
    // A usage text with a second form, as for preview, carries its own line break and the same
    // two-space indent, so both forms line up.
    for (const Command& c : commands())
        text += QStringLiteral("  %1\n      %2\n").arg(c.usage, c.summary);
    text += QStringLiteral(
        "\nThe data folder is the one named by --data-folder, else by KESTREL_DATA_FOLDER, else, "
        "for\nkestrelctl installed by the package in /usr/bin, /var/lib/kestrel (with "
        "/etc/kestrel/agent.ini\nwhen it has no agent.ini of its own), else the Kestrel folder "
        "of the agent installed with\nkestrelctl (RemoteAction beside it, or in ../app/ of the "
        "build tree) when it exists, else\n./Kestrel when it holds an agent.ini, else that "
        "agent's Kestrel folder, else Kestrel beside\nkestrelctl. Its agent.ini chooses the "
        "database (sqlite by default, kestrel.db in the data\nfolder).\n");
    return text;
}

int Kestrelctl::usageError(const QString& message) {
    // command_ is empty until run() has recognised a command. A wrong option before it points to
    // the general help, while a wrong argument to doctor points to 'kestrelctl doctor --help'.
    const QString help = command_.isEmpty() ? QStringLiteral("kestrelctl --help")
                                            : QStringLiteral("kestrelctl %1 --help").arg(command_);
    err_ << "kestrelctl: " << EscapeControls(message) << "; see '" << help << "'\n";
    err_.flush();
    return ExitUsage;
}

int Kestrelctl::failure(const QString& message) {
    err_ << "kestrelctl: " << EscapeControls(message) << '\n';
    err_.flush();
    return ExitFailure;
}

// Replaces the whole of config_, so the password taken from the credential file has to be filled
// in again on each call. It reads dataFolder_ and installedLayout_, which must be set before.
void Kestrelctl::reloadConfig() {
    const AgentFiles files = AgentFiles::inFolder(dataFolder_, installedLayout_);
    config_ = AgentConfig::loadFile(files.configFile, dataFolder_);
    // Installed, the service's password credential, as the agent gets it from systemd.
    if (installedLayout_ && config_.pgPassword.isEmpty()) {
        QFile credential(
            QDir(AgentFiles::packaged().configFolder).filePath(QStringLiteral("db-password")));
        // A credential that is absent or cannot be opened is not an error here: the password just
        // stays empty. At most 4096 bytes are read, and trimmed() drops the line end that a text
        // file usually closes with, which would otherwise become part of the password.
        if (credential.open(QIODevice::ReadOnly))
            config_.pgPassword = QString::fromUtf8(credential.read(4096)).trimmed();
    }
    // Warnings go to the error stream, so they do not mix with what a command writes to the
    // output, such as the JSON of doctor. Errors in the settings are not printed here;
    // openDatabase() refuses to work with them.
    for (const QString& warning : config_.warnings)
        err_ << "kestrelctl: " << EscapeControls(warning) << '\n';
    err_.flush();
}

QString Kestrelctl::dataFolderNote() const {
    return QStringLiteral("data folder %1, %2").arg(dataFolder_, dataFolderReason_);
}

bool Kestrelctl::openDatabase(db::TDM& dm) {
    // The agent would not start on it either; the defaults are another database.
    if (!config_.errors.isEmpty()) {
        failure(QStringLiteral("%1 (%2)").arg(config_.errors.join(QStringLiteral("; ")),
                                              dataFolderNote()));
        return false;
    }
    // SQL Server is searched for as the agent does it, so it takes another route than the single
    // connection built from the settings below.
    if (config_.engine == db::Engine::SqlServer)
        return openSqlServer(dm);
    const db::ConnectionParams spec = config_.connectionSpec();
    if (!dm.ADOConnection.open(spec)) {
        failure(
            QStringLiteral("cannot open the database %1: %2 (%3)")
                .arg(spec.describe(), dm.ADOConnection.lastError().trimmed(), dataFolderNote()));
        return false;
    }
    return true;
}

// Makes an application state and platform services for this one call and lets ConnectionSetup do
// the search with them. They are locals declared before the set-up that uses them and go when the
// function returns; dm is the caller's and outlives them. The platform and the set-up log through
// the same function, so notes holds the lines of both in the order they were said. notes must not
// be null.
bool ConnectSqlServerAsAgent(db::TDM& dm, const AgentConfig& config, const QString& dataFolder,
                             QStringList* notes) {
    AppState state;
    // Made absolute and closed with a slash: "Kestrel" with /srv as the current folder becomes
    // "/srv/Kestrel/".
    state.DataFolder = QDir(dataFolder).absolutePath() + QLatin1Char('/');
    const auto note = [notes](const QString& line) { notes->append(line); };
    const platform::NativePlatform native =
        platform::MakeNativePlatform(state.DataFolder, {}, note);
    db::ConnectionSetup::Hooks hooks;
    hooks.log = note;
    db::ConnectionSetup setup(dm, state, config,
                              db::ConnectionSetup::Platform{*native.registry, *native.services,
                                                            *native.processes, *native.system},
                              hooks);
    return setup.ConnectDatabase();
}

bool Kestrelctl::openSqlServer(db::TDM& dm) {
    // Found as the agent finds it; no service is started from here.
    QStringList notes;
    // The notes are shown only when the connection fails; after a success they are dropped.
    if (ConnectSqlServerAsAgent(dm, config_, dataFolder_, &notes))
        return true;
    failure(QStringLiteral("cannot open the SQL Server database: %1 (%2)")
                .arg(notes.isEmpty() ? QStringLiteral("no connection string opened")
                                     : notes.join(QStringLiteral("; ")),
                     dataFolderNote()));
    return false;
}

int Kestrelctl::run(const QStringList& arguments) {
    // Cleared so that an error in the options before the command points to the general help, also
    // when run() is called again.
    command_.clear();
    // Options before the command are kestrelctl's own; everything after it is the command's.
    QString overrideFolder;
    bool folderGiven = false;
    qsizetype at = 0;
    // Stops at the first argument that does not start with a dash, and leaves its index in at. For
    // "--data-folder /srv/k status --log 5" the option takes indexes 0 and 1, the loop ends at 2
    // with "status", and "--log 5" is left for the command.
    for (; at < arguments.size(); ++at) {
        const QString& arg = arguments[at];
        // Help and version return before a data folder is chosen or agent.ini is read, so they
        // work without either. Options are taken in order: a wrong one before --help is reported
        // instead.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            out_ << usage();
            out_.flush();
            return ExitOk;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            out_ << "kestrelctl " << ProgramVersion << '\n';
            out_.flush();
            return ExitOk;
        }
        if (arg == QLatin1String("--data-folder") ||
            arg.startsWith(QLatin1String("--data-folder="))) {
            if (folderGiven)
                return usageError(QStringLiteral("--data-folder given twice"));
            folderGiven = true;
            // section() from field 1 keeps further equals signs: "--data-folder=/srv/a=b" gives
            // "/srv/a=b". In the form with a space, the step of at passes over the value, which
            // would otherwise be taken for the command.
            if (arg.contains(QLatin1Char('=')))
                overrideFolder = arg.section(QLatin1Char('='), 1);
            else if (at + 1 < arguments.size())
                overrideFolder = arguments[++at];
            // Catches the option as the last argument, "--data-folder=" with nothing after it, and
            // an empty argument.
            if (overrideFolder.isEmpty())
                return usageError(QStringLiteral("--data-folder needs a folder"));
            continue;
        }
        // Only the part before the equals sign is named, so the value is not repeated in the
        // message.
        if (arg.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unknown option '%1'").arg(arg.section(u'=', 0, 0)));
        break;
    }
    if (at >= arguments.size())
        return usageError(QStringLiteral("no command given"));

    const QString name = arguments[at];
    const QStringList rest = arguments.mid(at + 1);
    for (const Command& command : commands()) {
        if (command.name != name)
            continue;
        // Set before the command runs, so that usageError() called from it names this command's
        // help.
        command_ = name;
        // Found anywhere among the command's arguments, and answered before the data folder is
        // chosen, so a command's help needs no installation.
        if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
            out_ << "usage: kestrelctl [--data-folder DIR] " << command.usage << "\n    "
                 << command.summary << '\n';
            out_.flush();
            return ExitOk;
        }
        // The folder from the command line, the environment variable and the current folder are
        // all passed in, and the choice is made there. The reason that comes back is kept for
        // dataFolderNote(), so that a database error can say why this folder was used.
        const DataFolderChoice choice = DataFolderChoice::choose(
            executableDir_, overrideFolder, qEnvironmentVariable("KESTREL_DATA_FOLDER"),
            QDir::currentPath());
        dataFolder_ = choice.folder;
        dataFolderReason_ = choice.reason;
        installedLayout_ = choice.installed;
        // Installed, agent.ini may be the data folder's or /etc/kestrel's: say which.
        if (installedLayout_)
            err_ << "kestrelctl: data folder " << dataFolder_ << ", "
                 << AgentFiles::inFolder(dataFolder_, true).describe() << '\n';
        // Has to follow the assignments above and come before the command, which reads config().
        // Errors in agent.ini do not stop the run here, so a command that does not call
        // openDatabase() can still do its work.
        reloadConfig();
        const int code = command.run(*this, rest);
        // Commands may leave text in the stream buffers; both are emptied before the exit code is
        // returned.
        out_.flush();
        err_.flush();
        return code;
    }
    // command_ is still empty here, so the message points to the general help with its list of
    // commands.
    return usageError(QStringLiteral("unknown command '%1'").arg(name));
}

} // namespace kestrel::tools
