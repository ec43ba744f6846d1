/*
 * Turns procedure calls and plain queries into PostgreSQL text with positional placeholders.
 * Procedure and parameter names go into the SQL itself, so they are checked first, while values
 * travel separately for binding.
 */
#include "db/PostgresDialect.h"

#include "db/DbError.h"
#include "db/SqliteDialect.h"

#include <QRegularExpression>

namespace kestrel::db {

namespace {

QString sqlType(ParamType type) {
    switch (type) {
    case ParamType::Integer:
        return QStringLiteral("integer");
    case ParamType::String:
        return QStringLiteral("text");
    case ParamType::Boolean:
        return QStringLiteral("boolean");
    case ParamType::Float:
        return QStringLiteral("double precision");
    }
    return QStringLiteral("text");
}

// Names cannot be bound as values, so this shape check is what keeps a quote or a space out of the
// quoted identifiers built below.
bool isIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

} // namespace

PreparedStatement PostgresDialect::storedProcedure(const QString& commandText,
                                                   const ParameterList& parameters) const {
    const QString name = procedureName(commandText);
    if (!isIdentifier(name))
        throw DbError(QStringLiteral("Invalid procedure name '%1'").arg(name));
    PreparedStatement out;
    QStringList args;
    for (const Parameter& p : parameters) {
        const QString bare = bareParameterName(p.name);
        if (!isIdentifier(bare))
            throw DbError(QStringLiteral("Invalid parameter name '%1'").arg(p.name));
        // The argument text and its value are appended together, because each ? is matched by
        // position. An integer with the bare name Id gives "Id" => CAST(? AS integer).
        args.append(QStringLiteral("\"%1\" => CAST(? AS %2)").arg(bare, sqlType(p.type)));
        out.values.append(boundValue(p));
    }
    // Both texts are filled in by one arg() call, so a % inside the arguments is not taken for a
    // place marker.
    out.sql = QStringLiteral("SELECT * FROM \"%1\"(%2)").arg(name, args.join(QStringLiteral(", ")));
    return out;
}

PreparedStatement PostgresDialect::query(const QString& commandText,
                                         const ParameterList& parameters) const {
    // [Name] is SQL Server's quoting; PostgreSQL writes "Name".
    static const QRegularExpression bracketed(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    // [Order] becomes "Order", while a subscript such as [1] stays, since the pattern wants a
    // letter or underscore first.
    QString sql = commandText;
    sql.replace(bracketed, QStringLiteral("\"\\1\""));
    return bindNamedPlaceholders(sql, parameters);
}

} // namespace kestrel::db
