#include "app/Agent.h"

#include "app/AgentOptions.h"
#include "app/AgentServices.h"
#include "app/BalloonPoint.h"
#include "app/DebugMarker.h"
#include "app/MakeOperator.h"
#include "app/OperatorTexts.h"
#include "app/PrinterWatch.h"
#include "app/QueueWakeUp.h"
#include "app/RemoteActionQueue.h"
#include "app/RequestSpool.h"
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
#include "db/Command.h"
#include "db/ConnectionSetup.h"
#include "db/SystemSettings.h"
#include "db/TDM.h"
#include "db/TicketSpool.h"
#include "layout/DatabaseReportServices.h"
#include "layout/ReportBuilder.h"
#include "platform/DataFolderLock.h"
#include "platform/InstalledPrinters.h"
#include "platform/NativePlatform.h"
#include "print/OrderPrintOperations.h"
#include "print/PrintOnSnapshot.h"
#include "printer/AgentStatus.h"
#include "printer/MakePrinter.h"
#include "printer/PrinterOutput.h"
#include "printer/PrinterReasons.h"
#include "printer/PrinterWaits.h"
#include "printer/ReceiptStatusMemory.h"
#include "printer/RequestPrinters.h"
#include "printer/TicketFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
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
    // What must be on the disk before a printer gets a byte is synced where it is written
    // (RequestTickets); the claims, marks, confirmations and log rows are not synced one by
    // one, which was most of a backlog's time.
    DM.ADOConnection.setLazyCommits(true);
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
    if (!folderLock.notice().isEmpty())
        log.write(QStringLiteral("warning: ") + folderLock.notice());
    for (const QString& warning : StartupWarnings(state.DataFolder, files.configFile))
        log.write(warning);

    // What an earlier agent left half-written when it was killed; no write of ours runs yet.
    for (const QString& line : print::SweepUnfinishedTickets(config.printers))
        log.write(line);

    const platform::NativePlatform native =
        platform::MakeNativePlatform(state.DataFolder, config.iniPath, logLine);
    const platform::SystemInfo& system = *native.system;

    db::ConnectionSetup::Hooks hooks;
    hooks.showDebug = [&op](const QString& text) { op->ShowDebugMsg(text); };
    hooks.showMsg = [&op](const QString& text, std::uint8_t kind, std::uint8_t buttons,
                          std::uint8_t layout) { return op->ShowMsg(text, kind, buttons, layout); };
    hooks.showNotice = [&op](const QString& text, std::uint8_t kind) {
        op->ShowNotice(text, kind);
    };
    hooks.log = logLine;
    db::ConnectionSetup setup(DM, state, config,
                              db::ConnectionSetup::Platform{*native.registry, *native.services,
                                                            *native.processes, *native.system},
                              hooks);
    db::SystemSettings settings(DM, state, regional);
    db::ActionLog actionLog(DM, state, clock, regional,
                            db::HostIdentity{[&system] { return system.GetComputerNameText(); },
                                             [&system] { return system.GetLocalIP(); }});
    // The agent's own printers and order-line data set, shared by every request.
    const platform::InstalledPrinters installedPrinters(config.printers);
    print::RequestPrinters requestPrinters(
        [&installedPrinters] { return installedPrinters.snapshot(); });
    const std::unique_ptr<db::Command> SP_LoadFactorForPrint = DM.NewStoredProc();
    // A receipt printer that once answered status is two-way for good: its silence is a stall.
    print::ReceiptStatusMemory receiptMemory(print::ReceiptStatusMemory::fileIn(state.DataFolder));
    if (QString why; !receiptMemory.load(&why))
        log.write(
            QStringLiteral("receipt printers answering status are learnt afresh: %1").arg(why));
    print::PrinterOutput printerOutput(clock);
    printerOutput.setReceiptMemory(&receiptMemory);
    printerOutput.setNotice(logLine);
    printerOutput.setCupsConfirmSecs(config.cupsConfirmSecs);
    DatabaseReportServices reportServices(DM, actionLog);
    RequestTickets requestTickets(DM, log);
    // The installation's SQL Server keeps no claims and no ticket records: a request is kept
    // in the agent's own spool before it is marked done there, and printed from it.
    db::TicketSpool ticketSpool;
    std::optional<RequestSpool> requestSpool;
    if (config.engine == db::Engine::SqlServer) {
        QString why;
        if (ticketSpool.open(db::TicketSpool::fileIn(state.DataFolder), false, &why))
            requestSpool.emplace(ticketSpool, clock, log);
        else
            log.write(QStringLiteral("the ticket spool cannot be opened (%1): requests are "
                                     "marked after their tickets and a printer fault fails its "
                                     "ticket")
                          .arg(why));
    }
    print::TicketTracker& tickets = requestSpool
                                        ? static_cast<print::TicketTracker&>(*requestSpool)
                                        : static_cast<print::TicketTracker&>(requestTickets);
    // A ticket counts as started only once a byte of it may have reached paper, so a ticket a
    // printer in fault refused prints plain when it is tried again.
    printerOutput.setOutputStarts([&tickets] { tickets.outputStarts(); });
    printerOutput.setOutputPublishes([&tickets] { tickets.outputPublishes(); });
    // A printer is asked as it is installed now, by the name its print line gives.
    const print::PrinterWaits::Probe probe = [&installedPrinters,
                                              &receiptMemory](const QString& name) {
        const platform::PrinterSnapshot now = installedPrinters.snapshot();
        const int index = now.indexOf(name);
        if (index < 0)
            return print::PrinterReasons::stateOf({QStringLiteral("not-installed-error")}, name);
        return print::MakePrinter(now.entries[index])->status(&receiptMemory);
    };
    print::PrinterWaits printerWaits(*op, log, NotificationAreaPoint(), probe);
    // Waiting keeps the request claimed and unmarked, or, on SQL Server, which has no claims
    // (its queue would hand the same request out at every step), marked and in the spool.
    const bool canWait = config.engine != db::Engine::SqlServer || requestSpool.has_value();
    printerWaits.setWaiting(config.printerFaultWait && canWait);
    const ReportPrintStep onSnapshot =
        print::PrintOnSnapshot(printerOutput, requestPrinters.Snapshot());
    // Each ticket's start and its coming out are remembered with the request's claim.
    ReportBuilder reports(state, reportServices, *op, clock, regional, log,
                          [&](report::Report& report, int PrinterIndex, QString* error) {
                              const bool printed = onSnapshot(report, PrinterIndex, error);
                              const auto& entries = requestPrinters.Snapshot().entries;
                              const QString name =
                                  PrinterIndex >= 0 && PrinterIndex < entries.size()
                                      ? entries[PrinterIndex].name
                                      : QString::number(PrinterIndex);
                              if (printed) {
                                  tickets.printed();
                                  printerWaits.printedOn(name);
                              } else {
                                  printerWaits.printFailed(name, error ? *error : QString(),
                                                           printerOutput.lastFailureAtPrinter());
                              }
                              return printed;
                          });
    reports.setFailureWaits([&printerWaits] { return printerWaits.lastTicketWaits(); });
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
                                             NotificationAreaPoint()};
    printEnvironment.tickets = &tickets;
    printEnvironment.waits = &printerWaits;
    printEnvironment.MaxCopies = config.maxCopies;
    print::OrderPrintOperations print(printEnvironment);
    AgentServices services(
        setup, settings, actionLog, *native.processes, [] { QCoreApplication::quit(); }, state,
        log);

    TFrm_HourlyBackup Frm_HourlyBackup(state, DM, clock, regional, *op, print, services, log);
    Frm_HourlyBackup.setBacklogDrain(config.backlogDrain);
    QueueWakeUp wakeUp(DM, log, [&Frm_HourlyBackup] { Frm_HourlyBackup.WakeUp(); });
    if (!config.wakeOnInsert)
        log.write(QStringLiteral("new requests are found by polling every 3 s (WakeOnInsert=no)"));
    bool endedAgentChecked = config.engine == db::Engine::SqlServer;
    Frm_HourlyBackup.setConnected([&] {
        // We hold the data folder's lock, so an agent of this host and folder whose claims
        // are still in the queue has ended: what it held need not wait out its lease.
        if (!endedAgentChecked && folderLock.held()) {
            QString error;
            const int released = ReleaseClaimsOfEndedAgent(DM, QSysInfo::machineHostName(),
                                                           state.DataFolder, &error);
            endedAgentChecked = released >= 0;
            if (released > 0)
                log.write(QStringLiteral("%1 request(s) held by an earlier agent of this data "
                                         "folder, which has ended, handed out again at once")
                              .arg(released));
            else if (released < 0)
                log.write(QStringLiteral("the requests an earlier agent of this data folder "
                                         "held cannot be handed out again now (%1); they come "
                                         "back when their claims run out")
                              .arg(OneLine(error)));
        }
        if (config.wakeOnInsert)
            wakeUp.attach();
    });
    Frm_HourlyBackup.setBeforeMark([&printerOutput] { printerOutput.settle(); });
    Frm_HourlyBackup.setRequestStart(
        [&requestTickets, &requestSpool, &printerOutput](std::int32_t RMA_ID) {
            printerOutput.newRequest();
            if (requestSpool)
                requestSpool->begin(RMA_ID);
            else
                requestTickets.begin(RMA_ID);
        });
    Frm_HourlyBackup.setClaimLease(config.claimLeaseSecs);
    Frm_HourlyBackup.setPrinterWaits(&printerWaits, config.printerWaitLimitSecs,
                                     [&requestTickets](std::int32_t RMA_ID, bool* ours) {
                                         return requestTickets.renew(RMA_ID, ours);
                                     });
    if (requestSpool)
        Frm_HourlyBackup.setSpool(&*requestSpool);
    // The printers the print lines and the cash-box settings name.
    QStringList notInstalledSaid;
    PrinterWatch printerWatch(
        printerWaits,
        [&](QStringList* names) {
            if (!Frm_HourlyBackup.DataBaseConnected || !DM.ADOConnection.isOpen())
                return false;
            try {
                auto lines = DM.NewStoredProc();
                lines->setCommandText(QStringLiteral("PTL_SelectAll"));
                lines->open();
                for (lines->first(); !lines->eof(); lines->next())
                    names->append(lines->field(QStringLiteral("PTL_PrinterName")).asString());
            } catch (const std::exception& e) {
                log.write(QStringLiteral("printer watch: the print lines could not be read: %1")
                              .arg(QString::fromLocal8Bit(e.what())));
                return false;
            }
            names->append(state.CashBoxPriterName);
            names->append(state.CashBoxPriterName2);
            // A printer that is not installed fails its tickets with its own message; the
            // watch only names it in the log, once.
            const platform::PrinterSnapshot installed = installedPrinters.snapshot();
            QStringList unique;
            for (const QString& name : *names) {
                const QString trimmed = name.trimmed();
                if (trimmed.isEmpty() || unique.contains(trimmed, Qt::CaseInsensitive))
                    continue;
                if (installed.indexOf(trimmed) >= 0) {
                    unique.append(trimmed);
                } else if (!notInstalledSaid.contains(trimmed)) {
                    notInstalledSaid.append(trimmed);
                    log.write(QStringLiteral("printer watch: \"%1\", named by a print line or "
                                             "the cash-box settings, is not installed")
                                  .arg(trimmed));
                }
            }
            *names = unique;
            return true;
        },
        [&Frm_HourlyBackup] { return !Frm_HourlyBackup.Busy(); });
    printerWatch.start();
    // What kestrelctl status shows: printers known to be in fault or warning, and what waits.
    QByteArray lastStatus;
    Frm_HourlyBackup.setStepDone([&] {
        if (!Frm_HourlyBackup.Busy() && DM.ADOConnection.isOpen())
            DM.ADOConnection.checkpointIdle();
        printerWatch.checkIfNeverDone();
        printerWaits.collectWatched();
        print::AgentStatus status;
        status.pid = static_cast<int>(QCoreApplication::applicationPid());
        for (const QString& name : printerWaits.knownPrinters())
            status.printers.append(
                {name, printerWaits.stateOf(name), printerWaits.waitingTickets(name)});
        for (const TFrm_HourlyBackup::HeldRequest& held : Frm_HourlyBackup.HeldRequests())
            status.requests.append(
                {held.details.RMA_ID, held.details.RMA_FCT_ID, held.since, held.printers});
        const QByteArray json = status.toJson();
        if (json == lastStatus)
            return;
        lastStatus = json;
        status.written = clock.now();
        QString error;
        if (!status.write(state.DataFolder, &error))
            log.write(QStringLiteral("the agent's status for kestrelctl could not be written: %1")
                          .arg(error));
    });
    const SystemdNotifier systemd;
    Frm_HourlyBackup.setPollingHeartbeat([&systemd] { systemd.WatchdogBeat(); });
    // A request of many tickets beats between them, so no request outlasts the watchdog.
    printEnvironment.Heartbeat = [&systemd] { systemd.WatchdogBeat(); };
    printerOutput.setHeartbeat([&systemd] { systemd.WatchdogBeat(); });
    // And a ticket of many long rows beats while it is laid out.
    reports.setHeartbeat([&systemd] { systemd.WatchdogBeat(); });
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
