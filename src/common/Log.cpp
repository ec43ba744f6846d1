#include "common/Log.h"

#include "common/Text.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace kestrel {

namespace {

std::atomic<const Log*> qtMessageLog{nullptr};

void writeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const Log* log = qtMessageLog.load();
    if (log == nullptr)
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
    log->write(QStringLiteral("qt %1: %2").arg(QLatin1String(kind), message.trimmed()));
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
