#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

// A small INI reader that keeps the order of keys as written (QSettings sorts them, and the
// order of printers matters). Sections and keys are matched without regard to letter case.
class IniFile final {
public:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };

    // A missing file reads as empty; unreadable lines are skipped and reported in problems().
    static IniFile load(const QString& path);
    static IniFile parse(const QString& text);

    bool exists() const { return exists_; }
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;
    bool contains(const QString& section, const QString& key) const;
    // The entries of one section in file order.
    QList<Entry> section(const QString& section) const;
    const QStringList& problems() const { return problems_; }

private:
    QList<Entry> entries_;
    QStringList problems_;
    bool exists_ = false;
};

} // namespace kestrel
