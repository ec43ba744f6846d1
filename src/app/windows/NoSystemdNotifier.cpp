#include "app/SystemdNotifier.h"

// Windows has no systemd: the agent runs at logon in the user's session, and every call here
// does nothing.

namespace kestrel {

SystemdNotifier::SystemdNotifier() = default;

void SystemdNotifier::send(const QByteArray& message) const {
    (void)message;
}

void SystemdNotifier::Ready() const {}

void SystemdNotifier::WatchdogBeat() const {}

void SystemdNotifier::Status(const QString& text) const {
    (void)text;
}

void SystemdNotifier::Stopping() const {}

} // namespace kestrel
