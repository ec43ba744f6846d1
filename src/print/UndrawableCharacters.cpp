#include "print/UndrawableCharacters.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

#include <mutex>
#include <vector>

namespace kestrel::print {

namespace {

// Whether any installed face holds the character, as Qt's fallback would find it; asked once
// per character for the life of the process.
bool drawable(char32_t c) {
    static std::mutex mutex;
    static QHash<char32_t, bool> known;
    static std::vector<QRawFont> faces;
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto it = known.constFind(c); it != known.constEnd())
        return *it;
    if (faces.empty()) {
        for (const QString& family : QFontDatabase::families()) {
            QRawFont face = QRawFont::fromFont(QFont(family, 12));
            if (face.isValid())
                faces.push_back(face);
        }
    }
    bool found = faces.empty(); // no font list at all: nothing to say
    for (const QRawFont& face : faces) {
        if (face.supportsCharacter(static_cast<uint>(c))) {
            found = true;
            break;
        }
    }
    known.insert(c, found);
    return found;
}

bool trivially(char32_t c) {
    // Controls, blanks and the joiners and marks of right-to-left text take no glyph of their
    // own.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x200c || c == 0x200d ||
           (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0xfe00 && c <= 0xfe0f);
}

} // namespace

QString UndrawableCharacters(const QStringList& texts) {
    QStringList found;
    QList<char32_t> seen;
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4()) {
            if (trivially(c) || seen.contains(c))
                continue;
            seen.append(c);
            if (!drawable(c))
                found.append(QStringLiteral("%1 U+%2").arg(
                    QString::fromUcs4(&c, 1),
                    QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0')));
        }
    }
    return found.join(QStringLiteral(", "));
}

} // namespace kestrel::print
