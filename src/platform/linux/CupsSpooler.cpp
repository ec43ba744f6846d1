/*
 * Implements the print spooler with libcups, over its default connection. Submitting gives a job
 * id, which jobState later looks up in the queue's job list; queueState reads a queue's condition
 * from the options CUPS attaches to a destination. No state is kept between calls, so every answer
 * comes from a fresh request. Results are copied into Qt types before the libcups memory behind
 * them is freed.
 */
#include "platform/linux/CupsSpooler.h"

#include <cups/cups.h>

namespace kestrel::platform {

namespace {

QString lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text)
                         : QStringLiteral("CUPS error %1").arg(int(cupsLastError()));
}

bool lastCallFailed() {
    return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// Maps the IPP job state to the spooler's own enum. The switch has no default, so a value outside
// the listed ones falls through to Unknown.
PrintSpooler::JobState jobStateOf(ipp_jstate_t state) {
    switch (state) {
    case IPP_JSTATE_PENDING:
        return PrintSpooler::JobState::Pending;
    case IPP_JSTATE_HELD:
        return PrintSpooler::JobState::Held;
    case IPP_JSTATE_PROCESSING:
        return PrintSpooler::JobState::Processing;
    case IPP_JSTATE_STOPPED:
        return PrintSpooler::JobState::Stopped;
    case IPP_JSTATE_CANCELED:
        return PrintSpooler::JobState::Canceled;
    case IPP_JSTATE_ABORTED:
        return PrintSpooler::JobState::Aborted;
    case IPP_JSTATE_COMPLETED:
        return PrintSpooler::JobState::Completed;
    }
    return PrintSpooler::JobState::Unknown;
}

} // namespace

// The one spooler of the process, built on the first call and kept until exit; the caller gets a
// reference and must not delete it.
PrintSpooler& PrintSpooler::system() {
    static CupsSpooler spooler;
    return spooler;
}

QStringList CupsSpooler::queueNames(QString* error) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // A destination with an instance is a saved set of options for a queue, so listing it
        // would name the same queue twice.
        if (dests[i].instance == nullptr)
            names.append(QString::fromUtf8(dests[i].name));
    }
    if (error) {
        // The status matters only when the list is empty. A scheduler that answers but has no
        // queues gives 0 with a successful status, and error is cleared.
        if (count == 0 && cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
            *error = QStringLiteral("CUPS is not running (no scheduler answers at %1)")
                         .arg(QString::fromUtf8(cupsServer()));
        else if (count == 0 && lastCallFailed())
            *error = QStringLiteral("CUPS at %1 gave no printer list: %2")
                         .arg(QString::fromUtf8(cupsServer()), lastCupsError());
        else
            error->clear();
    }
    cupsFreeDests(count, dests);
    return names;
}

int CupsSpooler::submitFile(const QString& queue, const QString& path, const QString& title,
                            const Options& options, QString* error) {
    cups_option_t* cupsOptions = nullptr;
    int optionCount = 0;
    // cupsAddOption copies name and value, so the temporary byte arrays may go. A repeated name
    // replaces the earlier value and leaves the count unchanged: copies=1 followed by copies=2
    // sends one option.
    for (const auto& [name, value] : options)
        optionCount = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(),
                                    optionCount, &cupsOptions);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(),
                                   path.toLocal8Bit().constData(), title.toUtf8().constData(),
                                   optionCount, cupsOptions);
    cupsFreeOptions(optionCount, cupsOptions);
    if (error) {
        if (job == 0)
            *error = QStringLiteral("CUPS did not accept the job for \"%1\": %2")
                         .arg(queue, lastCupsError());
        else
            error->clear();
    }
    return job;
}

PrintSpooler::QueueState CupsSpooler::queueState(const QString& queue) {
    QueueState result;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    // Without a destination the caller gets the defaults of QueueState, and there is nothing to
    // free.
    if (!dest)
        return result;
    result.found = true;
    // A missing option reads as an empty string. The text is copied, so it stays valid after the
    // destination is freed.
    const auto option = [dest](const char* name) {
        const char* value = cupsGetOption(name, dest->num_options, dest->options);
        return value ? QString::fromUtf8(value) : QString();
    };
    bool ok = false;
    // A missing or non-numeric state leaves ok false and the default activity in place, as does
    // any state other than processing or stopped.
    const int state = option("printer-state").toInt(&ok);
    if (ok && state == IPP_PSTATE_PROCESSING)
        result.activity = QueueActivity::Processing;
    else if (ok && state == IPP_PSTATE_STOPPED)
        result.activity = QueueActivity::Stopped;
    // Only an explicit "false" means refusing; a queue that does not report the attribute counts
    // as accepting.
    result.accepting = option("printer-is-accepting-jobs") != QStringLiteral("false");
    // The reasons arrive as one comma-separated string: "media-low,toner-low" gives two entries,
    // "none" gives an empty list.
    for (const QString& reason : option("printer-state-reasons").split(u',', Qt::SkipEmptyParts)) {
        if (reason.trimmed() != QStringLiteral("none"))
            result.reasons.append(reason.trimmed());
    }
    // "Local Raw Printer" is what lpadmin -m raw leaves; a queue without a driver has none.
    result.raw = option("printer-make-and-model")
                     .trimmed()
                     .compare(QStringLiteral("Local Raw Printer"), Qt::CaseInsensitive) == 0;
    cupsFreeDests(1, dest);
    return result;
}

PrintSpooler::JobState CupsSpooler::jobState(const QString& queue, int job) {
    cups_job_t* jobs = nullptr;
    // Asks for jobs of all users (the 0) and for finished ones too, otherwise a completed job
    // would look unknown. On failure the count is -1, the loop does not run and the state stays
    // Unknown.
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    JobState state = JobState::Unknown;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id == job)
            state = jobStateOf(jobs[i].state);
    }
    cupsFreeJobs(count, jobs);
    return state;
}

int CupsSpooler::submitRaw(const QString& queue, const QByteArray& data, const QString& title,
                           QString* error) {
    const QByteArray name = queue.toUtf8();
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.toUtf8().constData(), 0, nullptr);
    // Each step runs only if the one before it worked: create the job, start its single document,
    // send the bytes. The 1 marks the document as the last, so CUPS does not wait for more.
    bool ok = job > 0;
    if (ok)
        ok = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, "job", CUPS_FORMAT_RAW,
                               1) == HTTP_STATUS_CONTINUE;
    if (ok)
        ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(),
                                  static_cast<size_t>(data.size())) == HTTP_STATUS_CONTINUE;
    // Finishing ends the request and reads the scheduler's verdict, so it is also tried after a
    // failed step that left no CUPS error. The trailing ok keeps such a failure from turning into
    // success.
    if (job > 0 && (ok || cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE))
        ok = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) <=
                 IPP_STATUS_OK_EVENTS_COMPLETE &&
             ok;
    // The job already exists on the scheduler by now; without the cancel it would stay in the
    // queue with its document missing or cut short.
    if (!ok && job > 0)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    if (error) {
        if (!ok)
            *error = QStringLiteral("CUPS did not accept the raw job for \"%1\": %2")
                         .arg(queue, lastCupsError());
        else
            error->clear();
    }
    return ok ? job : 0;
}

} // namespace kestrel::platform
