#pragma once

#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

namespace kestrel {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop, so a service manager's stop
// closes the agent the same way as its tray menu. A signal that comes while a connection
// attempt blocks the loop (AbandonableCall) ends the process at once instead, after
// onAbandon(signal), which runs on another thread.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                std::function<void(int signal)> onAbandon = {},
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (the default action stays then).
    bool installed() const { return installed_; }

private:
    void readSignal();

    std::function<void(int)> onSignal_;
    std::function<void(int)> onAbandon_;
    std::thread watchdog_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

} // namespace kestrel
