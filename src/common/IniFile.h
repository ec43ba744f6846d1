#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

// A small INI reader that keeps the order of keys as written (QSettings sorts them, and the
// order of printers matters). Sections and keys are matched without regard to letter case.
// ";" or "#" at the start of a line or after whitespace starts a comment; a value in double
// quotes keeps them.
class IniFile final {
public:
    // Larger files are refused: configuration never comes near it.
    static constexpr qsizetype MaxFileSize = 1024 * 1024;
    // Bad lines listed by problems(); the rest are counted.
    static constexpr int MaxReportedProblems = 5;

    struct Entry {
        QString section;
        QString key;
        QString value;
    };

    // A missing file reads as empty; unreadable lines are skipped and reported in problems().
    // Only a regular file of at most MaxFileSize is read; anything else reads as empty with
    // one problem.
    static IniFile load(const QString& path);
    static IniFile parse(const QString& text);
    // The whole UTF-8 text of a regular file of at most MaxFileSize; else false and why.
    static bool readText(const QString& path, QString* text, QString* error);

    bool exists() const { return exists_; }
    // True when the file is there but was refused or could not be read.
    bool unreadable() const { return unreadable_; }
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;
    bool contains(const QString& section, const QString& key) const;
    // The entries of one section in file order.
    QList<Entry> section(const QString& section) const;
    // Every entry in file order.
    const QList<Entry>& entries() const { return entries_; }
    const QStringList& problems() const { return problems_; }

private:
    QList<Entry> entries_;
    QStringList problems_;
    bool exists_ = false;
    bool unreadable_ = false;
};

} // namespace kestrel
