#include "print/ReceiptSend.h"

#include "common/AbandonableCall.h"
#include "platform/ReceiptLink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel::print {

namespace {

struct Outcome {
    std::atomic<bool> done{false};
    std::mutex mutex;
    bool ok = false;
    QString error;
};

} // namespace

bool SendReceiptJobResponsive(const ReceiptPrinter& printer, const QByteArray& job,
                              QString* error) {
    if (!QCoreApplication::instance())
        return platform::SendReceiptJob(printer, job, error);

    const auto outcome = std::make_shared<Outcome>();
    std::thread worker([outcome, printer, job] {
        QString reason;
        const bool ok = platform::SendReceiptJob(printer, job, &reason);
        {
            const std::lock_guard lock(outcome->mutex);
            outcome->ok = ok;
            outcome->error = reason;
        }
        outcome->done = true;
    });

    // Each wait of the link is bounded by the timeout; a host name that takes the resolver's
    // whole time on top is the only other wait. Past this bound the worker is left to end
    // by itself.
    const auto bound =
        std::chrono::steady_clock::now() + std::chrono::seconds(3 * printer.timeoutSecs + 30);
    {
        const AbandonableCall abandonable;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (outcome->done || std::chrono::steady_clock::now() >= bound)
                loop.quit();
        });
        tick.start();
        if (!outcome->done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome->done) {
        worker.detach();
        if (error)
            *error = QStringLiteral("the printer at %1 did not answer within %2 s")
                         .arg(printer.address())
                         .arg(3 * printer.timeoutSecs + 30);
        return false;
    }
    worker.join();
    const std::lock_guard lock(outcome->mutex);
    if (error)
        *error = outcome->error;
    return outcome->ok;
}

} // namespace kestrel::print
