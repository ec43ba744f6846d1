#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

// The agent's command line: --data-folder DIR, --headless, --help, --version.
struct AgentOptions {
    // Empty: the folder "Kestrel" beside the executable (installed in /usr/bin:
    // /var/lib/kestrel, see db/AgentFiles).
    QString dataFolder;
    bool headless = false;
    bool help = false;
    bool version = false;
    // Set when the command line could not be read; the agent does not start then.
    QString error;

    // arguments[0] is the program; Qt's own options (-platform ...) are not taken here.
    static AgentOptions parse(const QStringList& arguments);
    // Names the running program, so it needs the application object.
    static QString helpText();
    static QString versionText();
};

} // namespace kestrel
