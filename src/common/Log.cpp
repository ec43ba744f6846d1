#include "common/Log.h"

#include <cstdio>

namespace kestrel {

Log::Log(const Clock& clock, Sink sink) : clock_(clock), sink_(std::move(sink)) {}

QString Log::format(const QString& text) const {
    return clock_.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char(' ') +
           text;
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
