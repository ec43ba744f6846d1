#pragma once

#include "escpos/EscPosDecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel::test {

// A receipt printer for tests: takes ESC/POS streams on a loopback TCP port and on device paths
// (a pty, whose slave a symlink names, and a FIFO), keeps and decodes each session's bytes, and
// can misbehave as real printers do. It runs on its own thread with plain sockets, so a test
// thread blocked writing to it, or another process, is served all the same. A session is one TCP
// connection, or one writer's open of a device path to its close.
class EscPosPrinterDouble final {
public:
    using Decoder = print::EscPosDecoder;

    enum class Channel { Tcp, Pty, Fifo };

    // How new connections fare. Refuse: TCP is refused, the device paths are removed.
    // NeverAnswer: a TCP connect hangs until the client gives up (the accept queue is kept
    // full), a FIFO has no reader so opening it for writing blocks, a pty is not read.
    enum class Connect { Accept, Refuse, NeverAnswer };

    struct Session {
        int index = 0; // from 0, in the order sessions began
        Channel channel = Channel::Tcp;
        QByteArray bytes;
        // Cut so far; once closed, also a last page that was not cut.
        QList<Decoder::Page> pages;
        QList<Decoder::CommandCount> commands;
        QList<Decoder::Unknown> unknowns;
        QList<Decoder::Request> requests;
        bool closed = false;
        bool dropped = false;   // broken off by the double (drop after N bytes)
        bool truncated = false; // ended inside a command

        int cuts() const;
        QList<Decoder::DrawerPulse> drawerPulses() const;
    };

    // Answers a request read from a session (a status request, ...): the bytes to send back on
    // the session's return channel, none for no answer. Runs on the double's thread.
    using Responder = std::function<QByteArray(int session, const Decoder::Request& request)>;
    // Runs on the double's thread after a session ends.
    using SessionHandler = std::function<void(const Session& session)>;

    // Real printers hold about this much unread input before they stop taking more.
    static constexpr int kDefaultReceiveBuffer = 4096;

    EscPosPrinterDouble();
    ~EscPosPrinterDouble();
    EscPosPrinterDouble(const EscPosPrinterDouble&) = delete;
    EscPosPrinterDouble& operator=(const EscPosPrinterDouble&) = delete;

    // Set-up, before start(). False with the reason.
    void setReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    // 127.0.0.1 only; port 0 takes a free one (port() tells which).
    bool listenTcp(quint16 port = 0, QString* error = nullptr);
    // A pty in raw mode and a symlink at path to its slave; path must not exist.
    bool openPty(const QString& path, QString* error = nullptr);
    // A FIFO made at path; path must not exist.
    bool openFifo(const QString& path, QString* error = nullptr);
    void setSessionEndHandler(SessionHandler handler) { sessionEnd_ = std::move(handler); }
    bool start(QString* error = nullptr);
    // Ends every open session (their handlers run, on the caller's thread) and removes the
    // device paths.
    void stop();

    quint16 port() const { return port_; }
    QString ptyPath() const { return ptyPath_; }
    QString fifoPath() const { return fifoPath_; }

    // Behaviour; may change while running.
    void setConnect(Connect connect);
    // Reads nothing more from any session: the writer fills the buffers and blocks.
    void setStalled(bool stalled);
    // Each session reads this many bytes, then nothing more, as a printer that hangs in the
    // middle of a job; -1 never.
    void setStallAfter(qint64 bytes);
    // Bytes per second per session; 0 reads as fast as bytes come.
    void setReadRate(int bytesPerSecond);
    // Breaks each session off once it has sent this many bytes (TCP with a reset); -1 never.
    void setDropAfter(qint64 bytes);
    void setResponder(Responder responder);

    // Snapshots, safe from any thread.
    QList<Session> sessions() const;
    int sessionCount() const;
    qint64 totalBytes() const;
    // Waits until done() holds, at most boundMs; answers done()'s last value. done() runs on
    // the caller's thread after each change of the double's, and every 50 ms.
    bool waitFor(const std::function<bool()>& done, int boundMs) const;
    // At least count sessions have ended.
    bool waitForClosedSessions(int count, int boundMs) const;

private:
    struct Live;
    struct Settings {
        Connect connect = Connect::Accept;
        bool stalled = false;
        int readRate = 0;
        qint64 dropAfter = -1;
        qint64 stallAfter = -1;
    };

    void run();
    void applyConnect(Connect want);
    void acceptAll();
    Live* beginSession(Channel channel, int fd);
    void readSession(Live& live, const Settings& settings, qint64 now);
    void endSession(Live& live, bool dropped);
    void publish(Live& live);
    qint64 budget(Live& live, const Settings& settings, qint64 now) const;
    void checkPtyWriter();
    bool reopenPty(QString* error);
    bool reopenFifo(bool fresh, QString* error);
    void closeFillers();
    void wake();

    int receiveBuffer_ = kDefaultReceiveBuffer;
    quint16 port_ = 0;
    bool tcp_ = false;
    int listenFd_ = -1;
    std::vector<int> fillers_;
    QString ptyPath_;
    int ptyMaster_ = -1;
    QString ptySlave_;
    bool ptyWriterOpen_ = false;
    QString fifoPath_;
    int fifoFd_ = -1;
    Connect applied_ = Connect::Accept;
    bool shuttingDown_ = false; // stop(): device paths are not made again
    int wakeFd_ = -1;
    std::vector<std::unique_ptr<Live>> live_;
    Live* ptySession_ = nullptr;
    Live* fifoSession_ = nullptr;
    SessionHandler sessionEnd_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    quint64 generation_ = 0;
    bool stopping_ = false;
    Settings settings_;
    Connect appliedConnect_ = Connect::Accept;
    Responder responder_;
    QList<Session> sessions_;
};

} // namespace kestrel::test
