#include "layout/UndrawableCharacters.h"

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
    // Every face here holds Latin letters and digits; they need no lock.
    if (c >= 0x20 && c < 0x7f)
        return true;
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

QString CharacterNames(const QList<char32_t>& characters) {
    QStringList names;
    for (const char32_t c : characters)
        names.append(QStringLiteral("%1 U+%2").arg(
            QString::fromUcs4(&c, 1),
            QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0')));
    return names.join(QStringLiteral(", "));
}

QString UndrawableCharacters(const QStringList& texts) {
    QList<char32_t> found;
    for (const QString& text : texts)
        LeaveOutUndrawable(text, &found);
    return CharacterNames(found);
}

QString LeaveOutUndrawable(const QString& text, QList<char32_t>* leftOut) {
    // Most texts hold nothing to leave out: they come back as they are, unshared.
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Below the surrogates every code unit is a character of its own.
        const char32_t c =
            QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? QChar::surrogateToUcs4(u, text.at(i + 1).unicode())
                : u;
        if (!trivially(c) && !drawable(c))
            break;
        if (c > 0xffff)
            ++i;
    }
    if (i == text.size())
        return text;
    QString out = text.left(i);
    out.reserve(text.size());
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const bool pair =
            QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(u, text.at(i + 1).unicode()) : u;
        if (trivially(c) || drawable(c)) {
            out += text.at(i);
            if (pair)
                out += text.at(i + 1);
        } else if (leftOut != nullptr && !leftOut->contains(c)) {
            leftOut->append(c);
        }
        if (pair)
            ++i;
    }
    return out;
}

} // namespace kestrel::print
