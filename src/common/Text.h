#pragma once

#include <QString>

namespace kestrel {

// Removes leading and trailing blanks and control characters (everything up to U+0020),
// as the installation's own programs trim database texts.
QString Trim(const QString& text);
QString TrimLeft(const QString& text);
QString TrimRight(const QString& text);

} // namespace kestrel
