#pragma once

#include <QDate>
#include <QString>

namespace kestrel {

// The file whose presence in the working directory turns debug mode on for the day it names:
// "KestrelDebug-" followed by the date as yyyyMMdd, e.g. KestrelDebug-20240320. A forgotten
// marker goes stale at midnight.
QString DebugMarkerFileName(const QDate& today);

bool DebugMarkerPresent(const QString& workingDirectory, const QDate& today);

} // namespace kestrel
