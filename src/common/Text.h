#pragma once

#include <QString>

namespace kestrel {

// Removes leading and trailing blanks and control characters (everything up to U+0020),
// as the installation's own programs trim database texts.
QString Trim(const QString& text);
QString TrimLeft(const QString& text);
QString TrimRight(const QString& text);

// Control characters (C0, DEL, C1, the Unicode line and paragraph separators, the bidi
// embeddings, overrides and isolates U+202A–U+202E and U+2066–U+2069) as visible
// escapes: "\n", "\r", "\t", else "\xHH" or "\u{HHHH}". Texts from the database or a
// device go to the log and terminals this way, so they cannot start a line of their own or
// send the terminal commands.
QString EscapeControls(const QString& text);

} // namespace kestrel
