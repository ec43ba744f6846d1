/*
 * Sends state messages to systemd through sd_notify, and only if NOTIFY_SOCKET was set at
 * construction.
 */
#include "app/SystemdNotifier.h"

#include <QByteArray>

#include <systemd/sd-daemon.h>

namespace kestrel {

SystemdNotifier::SystemdNotifier() : active_(qEnvironmentVariableIsSet("NOTIFY_SOCKET")) {}

void SystemdNotifier::send(const QByteArray& message) const {
    // The 0 keeps NOTIFY_SOCKET in the environment, so later messages still find it.
    if (active_)
        sd_notify(0, message.constData());
}

void SystemdNotifier::Ready() const {
    send("READY=1");
}

void SystemdNotifier::WatchdogBeat() const {
    send("WATCHDOG=1");
}

void SystemdNotifier::Status(const QString& text) const {
    // One line: the status is a single field of the message.
    QString line = text;
    // A newline would start a new field in the message.
    line.replace(u'\n', u' ');
    send("STATUS=" + line.toUtf8());
}

void SystemdNotifier::Stopping() const {
    send("STOPPING=1");
}

} // namespace kestrel
