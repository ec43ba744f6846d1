/*
 * Lists print queues and submits files through libcups, over its default connection. Both calls
 * turn Qt strings into C strings, copy what they need out of the libcups result and free the
 * libcups arrays before returning. The optional error string is written on success too, when it is
 * cleared, so a caller can reuse it.
 */
#include "platform/linux/CupsClient.h"

#include <cups/cups.h>

namespace kestrel::platform::cups {

namespace {

QString lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text)
                         : QStringLiteral("CUPS error %1").arg(int(cupsLastError()));
}

// Successful IPP statuses have the lowest codes, so anything above the last of them is an error.
bool lastCallFailed() {
    return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

QStringList destinationNames(QString* error) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance == nullptr)
            names.append(QString::fromUtf8(dests[i].name));
    }
    if (error) {
        // An empty list alone is no failure: a running scheduler without queues also gives 0, and
        // then error ends up empty.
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

int printFile(const QString& destination, const QString& path, const QString& title,
              const Options& options, QString* error) {
    cups_option_t* cupsOptions = nullptr;
    int optionCount = 0;
    // cupsAddOption copies both strings, so the temporaries may die after each call. It may also
    // reallocate the array, hence the address, and returns the new count.
    for (const auto& [name, value] : options)
        optionCount = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(),
                                    optionCount, &cupsOptions);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, destination.toUtf8().constData(),
                                   path.toLocal8Bit().constData(), title.toUtf8().constData(),
                                   optionCount, cupsOptions);
    cupsFreeOptions(optionCount, cupsOptions);
    if (error) {
        if (job == 0)
            *error = QStringLiteral("CUPS did not accept the job for \"%1\": %2")
                         .arg(destination, lastCupsError());
        else
            error->clear();
    }
    return job;
}

} // namespace kestrel::platform::cups
