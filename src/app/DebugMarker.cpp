/*
 * Builds the marker's name for a given day and tests whether a file or folder of that name exists.
 */
#include "app/DebugMarker.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

QString DebugMarkerFileName(const QDate& today) {
    return QStringLiteral("KestrelDebug-") + today.toString(QStringLiteral("yyyyMMdd"));
}

bool DebugMarkerPresent(const QString& workingDirectory, const QDate& today) {
    return QFileInfo::exists(QDir(workingDirectory).filePath(DebugMarkerFileName(today)));
}

} // namespace kestrel
