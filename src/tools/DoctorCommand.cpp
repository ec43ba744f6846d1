/*
 * Hands what kestrelctl already resolved (data folder, settings, install layout) to Doctor, runs
 * its checks and prints the findings as text or JSON. Findings go to the output stream even when
 * they are faults.
 */
#include "tools/DoctorCommand.h"

#include "db/AgentFiles.h"
#include "tools/Doctor.h"
#include "tools/Kestrelctl.h"
#include "tools/KestrelctlOptions.h"

#include <QDir>

namespace kestrel::tools {

int DoctorCommand(Kestrelctl& ctl, const QStringList& args) {
    KestrelctlOptions options;
    QString error;
    if (!options.parse(args, {QStringLiteral("--user")}, {QStringLiteral("--json")}, &error))
        return ctl.usageError(error);

    Doctor::Setup setup;
    setup.dataFolder = ctl.dataFolder();
    setup.config = ctl.config();
    setup.serviceUser = options.value(QStringLiteral("--user"));
    // The service's password credential (LoadCredential= in the unit) of a packaged install.
    setup.packaged = ctl.installedLayout();
    if (ctl.installedLayout())
        setup.credentialFile =
            QDir(AgentFiles::packaged().configFolder).filePath(QStringLiteral("db-password"));
    Doctor doctor(setup, ctl.clock());
    doctor.run();
    // The data folder line is left out with --json, so that the output can be parsed whole.
    if (options.has(QStringLiteral("--json")))
        ctl.out() << QString::fromUtf8(doctor.json());
    else
        ctl.out() << "data folder " << ctl.dataFolder() << '\n' << doctor.text();
    ctl.out().flush();
    // Findings short of a fault still exit 0; they show only in the output.
    return doctor.hasFault() ? Kestrelctl::ExitFailure : Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
