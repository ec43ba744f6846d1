#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::print {

// The characters of the texts that no font of this machine can draw (an emoji that no
// installed face holds), each once, as "🍕 U+1F355", joined by ", "; empty when every one can
// be drawn. Such a character is left out of a PDF and drawn as an empty box on a raster.
QString UndrawableCharacters(const QStringList& texts);

} // namespace kestrel::print
