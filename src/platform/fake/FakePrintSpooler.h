/*
 * An in-memory spooler for tests: setQueue or the public fields describe the queues, and the
 * overridden methods answer from them under one mutex. Submitting prints nothing and only advances
 * a counter, from which job ids and later job states are derived.
 */
#pragma once

#include "platform/PrintSpooler.h"

#include <QHash>
#include <QMutex>

namespace kestrel::platform {

// A spooler whose queues are what a test sets; submitted jobs complete at once unless the
// queue's job state says otherwise.
class FakePrintSpooler final : public PrintSpooler {
public:
    QStringList queueNames(QString* error = nullptr) override {
        const QMutexLocker lock(&mutex_);
        if (error)
            *error = unreachable;
        return unreachable.isEmpty() ? order : QStringList();
    }
    QueueState queueState(const QString& queue) override {
        const QMutexLocker lock(&mutex_);
        // An unknown name gives a default state, whose found is false.
        return queues.value(queue);
    }
    int submitFile(const QString& queue, const QString& path, const QString&, const Options&,
                   QString* error = nullptr) override {
        return submit(queue, path, error);
    }
    int submitRaw(const QString& queue, const QByteArray&, const QString&,
                  QString* error = nullptr) override {
        return submit(queue, QString(), error);
    }
    JobState jobState(const QString&, int job) override {
        const QMutexLocker lock(&mutex_);
        // Ids run from 1 to submitted: after two jobs, 1 and 2 report jobsEndAs and 3 is Unknown.
        return job > 0 && job <= submitted ? jobsEndAs : JobState::Unknown;
    }

    // Adds or replaces a queue.
    void setQueue(const QString& name, const QueueState& state) {
        const QMutexLocker lock(&mutex_);
        // A replaced queue keeps its place in the order.
        if (!order.contains(name))
            order.append(name);
        queues.insert(name, state);
    }

    QStringList order;
    QHash<QString, QueueState> queues;
    // Text here makes queueNames fail with it as the reason; the other methods do not consult it.
    QString unreachable;
    JobState jobsEndAs = JobState::Completed;
    int submitted = 0;

private:
    // Takes the mutex itself, so callers must not hold it: QMutex is not recursive and would
    // deadlock.
    int submit(const QString& queue, const QString&, QString* error) {
        const QMutexLocker lock(&mutex_);
        if (!queues.value(queue).found || !queues.value(queue).accepting) {
            if (error)
                *error = QStringLiteral("the queue takes no job");
            return 0;
        }
        // Incremented first, so the first id is 1 and 0 stays free to mean refusal.
        return ++submitted;
    }

    QMutex mutex_;
};

} // namespace kestrel::platform
