#include "printer/ReceiptSession.h"

#include "platform/ReceiptLink.h"
#include "printer/PrinterReasons.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestrel::print {

namespace {

// How long a printer has to answer a real-time request: it answers at once, even mid-job.
constexpr int kRealTimeWaitMs = 1500;
// The paper moves at least this fast while printing a ticket (mm per second).
constexpr double kSlowestPrintSpeed = 50.0;

enum class Answer { RealTime, PaperSensor };

// Reads the return channel as a stream: unasked status blocks (four bytes, the first
// 0xx1xx00) are skipped whole, and only a byte of the asked kind answers.
class AnswerReader final {
public:
    explicit AnswerReader(platform::ReceiptLink& link) : link_(link) {}

    // Whatever the printer sent before a request is not its answer.
    bool drain(QString* error) {
        QByteArray stale;
        do {
            if (!link_.read(&stale, 0, error))
                return false;
        } while (!stale.isEmpty());
        skip_ = 0;
        return true;
    }

    // The answer, or nothing within waitMs; false when the link broke. With stretch, the wait
    // starts again each time the printer is seen taking more of what was sent.
    bool await(Answer kind, int waitMs, char* answer, bool* got, QString* error,
               bool stretch = false) {
        *got = false;
        QElapsedTimer clock;
        clock.start();
        qint64 deadline = waitMs;
        qint64 unsent = stretch ? link_.unsentBytes() : -1;
        for (;;) {
            qint64 left = std::max<qint64>(0, deadline - clock.elapsed());
            // Looked at often enough to see the printer take bytes.
            const int slice = static_cast<int>(unsent > 0 ? std::min<qint64>(left, 200) : left);
            QByteArray bytes;
            if (!link_.read(&bytes, slice, error))
                return false;
            for (const char byte : bytes) {
                if (skip_ > 0) {
                    --skip_;
                    continue;
                }
                const auto value = static_cast<unsigned char>(byte);
                if ((value & 0x93) == 0x10) {
                    skip_ = 3;
                    continue;
                }
                const bool match = kind == Answer::RealTime
                                       ? EscPosStatus::isRealTimeAnswer(byte)
                                       : EscPosStatus::isPaperSensorAnswer(byte);
                if (match && !*got) {
                    *answer = byte;
                    *got = true;
                }
            }
            if (*got)
                return true;
            if (unsent > 0) {
                const qint64 now = link_.unsentBytes();
                if (now >= 0 && now < unsent)
                    deadline = clock.elapsed() + waitMs;
                unsent = now;
            }
            left = std::max<qint64>(0, deadline - clock.elapsed());
            if (left == 0)
                return true;
        }
    }

private:
    platform::ReceiptLink& link_;
    int skip_ = 0;
};

// DLE EOT 1 to 4 into status; answered false when the printer said nothing to the first.
// briefly: 2 to 4 only when the first says offline (what stops a printer takes it offline),
// one round trip for a printer that is well.
bool askStatus(platform::ReceiptLink& link, AnswerReader& reader, EscPosStatus* status,
               bool* answered, QString* error, bool briefly = false) {
    *answered = false;
    if (!reader.drain(error))
        return false;
    for (int n = 1; n <= 4; ++n) {
        if (!link.write(EscPosStatus::realTimeRequest(n), error))
            return false;
        char byte = 0;
        bool got = false;
        if (!reader.await(Answer::RealTime, kRealTimeWaitMs, &byte, &got, error))
            return false;
        if (!got) {
            if (n == 1)
                return true;
            continue;
        }
        *answered = true;
        status->addRealTimeAnswer(n, byte);
        if (briefly && n == 1 && !status->offline)
            return true;
    }
    return true;
}

QString UnreachableText(const QString& printerName) {
    return PrinterReasons::operatorTextOf(QStringLiteral("offline-report"), printerName);
}

// A printer that answered before and now says nothing has stopped reading (or the print
// server in front of it has): what it is sent stays in the buffers, so it is sent nothing.
void SetStalled(ReceiptOutcome* outcome, const QString& printerName) {
    outcome->stalled = true;
    outcome->error = QStringLiteral("the printer answered status requests before and answers "
                                    "none now: it takes no data (a stalled printer or print "
                                    "server); nothing was sent (a model that never answers "
                                    "needs status=none in its agent.ini entry)");
    outcome->operatorText =
        PrinterReasons::operatorTextOf(QStringLiteral("not-answering-error"), printerName);
}

ReceiptOutcome runJob(const QString& printerName, const ReceiptPrinter& printer,
                      const QByteArray& job, double ticketLengthMm,
                      const std::function<void()>& beforeJob, ReceiptReturn known);

} // namespace

ReceiptOutcome AskReceiptStatus(const QString& printerName, const ReceiptPrinter& printer,
                                ReceiptReturn known) {
    ReceiptOutcome outcome;
    const std::unique_ptr<platform::ReceiptLink> link = platform::ReceiptLink::make(printer);
    if (!link || !link->open(&outcome.error)) {
        outcome.operatorText = UnreachableText(printerName);
        return outcome;
    }
    outcome.silent = !printer.statusChecks || !link->canRead();
    if (!outcome.silent) {
        AnswerReader reader(*link);
        bool answered = false;
        outcome.asked = true;
        if (!askStatus(*link, reader, &outcome.status, &answered, &outcome.error)) {
            outcome.operatorText = UnreachableText(printerName);
            link->close();
            return outcome;
        }
        outcome.answered = answered;
        if (!answered && known == ReceiptReturn::TwoWay) {
            SetStalled(&outcome, printerName);
            link->close();
            return outcome;
        }
        outcome.silent = !answered;
        outcome.operatorText = PrinterReasons::operatorText(outcome.status.reasons(), printerName);
    }
    link->close();
    outcome.printed = true; // reached, nothing to print
    return outcome;
}

ReceiptOutcome RunReceiptJob(const QString& printerName, const ReceiptPrinter& printer,
                             const QByteArray& job, double ticketLengthMm,
                             const std::function<void()>& beforeJob, ReceiptReturn known) {
    ReceiptOutcome outcome = runJob(printerName, printer, job, ticketLengthMm, beforeJob, known);
    // A link that broke or a printer that went quiet said nothing of itself: to the operator
    // it is out of reach.
    if (!outcome.printed && outcome.operatorText.isEmpty())
        outcome.operatorText = UnreachableText(printerName);
    return outcome;
}

namespace {

ReceiptOutcome runJob(const QString& printerName, const ReceiptPrinter& printer,
                      const QByteArray& job, double ticketLengthMm,
                      const std::function<void()>& beforeJob, ReceiptReturn known) {
    ReceiptOutcome outcome;
    const std::unique_ptr<platform::ReceiptLink> link = platform::ReceiptLink::make(printer);
    if (!link || !link->open(&outcome.error))
        return outcome;
    AnswerReader reader(*link);

    const bool ask = printer.statusChecks && link->canRead() && known != ReceiptReturn::Silent;
    outcome.silent = !ask;
    if (ask) {
        bool answered = false;
        outcome.asked = true;
        if (!askStatus(*link, reader, &outcome.status, &answered, &outcome.error)) {
            link->close();
            return outcome;
        }
        outcome.answered = answered;
        if (!answered && known == ReceiptReturn::TwoWay) {
            SetStalled(&outcome, printerName);
            link->close();
            return outcome;
        }
        outcome.silent = !answered;
        if (outcome.status.level == EscPosStatus::Level::Fault) {
            outcome.error = QStringLiteral("the printer reports: %1; nothing was sent")
                                .arg(PrinterReasons::english(outcome.status.reasons()));
            outcome.operatorText =
                PrinterReasons::operatorText(outcome.status.reasons(), printerName);
            link->close();
            return outcome;
        }
    }

    if (beforeJob)
        beforeJob();
    if (!link->write(job, &outcome.error)) {
        link->close();
        return outcome;
    }

    if (!outcome.silent) {
        if (!link->write(EscPosStatus::paperSensorRequest(), &outcome.error)) {
            link->close();
            return outcome;
        }
        const int waitMs = printer.timeoutSecs * 1000 +
                           static_cast<int>(std::ceil(ticketLengthMm / kSlowestPrintSpeed * 1000));
        char byte = 0;
        bool got = false;
        if (!reader.await(Answer::PaperSensor, waitMs, &byte, &got, &outcome.error, true)) {
            link->close();
            return outcome;
        }
        if (!got) {
            // A printer stopped mid-ticket does not get to the request; it says why in real time.
            EscPosStatus now;
            bool answered = false;
            QString ignored;
            askStatus(*link, reader, &now, &answered, &ignored);
            outcome.status = now;
            outcome.error =
                answered && now.level == EscPosStatus::Level::Fault
                    ? QStringLiteral("the printer stopped during the ticket: %1")
                          .arg(PrinterReasons::english(now.reasons()))
                    : QStringLiteral("the printer did not confirm the ticket within %1 s")
                          .arg((waitMs + 999) / 1000);
            outcome.operatorText = PrinterReasons::operatorText(now.reasons(), printerName);
            link->close();
            return outcome;
        }
        outcome.status.addPaperSensorAnswer(byte);
        if (outcome.status.paperEnd) {
            outcome.error = QStringLiteral("the printer ran out of paper with the ticket");
            outcome.operatorText =
                PrinterReasons::operatorText(outcome.status.reasons(), printerName);
            link->close();
            return outcome;
        }
        // The paper sensor says nothing of a cover opened or a printer gone offline during the
        // ticket, which may have cut it short: those it says in real time.
        EscPosStatus after;
        bool answered = false;
        if (!askStatus(*link, reader, &after, &answered, &outcome.error, true)) {
            link->close();
            return outcome;
        }
        if (!answered) {
            outcome.error =
                QStringLiteral("the printer did not answer its status after the ticket");
            link->close();
            return outcome;
        }
        if (after.level == EscPosStatus::Level::Fault) {
            outcome.status = after;
            outcome.error = QStringLiteral("the printer stopped during the ticket: %1")
                                .arg(PrinterReasons::english(after.reasons()));
            outcome.operatorText = PrinterReasons::operatorText(after.reasons(), printerName);
            link->close();
            return outcome;
        }
        if (after.paperNearEnd)
            outcome.status.addPaperSensorAnswer(0x03); // the near-end bits of GS r 1
        outcome.confirmed = true;
    }

    if (!link->finish(&outcome.error)) {
        outcome.confirmed = false;
        return outcome;
    }
    outcome.printed = true;
    return outcome;
}

} // namespace

} // namespace kestrel::print
