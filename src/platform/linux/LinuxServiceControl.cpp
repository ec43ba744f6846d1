/*
 * Turns Windows sc.exe command lines into the start and config commands of agent.ini. The static
 * loaders read both commands and blank them, with the reason in refused, when the file's
 * permissions are too wide. The constructor stores the result, and runHidden() parses a command
 * line, picks the matching command, fills in the service name and hands it to the launcher.
 * runHidden() does not look at refused, so that text is for whoever called the loader.
 */
#include "platform/linux/LinuxServiceControl.h"

#include "common/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace kestrel::platform {

LinuxServiceControl::Commands LinuxServiceControl::commandsFromAgentIni(const QString& dataFolder) {
    return commandsFromIniFile(QDir(dataFolder).absoluteFilePath(QStringLiteral("agent.ini")));
}

LinuxServiceControl::Commands LinuxServiceControl::commandsFromIniFile(const QString& path) {
    const IniFile ini = IniFile::load(path);
    const QString section = QStringLiteral("Services");
    Commands commands{ini.value(section, QStringLiteral("Start")),
                      ini.value(section, QStringLiteral("Config")), QString()};
    // Commands others could rewrite would run as the agent's user.
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    // Mode 0664 is refused and 0644 passes. A file without either command leaves refused empty, as
    // there is nothing to drop.
    if ((p & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0 &&
        (!commands.start.isEmpty() || !commands.config.isEmpty())) {
        commands.refused =
            QStringLiteral("agent.ini: [Services] commands ignored because group or others can "
                           "write the file; chmod go-w %1")
                .arg(path);
        commands.start.clear();
        commands.config.clear();
    }
    return commands;
}

LinuxServiceControl::LinuxServiceControl(Commands commands, LogFn log, Launcher launcher)
    : commands_(std::move(commands)), log_(std::move(log)), launcher_(std::move(launcher)) {
    if (!launcher_) {
        launcher_ = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

void LinuxServiceControl::runHidden(const QString& program, const QString& parameters) {
    auto log = [this](const QString& text) {
        if (log_)
            log_(text);
    };
    // "/C sc.exe Start MSSQLSERVER" captures "Start" and "MSSQLSERVER". The name is a single run
    // of non-blanks, so "/C sc.exe Start My Service" does not match and is only logged.
    static const QRegularExpression sc(
        QStringLiteral("^/C\\s+sc\\.exe\\s+(Start|Config)\\s+(\\S+)(?:\\s+start=\\s*auto)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = sc.match(parameters);
    if (program.compare(QStringLiteral("cmd.exe"), Qt::CaseInsensitive) != 0 || !m.hasMatch()) {
        log(QStringLiteral("services: not run, not a service command: %1 %2")
                .arg(program, parameters));
        return;
    }
    const bool start = m.captured(1).compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0;
    const QString name = m.captured(2);
    const QString& command = start ? commands_.start : commands_.config;
    const QString what = start ? QStringLiteral("start") : QStringLiteral("automatic start of");
    if (command.trimmed().isEmpty()) {
        log(QStringLiteral("services: %1 %2 skipped: no [Services] %3 command in agent.ini")
                .arg(what, name, start ? QStringLiteral("Start") : QStringLiteral("Config")));
        return;
    }
    // Splitting comes before the name is filled in, so the name cannot add words or quotes of its
    // own: "systemctl start {name}" gives three words, and only the third changes.
    QStringList words = QProcess::splitCommand(command);
    for (QString& word : words)
        word.replace(QStringLiteral("{name}"), name);
    // A command of just two quote characters passes the blank test above but splits into no words,
    // and takeFirst() needs one.
    if (words.isEmpty()) {
        log(QStringLiteral("services: %1 %2 skipped: the configured command is empty")
                .arg(what, name));
        return;
    }
    const QString executable = words.takeFirst();
    const bool launched = launcher_(executable, words);
    log(QStringLiteral("services: %1 %2: %3 %4%5")
            .arg(what, name, executable, words.join(u' '),
                 launched ? QString() : QStringLiteral(" (could not be started)")));
}

} // namespace kestrel::platform
