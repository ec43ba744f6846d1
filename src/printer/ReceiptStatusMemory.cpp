/*
 * Keeps which printer addresses have answered a status request and when the others last stayed
 * silent, and turns that into the expectation a session starts with. Answering addresses are
 * loaded from a JSON file and written back when a new one turns up; silences live in memory only.
 * Sessions feed learn(), whose results known() reads, both under one mutex.
 */
#include "printer/ReceiptStatusMemory.h"

#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::print {

namespace {

const QString kKey = QStringLiteral("answerStatus");

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Steady readings don't jump when the wall clock is set, but mean nothing after a restart, so they
// must not be written to the file.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ReceiptStatusMemory::ReceiptStatusMemory(QString file) : file_(std::move(file)), nowMs_(steadyMs) {}

QString ReceiptStatusMemory::fileIn(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("receipt-printers.json"));
}

bool ReceiptStatusMemory::load(QString* error) {
    if (file_.isEmpty())
        return true;
    // A missing file is a normal first start; any other open failure is reported.
    const int fd = OpenToRead(file_, true);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("cannot read %1: %2").arg(file_, systemError(errno));
        return false;
    }
    QFile in;
    in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // At most 1 MiB is read.
    const QByteArray bytes = in.read(1 << 20);
    QJsonParseError parsed{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !json.isObject()) {
        *error =
            QStringLiteral("%1 is not what the agent writes: %2").arg(file_, parsed.errorString());
        return false;
    }
    const QMutexLocker lock(&mutex_);
    // Adds to the set without clearing it; entries that aren't strings are skipped.
    for (const QJsonValue& address : json.object().value(kKey).toArray())
        if (address.isString())
            twoWay_.insert(address.toString());
    return true;
}

ReceiptReturn ReceiptStatusMemory::known(const ReceiptPrinter& printer, bool forProbe) const {
    const QString address = printer.address();
    const QMutexLocker lock(&mutex_);
    if (twoWay_.contains(address))
        return ReceiptReturn::TwoWay;
    // Two-way is checked before this, so a probe still treats that printer's silence as a stall;
    // only a remembered silence is ignored for it.
    if (forProbe)
        return ReceiptReturn::Unknown;
    const auto silent = silentSince_.constFind(address);
    // With the limit at 600000 ms, a silence noted at 1000000 gives Silent up to 1599999 and
    // Unknown from 1600000.
    if (silent != silentSince_.cend() && nowMs_() - *silent < SilentRecheckMs)
        return ReceiptReturn::Silent;
    return ReceiptReturn::Unknown;
}

bool ReceiptStatusMemory::learn(const ReceiptPrinter& printer, const ReceiptOutcome& outcome,
                                QString* error) {
    // A ticket sent unasked proves nothing and must not renew the silence, or the recheck would
    // never come due.
    if (!printer.statusChecks || !outcome.asked)
        return true;
    const QString address = printer.address();
    const QMutexLocker lock(&mutex_);
    if (!outcome.answered) {
        // Reached and asked, without an answer; a two-way printer stays one.
        if (!twoWay_.contains(address) && outcome.error.isEmpty())
            silentSince_.insert(address, nowMs_());
        return true;
    }
    silentSince_.remove(address);
    if (twoWay_.contains(address))
        return true;
    // Inserted before saving, so the address stays two-way in memory even when the write fails.
    twoWay_.insert(address);
    QString why;
    if (save(&why))
        return true;
    if (error)
        *error = why;
    return false;
}

// Under the mutex.
bool ReceiptStatusMemory::save(QString* error) const {
    if (file_.isEmpty())
        return true;
    QStringList addresses(twoWay_.cbegin(), twoWay_.cend());
    // Set order is arbitrary; sorting gives the same file for the same addresses.
    addresses.sort();
    QJsonObject json;
    json.insert(kKey, QJsonArray::fromStringList(addresses));
    return WriteFileReplacing(file_, QJsonDocument(json).toJson(), 0600, true, error);
}

} // namespace kestrel::print
