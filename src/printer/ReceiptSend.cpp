#include "printer/ReceiptSend.h"

#include "common/AbandonableCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel::print {

namespace {

struct Shared {
    std::atomic<bool> done{false};
    std::mutex mutex;
    ReceiptOutcome outcome;
    // The worker asks this thread to note that the job's output starts, and waits for it.
    std::condition_variable started;
    bool startAsked = false;
    bool startNoted = false;
};

} // namespace

ReceiptOutcome SendReceiptJobResponsive(const QString& printerName, const ReceiptPrinter& printer,
                                        const QByteArray& job, double ticketLengthMm,
                                        const std::function<void()>& heartbeat,
                                        const std::function<void()>& outputStarts,
                                        ReceiptReturn known) {
    if (!QCoreApplication::instance())
        return RunReceiptJob(printerName, printer, job, ticketLengthMm, outputStarts, known);

    const auto shared = std::make_shared<Shared>();
    const bool noteStart = static_cast<bool>(outputStarts);
    std::thread worker([shared, printerName, printer, job, ticketLengthMm, noteStart, known] {
        const auto beforeJob = [&shared] {
            std::unique_lock lock(shared->mutex);
            shared->startAsked = true;
            // Bounded: a wait abandoned by this thread's caller must not hold the worker.
            shared->started.wait_for(lock, std::chrono::seconds(30),
                                     [&shared] { return shared->startNoted; });
        };
        ReceiptOutcome outcome = RunReceiptJob(
            printerName, printer, job, ticketLengthMm,
            noteStart ? std::function<void()>(beforeJob) : std::function<void()>(), known);
        {
            const std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
        }
        shared->done = true;
    });

    // Each wait of the ticket is bounded by the timeout and its printing time, and the wait for
    // its confirmation stretches while a slow printer takes the job (1 KB/s, a 9600-baud serial
    // line, is the slowest counted); a host name that takes the resolver's whole time comes on
    // top. Past this bound the worker is left to end by itself.
    const int boundSecs = 4 * printer.timeoutSecs + 30 +
                          static_cast<int>(std::ceil(ticketLengthMm / 50.0)) +
                          static_cast<int>(job.size() / 1000);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(boundSecs);
    {
        const AbandonableCall abandonable;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(2);
        auto lastBeat = std::chrono::steady_clock::now();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (noteStart) {
                std::unique_lock lock(shared->mutex);
                if (shared->startAsked && !shared->startNoted) {
                    lock.unlock();
                    outputStarts();
                    lock.lock();
                    shared->startNoted = true;
                    shared->started.notify_all();
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (heartbeat && now - lastBeat >= std::chrono::seconds(5)) {
                lastBeat = now;
                heartbeat();
            }
            if (shared->done || std::chrono::steady_clock::now() >= bound)
                loop.quit();
        });
        tick.start();
        if (!shared->done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!shared->done && std::chrono::steady_clock::now() < bound) {
        // The event loop was told to end (a stop the signal handler saw before this wait, or
        // the tray menu): the ticket's fate is unknown, so it must not count either way.
        worker.detach();
        ReceiptOutcome interrupted;
        interrupted.interrupted = true;
        interrupted.error = QStringLiteral("the agent is ending while the ticket is on its way");
        return interrupted;
    }
    if (!shared->done) {
        worker.detach();
        ReceiptOutcome late;
        late.error = QStringLiteral("the printer at %1 did not answer within %2 s")
                         .arg(printer.address())
                         .arg(boundSecs);
        return late;
    }
    worker.join();
    const std::lock_guard lock(shared->mutex);
    return shared->outcome;
}

} // namespace kestrel::print
