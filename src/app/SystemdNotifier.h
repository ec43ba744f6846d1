#pragma once

#include <QString>

namespace kestrel {

// Tells systemd how the agent is doing when it runs as a Type=notify service: ready once the
// event loop runs, a watchdog beat from every polling step (so a step that never returns gets
// the agent restarted) and a status line. Outside such a service every call does nothing.
class SystemdNotifier final {
public:
    SystemdNotifier();

    bool active() const { return active_; }
    void Ready() const;
    void WatchdogBeat() const;
    void Status(const QString& text) const;
    void Stopping() const;

private:
    void send(const QByteArray& message) const;

    bool active_ = false;
};

} // namespace kestrel
