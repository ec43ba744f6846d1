#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kestrel {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop, so a service manager's stop
// closes the agent the same way as its tray menu.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (the default action stays then).
    bool installed() const { return installed_; }

private:
    void readSignal();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

} // namespace kestrel
