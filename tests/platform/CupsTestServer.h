#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrel::test {

// A private cupsd of scripts/lib/cups-server for the life of this object, this process pointed
// at it. Not the one scripts/test starts for the whole run: the queues made here must not shift
// the printer indexes other tests see meanwhile.
class CupsTestServer final {
public:
    CupsTestServer();
    ~CupsTestServer();
    CupsTestServer(const CupsTestServer&) = delete;
    CupsTestServer& operator=(const CupsTestServer&) = delete;

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }

    // A queue that accepts PDF and writes every job to outputFile; false with error().
    bool addFileQueue(const QString& name, const QString& outputFile);
    bool removeQueue(const QString& name);
    // lpadmin, cupsaccept and the like against this server.
    bool run(const QString& program, const QStringList& args);
    // A folder the server's filters may write into.
    QString outputFolder() const { return outputFolder_; }
    // A queue name no other test process uses.
    static QString uniqueQueueName(const QString& stem);

private:
    QByteArray savedServer_;
    QByteArray savedPpd_;
    QByteArray savedOut_;
    std::unique_ptr<QTemporaryDir> ownDir_;
    bool started_ = false;
    QString ppd_;
    QString outputFolder_;
    bool ok_ = false;
    QString error_;
};

} // namespace kestrel::test
