/*
 * Carries a print job over a non-blocking TCP socket. open() tries the host's addresses in turn,
 * write() and read() alternate socket calls with PollUntil(), and finish() waits for the send
 * queue to empty, ends our side and watches for a reset. fd_ is the state they share: -1 means not
 * connected. Once past its connection check, finish() closes the socket whatever the outcome,
 * while a failed write() or read() leaves it open until close(), the next open() or the
 * destructor.
 */
#include "platform/linux/TcpReceiptLink.h"

#include "platform/linux/PollWait.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Reading SO_ERROR also clears it, so a second call can return 0 for the same failure; keep the
// returned code. If the query itself fails, its own errno is returned instead.
int pendingError(int fd) {
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        return errno;
    return code;
}

} // namespace

QString TcpReceiptLink::where() const {
    return printer_.address();
}

QString TcpReceiptLink::socketError(const QString& doing) const {
    const int code = fd_ >= 0 ? pendingError(fd_) : 0;
    return code ? QStringLiteral("%1 %2: %3").arg(doing, where(), ErrnoText(code))
                : QStringLiteral("%1 %2: the connection was closed").arg(doing, where());
}

bool TcpReceiptLink::open(QString* error) {
    close();
    written_ = 0;
    const auto timeout = std::chrono::seconds(printer_.timeoutSecs);
    // One deadline covers all addresses. With a 5 s timeout, a first address that stays silent
    // uses it up, and the next gets only a check without waiting. The name lookup below also
    // spends from it but is not cut short by it.
    const auto deadline = Clock::now() + timeout;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = printer_.host.toUtf8();
    const QByteArray port = QByteArray::number(printer_.port);
    if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0) {
        *error = QStringLiteral("cannot find the printer's host \"%1\": %2")
                     .arg(printer_.host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    QString lastReason = QStringLiteral("no address");
    // Stops at the first address that connects; otherwise lastReason keeps the failure of the last
    // one tried.
    for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastReason = ErrnoText(errno);
            continue;
        }
        // Turns off the delay that gathers small writes, so a request of a few bytes leaves at
        // once.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // On a non-blocking socket EINPROGRESS is the normal answer: the connection is still being
        // made. The reason is saved before ::close(), which may change errno.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastReason = ErrnoText(errno);
            ::close(fd);
            continue;
        }
        const int events = PollUntil(fd, POLLOUT, deadline);
        if (events == 0) {
            lastReason = QStringLiteral("no answer within %1 s").arg(printer_.timeoutSecs);
            ::close(fd);
            continue;
        }
        // A failed connection attempt also ends the poll, so only the socket's pending error tells
        // success from failure.
        const int code = events < 0 ? errno : pendingError(fd);
        if (code != 0) {
            lastReason = ErrnoText(code);
            ::close(fd);
            continue;
        }
        fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        *error = QStringLiteral("cannot connect to %1: %2").arg(where(), lastReason);
        return false;
    }
    return true;
}

bool TcpReceiptLink::write(const QByteArray& bytes, QString* error) {
    if (fd_ < 0) {
        *error = QStringLiteral("not connected to %1").arg(where());
        return false;
    }
    const auto timeout = std::chrono::seconds(printer_.timeoutSecs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a
        // broken connection into an EPIPE error; SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd_, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            written_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // written_ counts the whole session, status requests included: a failing write
            // may be a 3-byte request after the job.
            *error = QStringLiteral("the connection to %1 broke after %2 bytes sent: %3")
                         .arg(where())
                         .arg(written_)
                         .arg(ErrnoText(errno));
            return false;
        }
        // Reached when the kernel's send buffer is full. The timeout restarts for each wait, so it
        // limits a standstill and not the whole job: with 10 s, five waits of 4 s each still
        // succeed.
        const int events = PollUntil(fd_, POLLOUT, Clock::now() + timeout);
        if (events == 0) {
            *error = QStringLiteral("the printer at %1 took no data for %2 s (%3 of %4 bytes "
                                    "sent)")
                         .arg(where())
                         .arg(printer_.timeoutSecs)
                         .arg(done)
                         .arg(bytes.size());
            return false;
        }
        // poll() reports POLLERR and POLLHUP without being asked for them.
        if (events < 0 || (events & (POLLERR | POLLHUP)) != 0) {
            *error = socketError(QStringLiteral("writing to"));
            return false;
        }
    }
    return true;
}

bool TcpReceiptLink::finish(QString* error) {
    if (fd_ < 0) {
        *error = QStringLiteral("not connected to %1").arg(where());
        return false;
    }
    const auto timeout = std::chrono::seconds(printer_.timeoutSecs);
    // An empty queue means the other end acknowledged every byte. The callback uses up the
    // socket's pending error, so the Broken case takes it from drain.code and does not ask the
    // socket again.
    const OutputDrain drain =
        DrainOutputQueue(fd_, SIOCOUTQ, timeout, [this] { return pendingError(fd_); });
    switch (drain.end) {
    case OutputDrain::End::Empty:
        break;
    case OutputDrain::End::QueryFailed:
        *error = socketError(QStringLiteral("waiting for"));
        close();
        return false;
    case OutputDrain::End::Broken:
        *error = QStringLiteral("the connection to %1 broke with %2 bytes not taken: %3")
                     .arg(where())
                     .arg(drain.queued)
                     .arg(ErrnoText(drain.code));
        close();
        return false;
    case OutputDrain::End::Stalled:
        *error = QStringLiteral("the printer at %1 took no data for %2 s (%3 bytes not taken)")
                     .arg(where())
                     .arg(printer_.timeoutSecs)
                     .arg(drain.queued);
        close();
        return false;
    }
    // Acknowledged is not yet taken: a printer that drops the connection with bytes in its
    // buffer resets it. It closes its side once it has read our end of the job.
    ::shutdown(fd_, SHUT_WR);
    // The shorter of the two applies: a 10 s printer timeout gives 2 s here, a 1 s timeout gives 1
    // s.
    const auto closeDeadline =
        Clock::now() + std::min<std::chrono::seconds>(timeout, std::chrono::seconds(CloseWaitSecs));
    for (;;) {
        const int events = PollUntil(fd_, POLLIN, closeDeadline);
        if (events == 0)
            break; // still open: every byte was acknowledged, which is all it says
        char buffer[256];
        // The content is thrown away, but it has to be read: closing a socket with unread input
        // makes Linux send a reset, and the printer's own close is seen only after these bytes.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            continue; // unasked status bytes
        if (n == 0)
            break;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        *error = QStringLiteral("the printer at %1 reset the connection before taking the "
                                "whole job: %2")
                     .arg(where(), ErrnoText(errno));
        close();
        return false;
    }
    close();
    return true;
}

bool TcpReceiptLink::canRead() const {
    return fd_ >= 0;
}

// True with empty bytes means that nothing arrived within waitMs, which is no error.
bool TcpReceiptLink::read(QByteArray* bytes, int waitMs, QString* error) {
    bytes->clear();
    if (fd_ < 0) {
        *error = QStringLiteral("not connected to %1").arg(where());
        return false;
    }
    // Only this first wait uses waitMs. The poll at the end of the loop has a deadline of now, so
    // it just collects what has already arrived.
    int events = PollUntil(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(waitMs));
    while (events > 0) {
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            bytes->append(buffer, n);
        } else if (n == 0) {
            // Bytes read before the printer closed are still delivered as a success; a later call
            // finds none and reports the closing.
            if (bytes->isEmpty()) {
                *error = QStringLiteral("the printer at %1 closed the connection").arg(where());
                return false;
            }
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            *error = QStringLiteral("reading from %1: %2").arg(where(), ErrnoText(errno));
            return false;
        }
        events = PollUntil(fd_, POLLIN, Clock::now());
    }
    return true;
}

qint64 TcpReceiptLink::unsentBytes() const {
    int queued = 0;
    // -1 stands for "unknown", so callers must keep it apart from 0, an empty queue.
    if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

// Resetting fd_ makes repeated calls harmless, which open(), finish() and the destructor rely on.
// It also keeps a descriptor number the system has since reused from being closed.
void TcpReceiptLink::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace kestrel::platform
