// Windows has no CUPS: the installed-printer list holds the file printers of agent.ini alone
// until the Windows spooler is a printer of its own behind the printer interface.
#include "platform/linux/CupsClient.h"

namespace kestrel::platform::cups {

namespace {

QString absent() {
    return QStringLiteral("Windows printers are not supported yet; use a file printer");
}

} // namespace

QStringList destinationNames(QString* error) {
    (void)error;
    return {};
}

int printFile(const QString& destination, const QString& path, const QString& title,
              const Options& options, QString* error) {
    (void)destination;
    (void)path;
    (void)title;
    (void)options;
    if (error != nullptr)
        *error = absent();
    return 0;
}

bool isRawQueue(const QString& destination) {
    (void)destination;
    return false;
}

int printRaw(const QString& destination, const QByteArray& data, const QString& title,
             QString* error) {
    (void)destination;
    (void)data;
    (void)title;
    if (error != nullptr)
        *error = absent();
    return 0;
}

QueueState queueState(const QString& destination) {
    (void)destination;
    return {};
}

int jobState(const QString& destination, int job) {
    (void)destination;
    (void)job;
    return 0;
}

} // namespace kestrel::platform::cups
