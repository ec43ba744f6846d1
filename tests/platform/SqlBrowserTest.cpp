/*
 * Tests the lookup of a SQL Server instance's TCP port over UDP against a small server on the
 * loopback address. The server runs on its own thread, records each request and sends back a
 * prepared answer, or none. The tests hand its port to SqlBrowserInstancePort, then compare the
 * returned port, the request bytes and the error text.
 */
#include "platform/SqlBrowser.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using kestrel::platform::SqlBrowserInstancePort;

namespace {

// A SQL Server Browser on a port of its own, on another thread (the lookup blocks); it
// answers each request with the given text, or stays silent when it is empty.
class FakeBrowser final {
public:
    explicit FakeBrowser(QByteArray answer) : answer_(std::move(answer)) {
        // Started in the body, not in the initialiser list: the atomics and the mutex are declared
        // after thread_ and must exist before the thread uses them. The socket is created inside,
        // as a Qt socket belongs to the thread that makes it.
        thread_ = std::thread([this] {
            QUdpSocket socket;
            if (!socket.bind(QHostAddress::LocalHost, 0)) {
                port_.store(-1);
                return;
            }
            port_.store(socket.localPort());
            while (!stop_.load()) {
                // The wait is cut into steps of 100 ms so that stop_ is noticed soon and the
                // destructor's join does not hang.
                if (!socket.waitForReadyRead(100))
                    continue;
                while (socket.hasPendingDatagrams()) {
                    QByteArray request(static_cast<qsizetype>(socket.pendingDatagramSize()), '\0');
                    QHostAddress from;
                    quint16 fromPort = 0;
                    socket.readDatagram(request.data(), request.size(), &from, &fromPort);
                    {
                        const std::lock_guard<std::mutex> lock(mutex_);
                        lastRequest_ = request;
                    }
                    requests_.fetch_add(1);
                    if (answer_.isEmpty())
                        continue;
                    // After the lead byte comes the length, low byte first. The 86 characters of
                    // the first test's answer give 0x56, 0x00.
                    const auto size = static_cast<quint16>(answer_.size());
                    QByteArray reply;
                    reply += char(0x05);
                    reply += char(size & 0xff);
                    reply += char(size >> 8);
                    reply += answer_;
                    socket.writeDatagram(reply, from, fromPort);
                }
            }
        });
        // Waits for the thread to store its bind result, so a constructed object already has its
        // port.
        while (port_.load() == 0)
            std::this_thread::yield();
    }
    ~FakeBrowser() {
        // Must come before the join, since the loop ends only through this flag.
        stop_.store(true);
        thread_.join();
    }
    quint16 port() const { return static_cast<quint16>(port_.load()); }
    int requests() const { return requests_.load(); }
    QByteArray lastRequest() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lastRequest_;
    }

private:
    QByteArray answer_;
    std::thread thread_;
    std::atomic<int> port_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    QByteArray lastRequest_;
};

TEST(SqlBrowser, AnswersWithTheInstancesTcpPort) {
    // The answer spells the instance in capitals while the lookup asks in lower case; the two must
    // still match.
    FakeBrowser browser("ServerName;POS;InstanceName;SQLEXPRESS;IsClustered;No;Version;"
                        "10.50.1600.1;tcp;49172;;");
    ASSERT_GT(browser.port(), 0);
    QString error;
    EXPECT_EQ(SqlBrowserInstancePort(QStringLiteral("127.0.0.1"), QStringLiteral("sqlexpress"),
                                     3000, &error, browser.port()),
              49172)
        << error.toStdString();
    // Twelve bytes: the lead byte, ten letters and the closing zero. The length is given because a
    // plain C string would end before that zero.
    EXPECT_EQ(browser.lastRequest(), QByteArray("\x04sqlexpress\0", 12));
}

// The lookup ends with the time-out it was given, not after the client library's 15 s.
TEST(SqlBrowser, ASilentBrowserIsGivenUpAfterTheTimeOut) {
    // With parentheses around QByteArray() this line would declare a function, not an object.
    FakeBrowser browser{QByteArray()};
    ASSERT_GT(browser.port(), 0);
    QString error;
    // Zero stands for "no port found"; the reason is in error.
    EXPECT_EQ(SqlBrowserInstancePort(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRESS"),
                                     1200, &error, browser.port()),
              0);
    EXPECT_TRUE(error.contains(QStringLiteral("did not answer for instance SQLEXPRESS within "
                                              "1200 ms")))
        << error.toStdString();
    // Asked again while waiting, as datagrams get lost.
    EXPECT_GE(browser.requests(), 2);
}

} // namespace
