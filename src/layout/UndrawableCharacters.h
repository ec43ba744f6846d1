#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel::print {

// The characters of the texts that no font of this machine can draw (an emoji that no
// installed face holds), each once, as "🍕 U+1F355", joined by ", "; empty when every one can
// be drawn.
QString UndrawableCharacters(const QStringList& texts);

// The text without the characters no font here can draw (a PDF would leave them out, a raster
// draw them as empty boxes: a ticket leaves them out either way); each one left out is added
// to *leftOut once.
QString LeaveOutUndrawable(const QString& text, QList<char32_t>* leftOut);

// "🍕 U+1F355, 🍔 U+1F354"
QString CharacterNames(const QList<char32_t>& characters);

} // namespace kestrel::print
