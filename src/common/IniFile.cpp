/*
 * Reads INI text into one flat list of entries in written order, each carrying its section name,
 * and answers lookups by scanning that list. load() gets the text through readText() and hands it
 * to parse(), which goes line by line and never fails as a whole: a bad line is skipped and
 * counted as a problem. Duplicates stay in the list, so value() has to search from the end, while
 * section() returns them all.
 */
#include "common/IniFile.h"

#include "common/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

bool IniFile::readText(const QString& path, QString* text, QString* error) {
    // Not QFile: opening a named pipe would wait for a writer, and a device has no end.
    const int fd = OpenToRead(path, false);
    if (fd < 0) {
        *error = QStringLiteral("%1 cannot be read: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The checks are made on the open descriptor, not on the path, so they hold for the very file
    // that is read even if the path is replaced meanwhile.
    struct stat st = {};
    QByteArray bytes;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1 cannot be read: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1 is not a regular file; ignored").arg(path);
    } else if (st.st_size > MaxFileSize) {
        *error = QStringLiteral("%1 is larger than %2 bytes; ignored").arg(path).arg(MaxFileSize);
    } else {
        // The size may change while we read; never more than the bound.
        bytes.resize(MaxFileSize + 1);
        qsizetype got = 0;
        ok = true;
        // read() may deliver less than asked, so this goes on until end of file or a full buffer.
        // The buffer is one byte larger than the limit: 1048576 bytes are accepted, and a
        // 1048577th shows that the file grew past it.
        while (got < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *error = QStringLiteral("%1 cannot be read: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
                break;
            }
            got += n;
        }
        if (ok && got > MaxFileSize) {
            *error =
                QStringLiteral("%1 is larger than %2 bytes; ignored").arg(path).arg(MaxFileSize);
            ok = false;
        }
        // Cuts off the part of the buffer that was never filled, so that it does not end up in the
        // text.
        bytes.truncate(got);
    }
    ::close(fd);
    if (ok)
        *text = QString::fromUtf8(bytes);
    return ok;
}

IniFile IniFile::load(const QString& path) {
    IniFile ini;
    // exists() looks through links, so a dangling link counts as missing there. The second test
    // sends it on to readText(), which reports it instead of passing it off as no file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return ini;
    QString text;
    QString error;
    if (!readText(path, &text, &error)) {
        ini.problems_.append(error);
        ini.exists_ = true;
        ini.unreadable_ = true;
        return ini;
    }
    ini = parse(text);
    ini.exists_ = true;
    return ini;
}

namespace {

bool startsComment(const QString& text, qsizetype at) {
    return text.at(at) == u';' || text.at(at) == u'#';
}

// The text up to a comment: ";" or "#" at the start or after whitespace, as common INI
// readers take it, so "Engine=sqlite   ; the default" is "sqlite".
QString withoutComment(const QString& text) {
    // A mark inside a word is kept: "a;b ;c" gives "a;b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (startsComment(text, i) && (i == 0 || text.at(i - 1).isSpace()))
            return text.left(i).trimmed();
    }
    return text.trimmed();
}

// A value in double quotes keeps ";" and "#" and its blanks; only a comment may follow it.
bool readValue(const QString& raw, QString* value) {
    const QString text = raw.trimmed();
    if (!text.startsWith(u'"')) {
        *value = withoutComment(text);
        return true;
    }
    // There are no escapes, so the next quote ends the value: "a;b" followed by a comment gives
    // a;b, while "a" followed by a plain word is refused.
    const qsizetype close = text.indexOf(u'"', 1);
    if (close < 0)
        return false;
    const QString rest = text.mid(close + 1).trimmed();
    if (!rest.isEmpty() && !startsComment(rest, 0))
        return false;
    *value = text.mid(1, close - 1);
    return true;
}

} // namespace

IniFile IniFile::parse(const QString& text) {
    IniFile ini;
    ini.exists_ = true;
    QString section;
    int number = 0;
    int bad = 0;
    // Counts every bad line but lists only the first few: with 8 bad lines, 5 are listed and a
    // last entry says 3 more.
    const auto problem = [&](const QString& what) {
        ++bad;
        if (bad <= MaxReportedProblems)
            ini.problems_.append(QStringLiteral("line %1: %2").arg(number).arg(what));
    };
    for (QString line : text.split(u'\n')) {
        ++number;
        line = line.trimmed();
        // trimmed() does not take a byte order mark for whitespace. Left in place, it would hide a
        // section header or become part of the key.
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || startsComment(line, 0))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name = close > 0 ? line.mid(1, close - 1).trimmed() : QString();
            if (name.isEmpty() || !withoutComment(line.mid(close + 1)).isEmpty()) {
                problem(QStringLiteral("bad section header"));
                // Entries after a bad header are filed under a name starting with a control
                // character, so they are not taken for keys of the section before it.
                section = QStringLiteral("\x01invalid");
                continue;
            }
            section = name;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // -1 means no equals sign and 0 an empty key; both are refused.
        if (eq <= 0) {
            problem(QStringLiteral("expected key=value"));
            continue;
        }
        QString value;
        if (!readValue(line.mid(eq + 1), &value)) {
            problem(QStringLiteral("a quoted value must end with a quote, then only a comment"));
            continue;
        }
        // Keys above the first header get an empty section name.
        ini.entries_.append({section, line.left(eq).trimmed(), value});
    }
    if (bad > MaxReportedProblems)
        ini.problems_.append(
            QStringLiteral("%1 more bad lines not listed").arg(bad - MaxReportedProblems));
    return ini;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const {
    // The last assignment wins, as in most INI readers.
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        const Entry& e = entries_.at(i);
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    // Reached only when the key is absent: a key written with nothing after the equals sign
    // returns its empty value, not the default.
    return defaultValue;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    for (const Entry& e : entries_) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<IniFile::Entry> IniFile::section(const QString& name) const {
    QList<Entry> out;
    for (const Entry& e : entries_) {
        if (e.section.compare(name, Qt::CaseInsensitive) == 0)
            out.append(e);
    }
    return out;
}

} // namespace kestrel
