#pragma once

#include <QHash>
#include <QString>

namespace kestrel::db {

// The SQLite procedure bodies: one statement per procedure name, read from a text where each
// body follows a line "-- procedure: Name".
class ProcedureCatalog final {
public:
    static ProcedureCatalog fromText(const QString& text);
    // The catalogue built into the program.
    static const ProcedureCatalog& builtIn();

    const QString* find(const QString& name) const;
    QStringList names() const;

private:
    QHash<QString, QString> bodies_;
};

} // namespace kestrel::db
