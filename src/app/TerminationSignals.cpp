#include "app/TerminationSignals.h"

#include "common/AbandonableCall.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Only a write to a socket (and a semaphore post) is safe inside a signal handler; the loop
// reads the other end, the watchdog waits on the semaphore.
int signalFds[2] = {-1, -1};
sem_t watchdogWake;
std::atomic<int> lastSignal{0};
std::atomic<bool> watchdogStop{false};

void onSignal(int signal) {
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
    lastSignal.store(signal);
    ::sem_post(&watchdogWake);
    errno = savedErrno;
}

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr useconds_t kWatchdogStepUs = 100 * 1000;

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler,
                                       std::function<void(int)> onAbandon, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler)), onAbandon_(std::move(onAbandon)) {
    if (signalFds[0] >= 0)
        return; // one watcher per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0) {
        signalFds[0] = signalFds[1] = -1;
        return;
    }
    ::fcntl(signalFds[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    // The loop cannot see a signal while a connection attempt blocks it for the driver's
    // whole time-out; such an attempt is given up by ending the process.
    ::sem_init(&watchdogWake, 0, 0);
    watchdogStop.store(false);
    watchdog_ = std::thread([this] {
        while (::sem_wait(&watchdogWake) != 0 && errno == EINTR) {
        }
        while (!watchdogStop.load()) {
            if (AbandonableCall::underWay()) {
                if (onAbandon_)
                    onAbandon_(lastSignal.load());
                ::_exit(0);
            }
            ::usleep(kWatchdogStepUs);
        }
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (const int s : kSignals)
        installed_ = ::sigaction(s, &action, nullptr) == 0 && installed_;
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
    watchdogStop.store(true);
    ::sem_post(&watchdogWake);
    if (watchdog_.joinable())
        watchdog_.join();
    ::sem_destroy(&watchdogWake);
    delete notifier_;
    notifier_ = nullptr;
    ::close(signalFds[0]);
    ::close(signalFds[1]);
    signalFds[0] = signalFds[1] = -1;
}

void TerminationSignals::readSignal() {
    unsigned char byte = 0;
    if (::read(signalFds[1], &byte, 1) == 1 && onSignal_)
        onSignal_(byte);
}

} // namespace kestrel
