#include "common/IniFile.h"

#include <QFile>

namespace kestrel {

IniFile IniFile::load(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        IniFile ini;
        ini.problems_.append(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
        return ini;
    }
    IniFile ini = parse(QString::fromUtf8(file.readAll()));
    ini.exists_ = true;
    return ini;
}

IniFile IniFile::parse(const QString& text)
{
    IniFile ini;
    ini.exists_ = true;
    QString section;
    int number = 0;
    for (QString line : text.split(u'\n')) {
        ++number;
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                ini.problems_.append(QStringLiteral("line %1: bad section header").arg(number));
                section = QStringLiteral("\x01invalid");
                continue;
            }
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            ini.problems_.append(QStringLiteral("line %1: expected key=value").arg(number));
            continue;
        }
        ini.entries_.append({section, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return ini;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const
{
    // The last assignment wins, as in most INI readers.
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        const Entry& e = entries_.at(i);
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return defaultValue;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    for (const Entry& e : entries_) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<IniFile::Entry> IniFile::section(const QString& name) const
{
    QList<Entry> out;
    for (const Entry& e : entries_) {
        if (e.section.compare(name, Qt::CaseInsensitive) == 0)
            out.append(e);
    }
    return out;
}

} // namespace kestrel
