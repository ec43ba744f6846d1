// Windows's spooler is not reached yet: it shows no queues, so the installed-printer list holds
// the printers of agent.ini alone. The Windows spooler goes here as a PrintSpooler of its own.
#include "platform/PrintSpooler.h"

namespace kestrel::platform {

namespace {

QString absent() {
    return QStringLiteral("Windows printers are not supported yet; use a file printer");
}

class NoPrintSpooler final : public PrintSpooler {
public:
    QStringList queueNames(QString* error = nullptr) override {
        if (error)
            error->clear();
        return {};
    }
    QueueState queueState(const QString&) override { return {}; }
    int submitFile(const QString&, const QString&, const QString&, const Options&,
                   QString* error = nullptr) override {
        if (error)
            *error = absent();
        return 0;
    }
    int submitRaw(const QString&, const QByteArray&, const QString&,
                  QString* error = nullptr) override {
        if (error)
            *error = absent();
        return 0;
    }
    JobState jobState(const QString&, int) override { return JobState::Unknown; }
};

} // namespace

PrintSpooler& PrintSpooler::system() {
    static NoPrintSpooler spooler;
    return spooler;
}

} // namespace kestrel::platform
