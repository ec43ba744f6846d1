#include "app/Agent.h"

#include "app/AgentOptions.h"
#include "app/AgentServices.h"
#include "app/DebugMarker.h"
#include "app/MakeOperator.h"
#include "app/OperatorTexts.h"
#include "app/RequestTickets.h"
#include "app/StartupChecks.h"
#include "app/SystemdNotifier.h"
#include "app/TFrm_HourlyBackup.h"
#include "app/TerminationSignals.h"
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/PrivateFiles.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/AgentConfig.h"
#include "db/AgentFiles.h"
#include "db/ConnectionSetup.h"
#include "db/SystemSettings.h"
#include "db/TDM.h"
#include "platform/InstalledPrinters.h"
#include "platform/linux/DataFolderLock.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LinuxServiceControl.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "print/BalloonPoint.h"
#include "print/DatabaseReportServices.h"
#include "print/OrderPrintOperations.h"
#include "print/PrinterOutput.h"
#include "print/ReportBuilder.h"
#include "print/RequestPrinters.h"
#include "print/TicketFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kestrel {

namespace {

void printTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    if (!text.endsWith(u'\n'))
        std::fputc('\n', stream);
    std::fflush(stream);
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Before the application exists (QCoreApplication::applicationDirPath reads the same link).
QString executableDir(const char* argv0) {
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.isEmpty() ? QString::fromLocal8Bit(argv0) : self).absolutePath();
}

bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int RunAgent(int argc, char* argv[]) {
    const AgentOptions options = AgentOptions::parse(argumentsOf(argc, argv));
    if (!options.error.isEmpty()) {
        printTo(stderr,
                QStringLiteral("RemoteAction: %1\nTry 'RemoteAction --help'.").arg(options.error));
        return 2;
    }
    if (options.help || options.version) {
        QCoreApplication info(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("RemoteAction"));
        printTo(stdout, options.help ? AgentOptions::helpText() : AgentOptions::versionText());
        return 0;
    }

    // Without a screen the widgets run on the offscreen platform and the operator is headless.
    const bool headless = options.headless || !displayAvailable();
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const SystemClock clock;
    const Log log(clock);
    Log::routeQtMessages(&log);
    struct QtMessagesBack {
        ~QtMessagesBack() { Log::routeQtMessages(nullptr); }
    } qtMessagesBack;

    // kestrelctl reads the same variable, so both find the same folder.
    const QString namedFolder = options.dataFolder.isEmpty()
                                    ? qEnvironmentVariable("KESTREL_DATA_FOLDER")
                                    : options.dataFolder;
    // Installed by the package, the service's state folder and /etc/kestrel/agent.ini.
    const AgentFiles files = AgentFiles::forAgent(executableDir(argv[0]), namedFolder);
    const QString& dataFolder = files.dataFolder;
    // Qt asks for its runtime directory while it starts. Without XDG_RUNTIME_DIR (a system
    // service) it would warn at every start: a private one in the data folder, or for a start
    // that is refused, in a temporary folder.
    std::unique_ptr<QTemporaryDir> spareRuntime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const bool folderReady =
            namedFolder.isEmpty() ? MakePrivateFolder(dataFolder) : QFileInfo(dataFolder).isDir();
        if (!folderReady || !UsePrivateRuntimeDirectory(dataFolder + QStringLiteral("runtime"))) {
            spareRuntime = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                           QStringLiteral("/remote-action-XXXXXX"));
            if (spareRuntime->isValid())
                UsePrivateRuntimeDirectory(spareRuntime->path());
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RemoteAction"));
    QCoreApplication::setApplicationVersion(AgentOptions::versionText().section(u' ', 1));
    QGuiApplication::setApplicationDisplayName(TFrm_HourlyBackup::Caption());
    // The agent has no window; closing a dialog must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const SystemRegionalSettings regional;

    AppState state;
    state.DataFolder = dataFolder;
    state.DebugMode = DebugMarkerPresent(QDir::currentPath(), clock.now().date());

    const AgentConfig config = AgentConfig::loadFile(files.configFile, state.DataFolder);
    log.write(QStringLiteral("%1 starting (pid %2): data folder %3, database %4, %5, debug mode %6")
                  .arg(AgentOptions::versionText())
                  .arg(QCoreApplication::applicationPid())
                  .arg(state.DataFolder,
                       config.engine == db::Engine::SqlServer ? QStringLiteral("sqlserver")
                                                              : config.connectionSpec().describe(),
                       headless ? QStringLiteral("headless") : QStringLiteral("tray icon"),
                       state.DebugMode
                           ? QStringLiteral("on (") + DebugMarkerFileName(clock.now().date()) +
                                 QLatin1Char(')')
                           : QStringLiteral("off")));
    // Which file the settings came from, as an installer would need to know first.
    log.write(QStringLiteral("settings: ") + files.describe());
    for (const QString& warning : config.warnings)
        log.write(warning);

    const auto logLine = [&log](const QString& line) { log.write(line); };

    // The data module, then the message dialog, then the main form, as the installation's
    // program creates them: the service check may already need the dialog.
    db::TDM DM;
    const std::unique_ptr<Operator> op = MakeOperator(headless, log);

    platform::DataFolderLock folderLock;
    bool configFault = false;
    if (const QString refusal = StartupRefusal(state.DataFolder, !namedFolder.isEmpty(), config,
                                               folderLock, &configFault);
        !refusal.isEmpty()) {
        log.write(QStringLiteral("not starting: ") + refusal);
        op->ShowMsg(StartupRefusedText(), MsgKind::Error, MsgButtons::Ok,
                    MsgLayout::CentredRightToLeft);
        // EX_CONFIG for a data folder or an agent.ini to correct: a service manager does not
        // restart for it.
        return configFault ? 78 : 1;
    }

    // What an earlier agent left half-written when it was killed; no write of ours runs yet.
    for (const FilePrinter& printer : config.filePrinters) {
        const QStringList removed = print::SweepTicketTemporaries(printer.directory);
        if (!removed.isEmpty())
            log.write(QStringLiteral("printer \"%1\": removed %2 unfinished ticket file(s) left by "
                                     "a write that did not finish (%3)")
                          .arg(printer.name)
                          .arg(removed.size())
                          .arg(removed.join(QStringLiteral(", "))));
    }

    platform::LinuxSystemInfo system;
    platform::LinuxRegistry registry(state.DataFolder + platform::LinuxRegistry::fileName(),
                                     logLine);
    platform::LinuxServiceControl serviceControl(
        platform::LinuxServiceControl::commandsFromIniFile(config.iniPath), logLine);
    platform::LinuxProcessControl processes(logLine);

    db::ConnectionSetup::Hooks hooks;
    hooks.showDebug = [&op](const QString& text) { op->ShowDebugMsg(text); };
    hooks.showMsg = [&op](const QString& text, std::uint8_t kind, std::uint8_t buttons,
                          std::uint8_t layout) { return op->ShowMsg(text, kind, buttons, layout); };
    hooks.log = logLine;
    db::ConnectionSetup setup(
        DM, state, config,
        db::ConnectionSetup::Platform{registry, serviceControl, processes, system}, hooks);
    db::SystemSettings settings(DM, state, regional);
    db::ActionLog actionLog(DM, state, clock, regional,
                            db::HostIdentity{[&system] { return system.GetComputerNameText(); },
                                             [&system] { return system.GetLocalIP(); }});
    // The agent's own printers and order-line data set, shared by every request.
    const platform::InstalledPrinters installedPrinters(config.filePrinters);
    print::RequestPrinters requestPrinters(
        [&installedPrinters] { return installedPrinters.snapshot(); });
    const std::unique_ptr<db::Command> SP_LoadFactorForPrint = DM.NewStoredProc();
    print::PrinterOutput printerOutput(clock);
    printerOutput.setNotice(logLine);
    printerOutput.setCupsConfirmSecs(config.cupsConfirmSecs);
    DatabaseReportServices reportServices(DM, actionLog);
    RequestTickets requestTickets(DM, log);
    const ReportPrintStep onSnapshot =
        ReportBuilder::PrintOnSnapshot(printerOutput, requestPrinters.Snapshot());
    // Each ticket's start and its coming out are remembered with the request's claim.
    ReportBuilder reports(state, reportServices, *op, clock, regional, log,
                          [&](report::Report& report, int PrinterIndex, QString* error) {
                              requestTickets.outputStarts();
                              const bool printed = onSnapshot(report, PrinterIndex, error);
                              if (printed)
                                  requestTickets.printed();
                              return printed;
                          });
    print::PrintEnvironment printEnvironment{DM,
                                             state,
                                             clock,
                                             settings,
                                             regional,
                                             *op,
                                             reports,
                                             *SP_LoadFactorForPrint,
                                             requestPrinters,
                                             log,
                                             print::NotificationAreaPoint()};
    printEnvironment.tickets = &requestTickets;
    printEnvironment.MaxCopies = config.maxCopies;
    print::OrderPrintOperations print(printEnvironment);
    AgentServices services(setup, settings, actionLog, processes, [] { QCoreApplication::quit(); });

    TFrm_HourlyBackup Frm_HourlyBackup(state, DM, clock, regional, *op, print, services, log);
    Frm_HourlyBackup.setBacklogDrain(config.backlogDrain);
    Frm_HourlyBackup.setRequestStart(
        [&requestTickets](std::int32_t RMA_ID) { requestTickets.begin(RMA_ID); });
    const SystemdNotifier systemd;
    Frm_HourlyBackup.setPollingHeartbeat([&systemd] { systemd.WatchdogBeat(); });
    // A request of many tickets beats between them, so no request outlasts the watchdog.
    printEnvironment.Heartbeat = [&systemd] { systemd.WatchdogBeat(); };
    printerOutput.setHeartbeat([&systemd] { systemd.WatchdogBeat(); });
    QTimer::singleShot(0, &Frm_HourlyBackup, [&systemd] { systemd.Ready(); });
    // Lets the end-to-end tests reach the give-up prompt without waiting 500 s.
    if (const int ms = qEnvironmentVariableIntValue("KESTREL_GIVE_UP_INTERVAL_MS"); ms > 0)
        Frm_HourlyBackup.DataBaseConectedTime.setInterval(ms);

    const TerminationSignals signalWatcher(
        [&log, &Frm_HourlyBackup](int signal) {
            log.write(QStringLiteral("signal %1: closing").arg(signal));
            Frm_HourlyBackup.FormClose();
        },
        [&log](int signal) {
            log.write(QStringLiteral("signal %1 during a connection attempt: ending without "
                                     "waiting for it")
                          .arg(signal));
        });

    const int code = QApplication::exec();
    systemd.Stopping();
    if (Frm_HourlyBackup.State() != TFrm_HourlyBackup::AgentState::Ended)
        Frm_HourlyBackup.FormClose();
    log.write(QStringLiteral("closed"));
    return code;
}

} // namespace kestrel
