/*
 * Plays a receipt printer on a loopback TCP port, a pseudo-terminal and a FIFO, and records what
 * each writer sends. Channels are opened first; start() then launches one thread, whose poll loop
 * turns writers into sessions, reads them as fast as the settings allow, feeds a decoder and
 * publishes the outcome in sessions_. Other threads change settings_ or copy sessions_ under
 * mutex_; wakeFd_ interrupts the poll, and generation_ with changed_ tells waiters that something
 * is new. The descriptors and live_ belong to the thread while it runs, so stop() joins it before
 * clearing them.
 */
#include "support/EscPosPrinterDouble.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kestrel::test {

namespace {

// How often a pty without a writer and a slow reader are looked at, in ms.
constexpr int kTick = 10;
// At most this many connections fill the accept queue of a printer that never answers.
constexpr int kMaxFillers = 8;
// Size of the buffer in readSession, so the most one read can take; also the budget when no rate
// is set.
constexpr qsizetype kReadChunk = 65536;

// The steady clock keeps the rate limit unaffected when the system time is changed.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads errno, so it has to be called before a ::close or any other call that may overwrite it.
QString failed(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// Setting -1 makes a second call harmless and lets the ">= 0" tests elsewhere see that the
// descriptor is gone.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// lstat does not follow links, so a symlink whose target has vanished still counts as taken.
bool pathTaken(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// The thread's working state for one session; index leads to the published copy in sessions_. An
// ended one stays in live_ until the current pass of run() is over.
struct EscPosPrinterDouble::Live {
    int index = 0;
    Channel channel = Channel::Tcp;
    int fd = -1; // TCP: the connection, owned; a device: the double's end, not owned
    Decoder decoder;
    qint64 received = 0;
    // Bytes the rate limit allows right now. The fraction is kept because a tick can earn less
    // than a byte: 50 bytes per second over 10 ms is 0.5.
    double allowance = 0;
    qint64 refilled = 0;
    QList<Decoder::Request> requests; // read, not yet published
    bool ended = false;
};

int EscPosPrinterDouble::Session::cuts() const {
    return static_cast<int>(std::count_if(pages.begin(), pages.end(), [](const Decoder::Page& p) {
        return p.cut.kind != Decoder::CutKind::None;
    }));
}

QList<EscPosPrinterDouble::Decoder::DrawerPulse>
EscPosPrinterDouble::Session::drawerPulses() const {
    QList<Decoder::DrawerPulse> all;
    for (const Decoder::Page& page : pages)
        all += page.drawerPulses;
    return all;
}

EscPosPrinterDouble::EscPosPrinterDouble() = default;

EscPosPrinterDouble::~EscPosPrinterDouble() {
    stop();
}

bool EscPosPrinterDouble::listenTcp(quint16 port, QString* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = failed("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Before listen, so that the window offered to every connection is this small.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        if (error)
            *error = failed("bind/listen on 127.0.0.1");
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel chooses, so the real number is read back. applyConnect later binds
    // this same port again.
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    // Kept apart from listenFd_, which is -1 while connections are refused although TCP is still
    // in use.
    tcp_ = true;
    return true;
}

bool EscPosPrinterDouble::openPty(const QString& path, QString* error) {
    if (pathTaken(path)) {
        if (error)
            *error = QStringLiteral("%1 exists").arg(path);
        return false;
    }
    // reopenPty reads the path from this member. It is cleared again on failure so that stop()
    // does not unlink a name the double never made.
    ptyPath_ = path;
    if (!reopenPty(error)) {
        ptyPath_.clear();
        return false;
    }
    return true;
}

// Closing the old master first hangs up any writer still on the old terminal. The caller's path is
// a symlink, because each new pty gets a device name chosen by the system.
bool EscPosPrinterDouble::reopenPty(QString* error) {
    closeFd(ptyMaster_);
    ptyWriterOpen_ = false;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error)
            *error = failed("openpty");
        return false;
    }
    // Raw both ways: no LF to CR LF, no flow control bytes, no echo of our answers.
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    // The name can be asked for only while the slave is open, and the link below needs it.
    ptySlave_ = QString::fromLocal8Bit(::ttyname(slave));
    // With no slave open the master reports a hang-up; a writer's open ends it.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ptyMaster_ = master;
    // The link is made under a side name and renamed over the real one, so a replacement never
    // leaves the path missing.
    const QByteArray link = QFile::encodeName(ptyPath_);
    const QByteArray staged = link + ".new";
    ::unlink(staged.constData());
    if (::symlink(QFile::encodeName(ptySlave_).constData(), staged.constData()) != 0 ||
        ::rename(staged.constData(), link.constData()) != 0) {
        if (error)
            *error = failed("symlink");
        closeFd(ptyMaster_);
        return false;
    }
    return true;
}

bool EscPosPrinterDouble::openFifo(const QString& path, QString* error) {
    if (pathTaken(path)) {
        if (error)
            *error = QStringLiteral("%1 exists").arg(path);
        return false;
    }
    fifoPath_ = path;
    if (!reopenFifo(true, error)) {
        fifoPath_.clear();
        return false;
    }
    return true;
}

// With fresh set, the pipe itself is replaced; otherwise an existing FIFO is kept and just gets a
// new reader. O_NONBLOCK lets that reader open without waiting for a writer.
bool EscPosPrinterDouble::reopenFifo(bool fresh, QString* error) {
    const QByteArray path = QFile::encodeName(fifoPath_);
    if (fresh) {
        // A new pipe: a writer still holding the old one has no reader left and fails.
        closeFd(fifoFd_);
        ::unlink(path.constData());
        if (::mkfifo(path.constData(), 0600) != 0) {
            if (error)
                *error = failed("mkfifo");
            return false;
        }
    } else if (!pathTaken(fifoPath_) && ::mkfifo(path.constData(), 0600) != 0) {
        if (error)
            *error = failed("mkfifo");
        return false;
    }
    // The new reader first, then the old one goes: the FIFO never lacks a reader.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = failed("open fifo");
        return false;
    }
    ::fcntl(fd, F_SETPIPE_SZ, receiveBuffer_);
    closeFd(fifoFd_);
    fifoFd_ = fd;
    return true;
}

// At least one channel must have been opened before. A call while the thread is running changes
// nothing and returns true.
bool EscPosPrinterDouble::start(QString* error) {
    if (thread_.joinable())
        return true;
    if (!tcp_ && ptyPath_.isEmpty() && fifoPath_.isEmpty()) {
        if (error)
            *error = QStringLiteral("nothing to listen on");
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        if (error)
            *error = failed("eventfd");
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    shuttingDown_ = false;
    // Whatever was set before start holds before the first client can connect.
    Connect connect = Connect::Accept;
    {
        std::lock_guard lock(mutex_);
        connect = settings_.connect;
    }
    // Runs on the caller's thread, which is fine here because the double's own thread does not
    // exist yet.
    applyConnect(connect);
    thread_ = std::thread([this] { run(); });
    return true;
}

// The thread is joined before anything is closed, since it uses these descriptors without a lock.
// sessions_ is kept, so results can be read afterwards; channels have to be opened again before
// another start().
void EscPosPrinterDouble::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    // Keeps endSession from opening a new pty or FIFO while everything is being taken down.
    shuttingDown_ = true;
    for (const std::unique_ptr<Live>& live : live_)
        if (!live->ended)
            endSession(*live, false);
    live_.clear();
    ptySession_ = nullptr;
    fifoSession_ = nullptr;
    closeFillers();
    closeFd(listenFd_);
    closeFd(ptyMaster_);
    closeFd(fifoFd_);
    closeFd(wakeFd_);
    if (!ptyPath_.isEmpty())
        ::unlink(QFile::encodeName(ptyPath_).constData());
    if (!fifoPath_.isEmpty())
        ::unlink(QFile::encodeName(fifoPath_).constData());
    ptyPath_.clear();
    fifoPath_.clear();
    tcp_ = false;
}

// Makes the eventfd readable, which ends the poll in run() at once; without it an idle thread
// could take up to a second to see new settings.
void EscPosPrinterDouble::wake() {
    if (wakeFd_ >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void EscPosPrinterDouble::setConnect(Connect connect) {
    {
        std::lock_guard lock(mutex_);
        settings_.connect = connect;
    }
    wake();
    // The listener is made again on the double's thread: a connect right after this call
    // must meet the new behaviour, not the old one.
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        // The bound keeps the caller from hanging if the thread has already left its loop. Before
        // start() there is no thread to wait for, and start() applies the stored value itself.
        changed_.wait_for(lock, std::chrono::seconds(5),
                          [&] { return appliedConnect_ == connect || stopping_; });
    }
}

void EscPosPrinterDouble::setStalled(bool stalled) {
    {
        std::lock_guard lock(mutex_);
        settings_.stalled = stalled;
    }
    wake();
}

// Counted for each session separately. Zero stalls before the first byte, and a negative value
// turns the stall off.
void EscPosPrinterDouble::setStallAfter(qint64 bytes) {
    {
        std::lock_guard lock(mutex_);
        settings_.stallAfter = bytes;
    }
    wake();
}

// Zero or less means no limit.
void EscPosPrinterDouble::setReadRate(int bytesPerSecond) {
    {
        std::lock_guard lock(mutex_);
        settings_.readRate = std::max(bytesPerSecond, 0);
    }
    wake();
}

// Also counted per session: zero drops a TCP client as soon as it is accepted, and a negative
// value never drops.
void EscPosPrinterDouble::setDropAfter(qint64 bytes) {
    {
        std::lock_guard lock(mutex_);
        settings_.dropAfter = bytes;
    }
    wake();
}

// Called on the double's thread. No wake is needed, because readSession copies the responder each
// time it has read data.
void EscPosPrinterDouble::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

QList<EscPosPrinterDouble::Session> EscPosPrinterDouble::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

int EscPosPrinterDouble::sessionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

qint64 EscPosPrinterDouble::totalBytes() const {
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    for (const Session& s : sessions_)
        total += s.bytes.size();
    return total;
}

bool EscPosPrinterDouble::waitFor(const std::function<bool()>& done, int boundMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::unique_lock lock(mutex_);
    for (;;) {
        // Noted before done() runs. A change that arrives between done() and the wait then makes
        // the predicate true at once, instead of being slept through.
        const quint64 seen = generation_;
        // done() usually calls sessions() or the like, which take the same mutex, so it must run
        // unlocked.
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        // One last look after the deadline, so a condition met during the final wait still counts.
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return done();
        }
        // Woken by the double's changes; now and then anyway, for what done() reads elsewhere.
        const auto next = std::min(deadline, std::chrono::steady_clock::now() +
                                                 std::chrono::milliseconds(kTick * 5));
        changed_.wait_until(lock, next, [&] { return generation_ != seen; });
    }
}

// Counts closed sessions since the double was made, not since this call: after one finished job,
// waiting for the next needs a count of 2.
bool EscPosPrinterDouble::waitForClosedSessions(int count, int boundMs) const {
    return waitFor(
        [this, count] {
            const QList<Session> all = sessions();
            return std::count_if(all.begin(), all.end(),
                                 [](const Session& s) { return s.closed; }) >= count;
        },
        boundMs);
}

// Each pass copies the settings, applies the connect mode, rebuilds the poll set from the current
// state, waits, serves what is ready and finally discards ended sessions.
void EscPosPrinterDouble::run() {
    enum class Source { Wake, Listen, Session, Fifo };
    std::vector<pollfd> fds;
    // Parallel to fds: sources[i] says what fds[i] stands for, so both are filled together by
    // watch.
    std::vector<std::pair<Source, Live*>> sources;
    for (;;) {
        Settings settings;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            settings = settings_;
        }
        applyConnect(settings.connect);
        // A master without a writer reports a hang-up all the time and would make poll return at
        // once. It is therefore left out of the set and probed once per tick.
        if (ptyMaster_ >= 0 && !ptyWriterOpen_)
            checkPtyWriter();

        const qint64 now = nowMs();
        fds.clear();
        sources.clear();
        const auto watch = [&](int fd, Source source, Live* live) {
            fds.push_back(pollfd{fd, POLLIN, 0});
            sources.emplace_back(source, live);
        };
        watch(wakeFd_, Source::Wake, nullptr);
        // Under NeverAnswer the listener exists but is not watched: accepting would empty the
        // queue that has to stay full.
        if (listenFd_ >= 0 && applied_ == Connect::Accept)
            watch(listenFd_, Source::Listen, nullptr);
        bool ticking = ptyMaster_ >= 0 && !ptyWriterOpen_;
        for (const std::unique_ptr<Live>& live : live_) {
            if (live->ended)
                continue;
            if (live->channel == Channel::Pty && applied_ == Connect::NeverAnswer)
                continue;
            // A hung session is left out without a tick, since only a settings change can free it,
            // and that wakes the loop. One that has merely used up its rate needs ticks to earn
            // more.
            const bool hung = settings.stalled ||
                              (settings.stallAfter >= 0 && live->received >= settings.stallAfter);
            if (budget(*live, settings, now) > 0)
                watch(live->fd, Source::Session, live.get());
            else if (!hung)
                ticking = true;
        }
        // Opening a FIFO gives nothing to accept, so its session begins with the first event seen
        // on it.
        if (fifoFd_ >= 0 && !fifoSession_ && !settings.stalled)
            watch(fifoFd_, Source::Fifo, nullptr);

        const int ready = ::poll(fds.data(), fds.size(), ticking ? kTick : 1000);
        // An interrupted poll falls through: with ready negative the loop below is skipped and the
        // next pass starts afresh.
        if (ready < 0 && errno != EINTR)
            return;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            switch (sources[i].first) {
            case Source::Wake: {
                // Reading resets the counter; otherwise the eventfd would stay readable and the
                // loop would spin.
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
                break;
            }
            case Source::Listen:
                acceptAll();
                break;
            case Source::Session:
                if (!sources[i].second->ended)
                    readSession(*sources[i].second, settings, nowMs());
                break;
            case Source::Fifo:
                if (!fifoSession_ && fifoFd_ >= 0) {
                    fifoSession_ = beginSession(Channel::Fifo, fifoFd_);
                    readSession(*fifoSession_, settings, nowMs());
                }
                break;
            }
        }
        // Done after the dispatch loop because sources holds raw pointers into live_. The
        // unique_ptr keeps each Live at its address even when beginSession makes the vector grow.
        live_.erase(std::remove_if(live_.begin(), live_.end(),
                                   [](const std::unique_ptr<Live>& l) { return l->ended; }),
                    live_.end());
    }
}

// Called by start() and then by the double's thread, and does nothing when the mode is unchanged.
// TCP sessions already accepted carry on; the listener is replaced for new clients.
void EscPosPrinterDouble::applyConnect(Connect want) {
    if (want == applied_)
        return;
    if (tcp_) {
        closeFillers();
        closeFd(listenFd_);
        if (want != Connect::Refuse) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
            sockaddr_in address = loopback(port_);
            // Backlog 0 holds one connection; with it full, the kernel drops further SYNs and
            // a client's connect hangs as on a host that never answers.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, want == Connect::NeverAnswer ? 0 : SOMAXCONN) == 0) {
                listenFd_ = fd;
            } else {
                ::close(fd);
            }
        }
        if (want == Connect::NeverAnswer && listenFd_ >= 0) {
            for (int i = 0; i < kMaxFillers; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in address = loopback(port_);
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                // Stored before the test, so the one left hanging is closed by closeFillers too.
                // All stay open meanwhile, as they are what keeps the queue full.
                fillers_.push_back(fd);
                pollfd p{fd, POLLOUT, 0};
                int soError = 0;
                socklen_t length = sizeof soError;
                // One that does not complete at once is hanging: the queue is full.
                if (::poll(&p, 1, 100) != 1 ||
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0)
                    break;
            }
        }
    }
    // Refuse takes away the name but leaves the master open, so a writer already on the terminal
    // keeps it and the link can be put back later.
    if (!ptyPath_.isEmpty()) {
        const QByteArray link = QFile::encodeName(ptyPath_);
        if (want == Connect::Refuse)
            ::unlink(link.constData());
        else if (!pathTaken(ptyPath_))
            ::symlink(QFile::encodeName(ptySlave_).constData(), link.constData());
    }
    if (!fifoPath_.isEmpty()) {
        // endSession opens a reader again, which the next line closes. For NeverAnswer the FIFO
        // then exists without a reader, and a writer's blocking open waits.
        if (fifoSession_)
            endSession(*fifoSession_, false);
        closeFd(fifoFd_);
        if (want == Connect::Refuse)
            ::unlink(QFile::encodeName(fifoPath_).constData());
        else if (want == Connect::NeverAnswer && !pathTaken(fifoPath_))
            ::mkfifo(QFile::encodeName(fifoPath_).constData(), 0600);
        else if (want == Connect::Accept)
            reopenFifo(false, nullptr);
    }
    // applied_ is the copy used without a lock by the thread; appliedConnect_ is the one
    // setConnect waits for under the mutex.
    applied_ = want;
    {
        std::lock_guard lock(mutex_);
        appliedConnect_ = want;
        ++generation_;
    }
    changed_.notify_all();
}

void EscPosPrinterDouble::closeFillers() {
    for (int fd : fillers_)
        ::close(fd);
    fillers_.clear();
}

void EscPosPrinterDouble::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Live* live = beginSession(Channel::Tcp, fd);
        // Read again here, since the copy held by run() may date from before a setDropAfter(0)
        // made while poll was waiting.
        Settings settings;
        {
            std::lock_guard lock(mutex_);
            settings = settings_;
        }
        if (settings.dropAfter == 0)
            endSession(*live, true);
    }
}

EscPosPrinterDouble::Live* EscPosPrinterDouble::beginSession(Channel channel, int fd) {
    auto live = std::make_unique<Live>();
    live->channel = channel;
    live->fd = fd;
    live->refilled = nowMs();
    {
        std::lock_guard lock(mutex_);
        // sessions_ is only ever appended to, so a position in it serves as a lasting index.
        live->index = static_cast<int>(sessions_.size());
        Session session;
        session.index = live->index;
        session.channel = channel;
        sessions_.append(session);
        ++generation_;
    }
    changed_.notify_all();
    // The listener can hold this pointer because moving the unique_ptr into live_ does not move
    // the Live itself.
    Live* raw = live.get();
    raw->decoder.setRequestListener(
        [raw](const Decoder::Request& request) { raw->requests.append(request); });
    live_.push_back(std::move(live));
    return raw;
}

// How many bytes may be read now, zero meaning none. It tops up the allowance but does not spend
// it, so run() and readSession can both ask in one pass.
qint64 EscPosPrinterDouble::budget(Live& live, const Settings& settings, qint64 now) const {
    if (settings.stalled)
        return 0;
    if (settings.stallAfter >= 0 && live.received >= settings.stallAfter)
        return 0;
    if (settings.readRate <= 0)
        return kReadChunk;
    // A bucket that fills at the rate and holds a fifth of a second.
    const double cap = std::max(1.0, settings.readRate / 5.0);
    // At 1000 bytes per second, 10 ms adds 10 bytes and a long pause stops at 200. The floor of 1
    // in cap lets rates below 5 still reach a whole byte.
    live.allowance =
        std::min(cap, live.allowance + settings.readRate * double(now - live.refilled) / 1000.0);
    live.refilled = now;
    return static_cast<qint64>(live.allowance);
}

void EscPosPrinterDouble::readSession(Live& live, const Settings& settings, qint64 now) {
    qint64 want = std::min<qint64>(budget(live, settings, now), kReadChunk);
    // Trimmed so that the limits fall on the exact byte: with a drop after 100 and 90 received, at
    // most 10 are read.
    if (settings.dropAfter >= 0)
        want = std::min(want, settings.dropAfter - live.received);
    if (settings.stallAfter >= 0)
        want = std::min(want, settings.stallAfter - live.received);
    // Comes before the test of want, which is zero or negative once the limit is reached and would
    // return without dropping. It matters when the limit is lowered during a session.
    if (settings.dropAfter >= 0 && live.received >= settings.dropAfter) {
        endSession(live, true);
        return;
    }
    if (want <= 0)
        return;
    char buffer[kReadChunk];
    const ssize_t n = live.channel == Channel::Tcp
                          ? ::recv(live.fd, buffer, static_cast<size_t>(want), 0)
                          : ::read(live.fd, buffer, static_cast<size_t>(want));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The writer closed (EOF), reset the connection, or left the pty (EIO).
        endSession(live, false);
        return;
    }
    live.received += n;
    if (settings.readRate > 0)
        live.allowance -= double(n);
    live.decoder.feed(buffer, n);
    // feed() filled this list through the listener; taking it leaves an empty one, so no request
    // is published or answered twice.
    const QList<Decoder::Request> requests = std::exchange(live.requests, {});
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // Bytes, requests and pages change under one lock, so a copy from sessions() never shows
        // one without the others.
        sessions_[live.index].bytes.append(buffer, n);
        sessions_[live.index].requests += requests;
        publish(live);
        responder = responder_;
    }
    changed_.notify_all();
    // Runs after publishing and without the mutex, so a responder may call sessions() and finds
    // its request there. A FIFO runs one way and gets no answer.
    if (responder) {
        for (const Decoder::Request& request : requests) {
            const QByteArray answer = responder(live.index, request);
            if (answer.isEmpty())
                continue;
            if (live.channel == Channel::Tcp)
                ::send(live.fd, answer.constData(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            else if (live.channel == Channel::Pty) [[maybe_unused]]
                const ssize_t w = ::write(live.fd, answer.constData(), answer.size());
        }
    }
    // Checked again after the read, so the drop follows the last permitted byte instead of waiting
    // for more data.
    if (settings.dropAfter >= 0 && live.received >= settings.dropAfter)
        endSession(live, true);
}

// Under the mutex.
void EscPosPrinterDouble::publish(Live& live) {
    // Replaced whole with the decoder's current state, whereas bytes and requests are appended by
    // readSession. Callers notify changed_ once the lock is released.
    Session& session = sessions_[live.index];
    session.pages = live.decoder.pages();
    session.commands = live.decoder.commands();
    session.unknowns = live.decoder.unknowns();
    ++generation_;
}

// dropped means that the printer broke off. It is false when the writer left, the connect mode
// changed or stop() was called.
void EscPosPrinterDouble::endSession(Live& live, bool dropped) {
    if (live.ended)
        return;
    live.ended = true;
    switch (live.channel) {
    case Channel::Tcp:
        if (dropped) {
            // Closed with a reset, as a printer that lost power mid-job looks to the sender.
            const linger reset{1, 0};
            ::setsockopt(live.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(live.fd);
        break;
    case Channel::Pty:
        // The descriptor is the double's own master and stays open for the next writer, which
        // run() now probes for again. A drop replaces the whole pty instead.
        ptySession_ = nullptr;
        ptyWriterOpen_ = false;
        if (dropped && !shuttingDown_)
            reopenPty(nullptr);
        break;
    case Channel::Fifo:
        fifoSession_ = nullptr;
        // A dropped writer loses its pipe. After a normal end the same FIFO gets a new reader,
        // which does not carry over the hang-up left by the last writer.
        if (!shuttingDown_)
            reopenFifo(dropped, nullptr);
        break;
    }
    live.fd = -1;
    // Has to come before publish() and isTruncated(), so that the final record includes whatever
    // finishing the decoder changes.
    live.decoder.finish();
    Session snapshot;
    {
        std::lock_guard lock(mutex_);
        publish(live);
        Session& session = sessions_[live.index];
        session.closed = true;
        session.dropped = dropped;
        session.truncated = live.decoder.isTruncated();
        // Copied so that the callback below runs without the mutex and may query the double.
        // During stop() it runs on the thread that called stop().
        snapshot = session;
    }
    changed_.notify_all();
    if (sessionEnd_)
        sessionEnd_(snapshot);
}

void EscPosPrinterDouble::checkPtyWriter() {
    pollfd p{ptyMaster_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return;
    // A hang-up with nothing left to read: no one has the slave open.
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN))
        return;
    // Also reached when a writer has written and already left: hang-up and data are then reported
    // together, and a session is needed to read those bytes.
    ptyWriterOpen_ = true;
    ptySession_ = beginSession(Channel::Pty, ptyMaster_);
}

} // namespace kestrel::test
