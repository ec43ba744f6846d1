#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestrel::test {

// The tds-double program started for one test: its port, its log and its fault commands.
class TdsDoubleProcess final {
public:
    struct Options {
        QString databaseFile;
        QString collation = QStringLiteral("arabic");
        QString password = QStringLiteral("Secret;1");
        QStringList extra;
        // No request log: for runs that do not read it.
        bool quiet = false;
    };

    TdsDoubleProcess() = default;
    ~TdsDoubleProcess();
    TdsDoubleProcess(const TdsDoubleProcess&) = delete;
    TdsDoubleProcess& operator=(const TdsDoubleProcess&) = delete;

    bool start(const Options& options, QString* error);
    void stop();
    quint16 port() const { return port_; }

    // Everything logged so far.
    QString log();
    // Waits until the log holds text; false after ms.
    bool waitForLog(const QString& text, int ms);
    // A fault command (stall, resume, drop, down, up, refuse-logins, accept-logins), answered.
    bool command(const QString& line, int ms = 5000);

    // How the agent's connection reaches it: the FreeTDS string the installation's first
    // variant becomes, with this password.
    QString odbcConnectionString(const QString& password) const;

private:
    QProcess process_;
    QString log_;
    quint16 port_ = 0;
};

} // namespace kestrel::test
