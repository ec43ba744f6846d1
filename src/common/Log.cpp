#include "common/Log.h"

#include "common/Text.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace kestrel {

namespace {

std::atomic<const Log*> qtMessageLog{nullptr};

// A Qt message said again within a minute of its last line is counted, not written: a lost
// PostgreSQL connection has the driver warn once per prepared statement at every attempt.
struct Repeats {
    std::chrono::steady_clock::time_point lastWritten;
    int suppressed = 0;
};
std::mutex repeatsMutex;
std::map<QString, Repeats> repeats;
constexpr auto kRepeatQuiet = std::chrono::seconds(60);

// Empty when the message is a repeat to hold back; else what to add to its line.
std::optional<QString> repeatNote(const QString& message) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(repeatsMutex);
    const auto it = repeats.find(message);
    if (it != repeats.end() && now - it->second.lastWritten < kRepeatQuiet) {
        ++it->second.suppressed;
        return std::nullopt;
    }
    const int held = it != repeats.end() ? it->second.suppressed : 0;
    // Bounded: messages that carry changing details would otherwise fill the map.
    if (repeats.size() >= 256)
        repeats.clear();
    repeats[message] = Repeats{now, 0};
    return held > 0 ? QStringLiteral(" (%1 more like it held back)").arg(held) : QString();
}

void writeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const Log* log = qtMessageLog.load();
    if (log == nullptr)
        return;
    const std::optional<QString> note = repeatNote(message.trimmed());
    if (!note)
        return;
    const char* kind = "warning";
    switch (type) {
    case QtDebugMsg:
        kind = "debug";
        break;
    case QtInfoMsg:
        kind = "info";
        break;
    case QtWarningMsg:
        kind = "warning";
        break;
    case QtCriticalMsg:
        kind = "critical";
        break;
    case QtFatalMsg:
        kind = "fatal";
        break;
    }
    log->write(QStringLiteral("qt %1: %2%3").arg(QLatin1String(kind), message.trimmed(), *note));
}

} // namespace

void Log::routeQtMessages(const Log* log) {
    qtMessageLog.store(log);
    qInstallMessageHandler(log != nullptr ? writeQtMessage : nullptr);
}

Log::Log(const Clock& clock, Sink sink) : clock_(clock), sink_(std::move(sink)) {}

QString Log::format(const QString& text) const {
    return clock_.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char(' ') +
           EscapeControls(text);
}

void Log::write(const QString& text) const {
    const QString line = format(text);
    if (sink_) {
        sink_(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace kestrel
