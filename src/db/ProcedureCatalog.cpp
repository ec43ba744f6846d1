/*
 * Splits a marked-up SQL text into a lookup from procedure name to body, with a shared instance
 * loaded from the program's resources on first use.
 */
#include "db/ProcedureCatalog.h"

#include <QFile>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at global scope.
static void initKestrelSqlResources() {
    Q_INIT_RESOURCE(kestrel_sql);
}

namespace kestrel::db {

ProcedureCatalog ProcedureCatalog::fromText(const QString& text) {
    static const QString marker = QStringLiteral("-- procedure:");
    ProcedureCatalog catalog;
    QString current;
    QString body;
    // Text before the first marker has no name and is dropped; a repeated name replaces the
    // earlier body.
    auto flush = [&] {
        if (!current.isEmpty())
            catalog.bodies_.insert(current, body.trimmed());
        body.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(marker)) {
            flush();
            current = line.mid(marker.size()).trimmed();
            continue;
        }
        body += line;
        body += u'\n';
    }
    // No marker follows the last body, so it is stored here.
    flush();
    return catalog;
}

const ProcedureCatalog& ProcedureCatalog::builtIn() {
    static const ProcedureCatalog catalog = [] {
        initKestrelSqlResources();
        QFile file(QStringLiteral(":/sql/sqlite/procedures.sql"));
        // An unreadable resource leaves an empty catalogue, in which find() gives nullptr for each
        // name.
        if (!file.open(QIODevice::ReadOnly))
            return ProcedureCatalog();
        return fromText(QString::fromUtf8(file.readAll()));
    }();
    return catalog;
}

// The name is case-sensitive, and the pointer refers into the catalogue, so it must not outlive
// it.
const QString* ProcedureCatalog::find(const QString& name) const {
    const auto it = bodies_.constFind(name);
    return it == bodies_.cend() ? nullptr : &it.value();
}

QStringList ProcedureCatalog::names() const {
    return bodies_.keys();
}

} // namespace kestrel::db
