#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrel::test {

// The private cupsd of scripts/lib/cups-server: the one scripts/test started (CUPS_SERVER and
// KESTREL_TEST_CUPS_PPD set), or one of our own for the life of this object.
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
    std::unique_ptr<QTemporaryDir> ownDir_;
    QString ppd_;
    QString outputFolder_;
    bool ok_ = false;
    QString error_;
};

} // namespace kestrel::test
