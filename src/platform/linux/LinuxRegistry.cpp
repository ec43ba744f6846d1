#include "platform/linux/LinuxRegistry.h"

#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>

namespace kestrel::platform {

namespace {

// Key paths compare like Windows ones: letter case and outer backslashes do not matter.
QString normalKey(const QString& key) {
    QString k = key.trimmed();
    while (k.startsWith(u'\\'))
        k.remove(0, 1);
    while (k.endsWith(u'\\'))
        k.chop(1);
    return k;
}

// IniFile keeps only key lines, so the headers are collected here to know the empty keys too.
// They stay as written, the names IniFile files its entries under.
QStringList sectionHeaders(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.size() >= 3 && line.startsWith(u'[') && line.endsWith(u']'))
            out.append(line.mid(1, line.size() - 2).trimmed());
    }
    return out;
}

} // namespace

LinuxRegistry::LinuxRegistry(QString path, LogFn log)
    : path_(std::move(path)), log_(std::move(log)) {}

void LinuxRegistry::refresh() const {
    const QFileInfo info(path_);
    const bool exists = info.exists();
    if (loaded_ && exists == existed_ &&
        (!exists || (info.lastModified() == modified_ && info.size() == size_)))
        return;

    loaded_ = true;
    existed_ = exists;
    ini_ = IniFile();
    sections_.clear();
    modified_ = {};
    size_ = -1;
    if (!exists) {
        if (log_)
            log_(QStringLiteral("registry: %1 does not exist; no registry keys are known")
                     .arg(path_));
        return;
    }
    QString text;
    QString error;
    if (!IniFile::readText(path_, &text, &error)) {
        // Read again next time rather than keep an empty registry.
        loaded_ = false;
        throw PlatformError(QStringLiteral("registry: ") + error);
    }
    modified_ = info.lastModified();
    size_ = info.size();
    ini_ = IniFile::parse(text);
    sections_ = sectionHeaders(text);
    sections_.removeDuplicates();
    if (log_) {
        for (const QString& problem : ini_.problems())
            log_(QStringLiteral("registry: %1: %2 (ignored)").arg(path_, problem));
    }
}

bool LinuxRegistry::hasSection(const QString& key) const {
    const QString wanted = normalKey(key);
    for (const QString& s : sections_) {
        if (normalKey(s).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool LinuxRegistry::keyExists(const QString& key) const {
    refresh();
    return hasSection(key);
}

bool LinuxRegistry::readValues(const QString& key, View, QStringList& names,
                               QStringList& values) const {
    refresh();
    if (!hasSection(key))
        return false;
    // A key holds each value name once; a repeated line overrides the data in place.
    QStringList readNames;
    QStringList readValues;
    const QString wanted = normalKey(key);
    QStringList seen;
    for (const QString& section : std::as_const(sections_)) {
        // IniFile already gathers every header spelled this way (in any letter case).
        if (normalKey(section).compare(wanted, Qt::CaseInsensitive) != 0 ||
            seen.contains(section, Qt::CaseInsensitive))
            continue;
        seen.append(section);
        for (const IniFile::Entry& e : ini_.section(section)) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < readNames.size() && at < 0; ++i) {
                if (readNames.at(i).compare(e.key, Qt::CaseInsensitive) == 0)
                    at = i;
            }
            if (at >= 0) {
                readValues[at] = e.value;
            } else {
                readNames.append(e.key);
                readValues.append(e.value);
            }
        }
    }
    names.append(readNames);
    values.append(readValues);
    return true;
}

} // namespace kestrel::platform
