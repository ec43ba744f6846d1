/*
 * Turns the argument list into an AgentOptions and builds the help and version texts. parse and
 * helpText each set up a fresh parser through describe, so the help lists the same options that
 * parse accepts. Problems come back as text in error; nothing here prints or ends the process,
 * which is left to the caller.
 */
#include "app/AgentOptions.h"

#include "common/Version.h"

#include <QCommandLineParser>

namespace kestrel {

namespace {

const QString kDataFolder = QStringLiteral("data-folder");
const QString kHeadless = QStringLiteral("headless");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("RemoteAction: the restaurant print agent. Polls the database for the\n"
                       "print requests of the waiters' devices and prints them."));
    parser.addOption({kDataFolder,
                      QStringLiteral("Use DIR as the data folder (agent.ini, kestrel.db, "
                                     "Server.txt) instead of Kestrel/ beside the executable "
                                     "(or the folder KESTREL_DATA_FOLDER names; installed in "
                                     "/usr/bin: /var/lib/kestrel, with /etc/kestrel/agent.ini "
                                     "when it has no agent.ini)."),
                      QStringLiteral("DIR")});
    parser.addOption({kHeadless, QStringLiteral("No tray icon or dialogs: every message goes to "
                                                "standard error and questions take their safe "
                                                "answer. Also chosen when there is no display.")});
    // An ordinary option like the others: parse only records that it was given.
    parser.addOption({{QStringLiteral("h"), kHelp}, QStringLiteral("Show this help and exit.")});
    parser.addOption(
        {{QStringLiteral("v"), kVersion}, QStringLiteral("Show the version and exit.")});
}

} // namespace

AgentOptions AgentOptions::parse(const QStringList& arguments) {
    AgentOptions options;
    QCommandLineParser parser;
    describe(parser);
    // Unlike process(), parse() returns false on an unknown option or a missing value instead of
    // ending the program. The flags keep their defaults on this path, so --help beside an unknown
    // option leaves help false.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Only the first stray argument is named: "foo bar" gives "Unexpected argument 'foo'."
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Unexpected argument '%1'.")
                            .arg(parser.positionalArguments().constFirst());
        return options;
    }
    options.help = parser.isSet(kHelp);
    options.version = parser.isSet(kVersion);
    options.headless = parser.isSet(kHeadless);
    // An empty dataFolder means the default folder, so an explicitly empty or blank value has to
    // be an error or it would pass for an option not given.
    if (parser.isSet(kDataFolder)) {
        options.dataFolder = parser.value(kDataFolder);
        if (options.dataFolder.trimmed().isEmpty())
            options.error = QStringLiteral("--data-folder needs a folder.");
    }
    return options;
}

QString AgentOptions::helpText() {
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText();
}

QString AgentOptions::versionText() {
    return QStringLiteral("RemoteAction %1").arg(QString::fromLatin1(ProgramVersion));
}

} // namespace kestrel
