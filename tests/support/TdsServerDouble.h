#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

namespace kestrel::test {

class TdsSession;

// A SQL Server on loopback for tests: TDS 7.3 and 7.4 without TLS, the SQL login, and the
// installation's procedures run from the SQLite procedure catalogue against a SQLite file.
class TdsServerDouble final : public QObject {
    Q_OBJECT
public:
    enum class Collation { Arabic, Latin1 };

    struct Options {
        QString databaseFile;
        Collation collation = Collation::Arabic;
        QString user = QStringLiteral("publicuser");
        QString password;
        // Procedures this server lacks, as an installation a version behind would.
        QStringList missingProcedures;
        // Parameters ("PROCEDURE.@NAME") its catalogue does not list: an older procedure head.
        QStringList missingParameters;
    };

    explicit TdsServerDouble(Options options, QObject* parent = nullptr);
    ~TdsServerDouble() override;

    bool listen(quint16 port, QString* error);
    quint16 port() const { return port_; }
    // Stops listening (connections are refused) or starts again on the same port.
    bool setListening(bool on, QString* error);

    // Requests are read and left unanswered until the stall ends.
    void setStalled(bool stalled);
    bool stalled() const { return stalled_; }
    // Every login is answered with the login failure, whatever its password.
    void setRefuseLogins(bool refuse) { refuseLogins_ = refuse; }
    bool refuseLogins() const { return refuseLogins_; }
    // Closes every open connection at once.
    void dropConnections();

    // One line per request, with its parameters' TDS types.
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }
    void log(const QString& line) const;

    const Options& options() const { return options_; }
    QByteArray collationBytes() const;
    // The code page varchar data is read in under the server collation (iconv's name).
    const char* codePage() const;
    int nextSessionNumber() { return ++sessions_; }

private:
    void accept();

    Options options_;
    QTcpServer server_;
    quint16 port_ = 0;
    bool stalled_ = false;
    bool refuseLogins_ = false;
    int sessions_ = 0;
    QList<QPointer<TdsSession>> open_;
    std::function<void(const QString&)> log_;
};

} // namespace kestrel::test
