/*
 * Starts, configures and queries services through the service control manager, and runs command
 * lines without a visible window. Each service operation connects to the manager, opens the
 * service with just the right it needs, makes one call and lets scoped handles close both. A
 * command line that has the form of an sc start or config command is turned into the matching
 * operation; others become a new process. Failures come back as text, which the command path
 * passes to the log callback.
 */
#include "platform/windows/WindowsServiceControl.h"

#include "platform/windows/WindowsError.h"

#include <QRegularExpression>

#include <windows.h>

#include <string>

namespace kestrel::platform {

namespace {

// Closes a manager or service handle when it goes out of scope.
class ServiceHandle final {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr)
            ::CloseServiceHandle(handle_);
    }
    // A copy would close the same handle twice.
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

// Call it straight after the call that failed, before another API call changes the last error.
QString lastError() {
    return WindowsErrorText(::GetLastError());
}

// Opens the service with the rights asked for; nullptr with the reason.
SC_HANDLE openService(const QString& service, DWORD rights, ServiceHandle& manager,
                      QString* error) {
    // The callers pass the OpenSCManagerW result on unchecked, so its failure is reported here;
    // they must make no other API call in between, or the reason would be lost.
    if (manager.get() == nullptr) {
        *error = QStringLiteral("cannot open the service control manager: %1").arg(lastError());
        return nullptr;
    }
    const std::wstring name = service.toStdWString();
    SC_HANDLE handle = ::OpenServiceW(manager.get(), name.c_str(), rights);
    if (handle == nullptr)
        *error = QStringLiteral("cannot open the service %1: %2").arg(service, lastError());
    // The caller owns the handle and must close it, which the methods below do by wrapping it in a
    // ServiceHandle.
    return handle;
}

} // namespace

WindowsServiceControl::WindowsServiceControl(LogFn log) : log_(std::move(log)) {}

bool WindowsServiceControl::start(const QString& service, QString* error) const {
    // Declared before the service handle, so it is destroyed after it and the manager connection
    // outlives the service opened through it.
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle handle(openService(service, SERVICE_START, manager, error));
    if (handle.get() == nullptr)
        return false;
    // A service that already runs counts as success. True means that the manager took the request,
    // not that the service has finished starting; state() can still give StartPending.
    if (!::StartServiceW(handle.get(), 0, nullptr) &&
        ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        *error = QStringLiteral("cannot start the service %1: %2").arg(service, lastError());
        return false;
    }
    return true;
}

bool WindowsServiceControl::setAutomaticStart(const QString& service, QString* error) const {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle handle(openService(service, SERVICE_CHANGE_CONFIG, manager, error));
    if (handle.get() == nullptr)
        return false;
    // SERVICE_NO_CHANGE and the null pointers keep the other settings, such as the binary path and
    // the account, as they are.
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_NO_CHANGE, SERVICE_AUTO_START,
                                SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr)) {
        *error = QStringLiteral("cannot configure the service %1: %2").arg(service, lastError());
        return false;
    }
    return true;
}

WindowsServiceControl::State WindowsServiceControl::state(const QString& service,
                                                          QString* error) const {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle handle(openService(service, SERVICE_QUERY_STATUS, manager, error));
    if (handle.get() == nullptr)
        return State::Unknown;
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(handle.get(), &status)) {
        *error = QStringLiteral("cannot query the service %1: %2").arg(service, lastError());
        return State::Unknown;
    }
    switch (status.dwCurrentState) {
    case SERVICE_STOPPED:
        return State::Stopped;
    case SERVICE_START_PENDING:
        return State::StartPending;
    case SERVICE_STOP_PENDING:
        return State::StopPending;
    case SERVICE_RUNNING:
        return State::Running;
    // Going into a pause and coming out of one count as paused too.
    case SERVICE_PAUSED:
    case SERVICE_PAUSE_PENDING:
    case SERVICE_CONTINUE_PENDING:
        return State::Paused;
    default:
        // Here error stays unset, unlike the Unknown returned after a failed call.
        return State::Unknown;
    }
}

void WindowsServiceControl::runHidden(const QString& program, const QString& parameters) {
    // "/C sc.exe Config NAME start= auto" captures Config and NAME; "/C sc start NAME" captures
    // start and NAME. A service name with a space in it does not match, and such a command runs as
    // given. Being static, the pattern is built once.
    static const QRegularExpression sc(
        QStringLiteral(
            R"(^\s*/C\s+sc(?:\.exe)?\s+(Start|Config)\s+(\S+)(?:\s+start=\s*auto)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = sc.match(parameters);
    if (program.endsWith(QStringLiteral("cmd.exe"), Qt::CaseInsensitive) && match.hasMatch()) {
        const QString service = match.captured(2);
        const bool config =
            match.captured(1).compare(QStringLiteral("Config"), Qt::CaseInsensitive) == 0;
        QString error;
        const bool ok = config ? setAutomaticStart(service, &error) : start(service, &error);
        if (log_) {
            log_(ok ? QStringLiteral("services: %1 %2")
                          .arg(config ? QStringLiteral("set to start automatically:")
                                      : QStringLiteral("started"),
                               service)
                    : QStringLiteral("services: %1").arg(error));
        }
        return;
    }
    // The quotes keep a program path with spaces in one piece, since CreateProcessW takes the
    // program from the start of this line. The string is not const because CreateProcessW may
    // write into the buffer.
    std::wstring line =
        QString(QLatin1Char('"') + program + QStringLiteral("\" ") + parameters).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // On success both handles are closed at once; that only gives up the references, and the
    // program runs on.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &startup, &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    } else if (log_) {
        log_(
            QStringLiteral("services: cannot run %1 %2: %3").arg(program, parameters, lastError()));
    }
}

} // namespace kestrel::platform
