/*
 * Converts the agent's status snapshot to JSON and back, and stores it in a file in the data
 * folder. write() serialises through toJson(), and read() hands the file's bytes to fromJson(), so
 * the key names and level words used by the two directions must stay in step. Only a top level
 * that is not an object is refused; missing or mistyped members inside it fall back to defaults.
 */
#include "printer/AgentStatus.h"

#include "common/PrivateFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrel::print {

namespace {

// Unknown leaves the switch and shares the final return with any value outside the enum.
QString levelName(PrinterState::Level level) {
    switch (level) {
    case PrinterState::Level::Ready:
        return QStringLiteral("ready");
    case PrinterState::Level::Warning:
        return QStringLiteral("warning");
    case PrinterState::Level::Fault:
        return QStringLiteral("fault");
    case PrinterState::Level::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The reverse of levelName(). A missing or unrecognised word becomes Unknown, so a new level needs
// an entry in both functions.
PrinterState::Level levelOf(const QString& name) {
    if (name == QStringLiteral("ready"))
        return PrinterState::Level::Ready;
    if (name == QStringLiteral("warning"))
        return PrinterState::Level::Warning;
    if (name == QStringLiteral("fault"))
        return PrinterState::Level::Fault;
    return PrinterState::Level::Unknown;
}

} // namespace

// The key "waiting" appears at two depths: inside a printer it is a count of tickets, at the root
// it is the array of waiting requests.
QByteArray AgentStatus::toJson() const {
    QJsonArray printerArray;
    for (const Printer& p : printers)
        printerArray.append(QJsonObject{{QStringLiteral("name"), p.name},
                                        {QStringLiteral("level"), levelName(p.state.level)},
                                        {QStringLiteral("reason"), p.state.reason},
                                        {QStringLiteral("waiting"), p.waiting}});
    QJsonArray requestArray;
    for (const Waiting& w : requests)
        requestArray.append(
            QJsonObject{{QStringLiteral("request"), w.requestId},
                        {QStringLiteral("order"), w.orderId},
                        {QStringLiteral("since"), w.since.toString(Qt::ISODate)},
                        {QStringLiteral("printers"), QJsonArray::fromStringList(w.printers)}});
    // ISODate writes whole seconds, so a timestamp loses its milliseconds on the way through the
    // file.
    const QJsonObject root{{QStringLiteral("written"), written.toString(Qt::ISODate)},
                           {QStringLiteral("pid"), pid},
                           {QStringLiteral("printers"), printerArray},
                           {QStringLiteral("waiting"), requestArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The error pointer may be null, but status must point to an object. It is assigned only at the
// end, so a refused document leaves the caller's value as it was.
bool AgentStatus::fromJson(const QByteArray& json, AgentStatus* status, QString* error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Covers both a syntax error and valid JSON of another kind: "[1]" parses without error and is
    // reported as "not an object".
    if (!doc.isObject()) {
        if (error)
            *error = parse.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                             : parse.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    AgentStatus s;
    // An absent or malformed time gives an invalid QDateTime rather than a failure, so a reader
    // has to check isValid() before computing an age.
    s.written =
        QDateTime::fromString(root.value(QStringLiteral("written")).toString(), Qt::ISODate);
    s.pid = root.value(QStringLiteral("pid")).toInt();
    // A missing array yields no iterations, and an element that is not an object still adds an
    // entry, with an empty name, level Unknown and a count of 0.
    for (const QJsonValue& v : root.value(QStringLiteral("printers")).toArray()) {
        const QJsonObject o = v.toObject();
        Printer p;
        p.name = o.value(QStringLiteral("name")).toString();
        p.state.level = levelOf(o.value(QStringLiteral("level")).toString());
        p.state.reason = o.value(QStringLiteral("reason")).toString();
        p.waiting = o.value(QStringLiteral("waiting")).toInt();
        s.printers.append(p);
    }
    for (const QJsonValue& v : root.value(QStringLiteral("waiting")).toArray()) {
        const QJsonObject o = v.toObject();
        Waiting w;
        w.requestId = o.value(QStringLiteral("request")).toInt();
        w.orderId = o.value(QStringLiteral("order")).toInt();
        w.since = QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate);
        for (const QJsonValue& name : o.value(QStringLiteral("printers")).toArray())
            w.printers.append(name.toString());
        s.requests.append(w);
    }
    *status = s;
    return true;
}

// The folder and the file name are joined without a separator, so dataFolder must end in "/":
// "/data/" gives "/data/agent-status.json". read() builds its path the same way, and both must be
// given the same folder.
bool AgentStatus::write(const QString& dataFolder, QString* error) const {
    // Rewritten after every step and only advisory: not worth a flush to the disk.
    QString why;
    if (!WriteFileReplacing(dataFolder + fileName(), toJson(), 0600, false, &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

bool AgentStatus::read(const QString& dataFolder, AgentStatus* status, QString* error) {
    QFile file(dataFolder + fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // At most 1 MiB is read. A document cut off there no longer parses and comes back as a syntax
    // error.
    return fromJson(file.read(1024 * 1024), status, error);
}

} // namespace kestrel::print
