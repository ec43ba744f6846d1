#include "app/TerminationSignals.h"

#include "common/AbandonableCall.h"

#include <QMetaObject>
#include <QPointer>

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace kestrel {

// Windows ends a program at logoff and shutdown, and a console one at Ctrl+C or when its console
// closes. The session's end comes as WM_QUERYENDSESSION and WM_ENDSESSION to every top-level
// window, so the agent keeps a hidden one; the console's as a control event on a thread of the
// system's. Either closes the agent the same way as its tray menu. Windows ends the process
// once WM_ENDSESSION or the control handler returns, so both wait for the close to be done.

namespace {

const wchar_t* const kWindowClass = L"KestrelSessionEndWindow";

HWND sessionWindow = nullptr;
QPointer<TerminationSignals> watcher;
std::function<void(int)>* onSignalFn = nullptr;
std::function<void(int)>* onAbandonFn = nullptr;
std::atomic<bool> closing{false};

void closeOnce(int signal) {
    if (closing.exchange(true))
        return;
    if (onSignalFn != nullptr && *onSignalFn)
        (*onSignalFn)(signal);
}

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        // Nothing to save that a close does not save: the session may end.
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE)
            closeOnce(SIGTERM);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                   : SIGTERM;
    // A connection attempt holds the loop for the driver's whole time-out: ended at once.
    if (AbandonableCall::underWay()) {
        if (onAbandonFn != nullptr && *onAbandonFn)
            (*onAbandonFn)(signal);
        std::fflush(nullptr);
        ::TerminateProcess(::GetCurrentProcess(), 0);
    }
    if (watcher.isNull())
        return FALSE;
    // Run on the loop's thread, and waited for: the system ends the process when this returns.
    QMetaObject::invokeMethod(
        watcher.data(), [signal] { closeOnce(signal); }, Qt::BlockingQueuedConnection);
    return TRUE;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler,
                                       std::function<void(int)> onAbandon, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler)), onAbandon_(std::move(onAbandon)) {
    if (sessionWindow != nullptr)
        return; // one watcher per process
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassW(&windowClass);
    // Top-level and never shown: a message-only window would not hear the session end.
    sessionWindow = ::CreateWindowExW(0, kWindowClass, L"RemoteAction", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    watcher = this;
    onSignalFn = &onSignal_;
    onAbandonFn = &onAbandon_;
    closing.store(false);
    installed_ = sessionWindow != nullptr && ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationSignals::~TerminationSignals() {
    if (watcher != this)
        return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (sessionWindow != nullptr)
        ::DestroyWindow(sessionWindow);
    ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
    sessionWindow = nullptr;
    watcher = nullptr;
    onSignalFn = nullptr;
    onAbandonFn = nullptr;
}

void TerminationSignals::readSignal() {}

} // namespace kestrel
