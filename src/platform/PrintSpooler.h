#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kestrel::platform {

// The system's print spooler, its queues known by name: CUPS here, the Windows print spooler
// there. What it says of a queue is said in IPP's words (printer-state-reasons keywords such
// as "media-empty-error"), so the printer layer reads every spooler alike. Safe to call from
// several threads at once (the printer watch asks on threads of its own).
class PrintSpooler {
public:
    enum class QueueActivity { Idle, Processing, Stopped };

    // A queue as the spooler reports it now.
    struct QueueState {
        bool found = false;
        QueueActivity activity = QueueActivity::Idle;
        bool accepting = true;
        // printer-state-reasons, "none" left out.
        QStringList reasons;
        // The queue has no driver: its jobs reach the device as they are, so a PDF would come
        // out of a receipt printer as metres of garbage.
        bool raw = false;
    };

    // A job's state, as IPP names them; Unknown when the spooler does not know the job (or is
    // gone).
    enum class JobState {
        Unknown,
        Pending,
        Held,
        Processing,
        Stopped,
        Canceled,
        Aborted,
        Completed
    };

    // A job's options, IPP's names and values ("media" = "A4").
    using Options = QList<QPair<QString, QString>>;

    virtual ~PrintSpooler() = default;

    // The queues in the spooler's own order (by name, letter case ignored). A spooler out of
    // reach gives an empty list and the reason in error.
    virtual QStringList queueNames(QString* error = nullptr) = 0;
    virtual QueueState queueState(const QString& queue) = 0;
    // Submits a PDF file as one job titled title; the job's id, or 0 with the reason in error.
    virtual int submitFile(const QString& queue, const QString& path, const QString& title,
                           const Options& options, QString* error = nullptr) = 0;
    // Submits bytes the device takes as they are (a raw job); the job's id, or 0 with the
    // reason in error.
    virtual int submitRaw(const QString& queue, const QByteArray& data, const QString& title,
                          QString* error = nullptr) = 0;
    virtual JobState jobState(const QString& queue, int job) = 0;

    // Whether a job in that state will change no more (Unknown included: nothing follows it).
    static bool hasEnded(JobState state) {
        return state == JobState::Unknown || state == JobState::Stopped ||
               state == JobState::Canceled || state == JobState::Aborted ||
               state == JobState::Completed;
    }

    // This platform's spooler, one for the process.
    static PrintSpooler& system();
};

} // namespace kestrel::platform
