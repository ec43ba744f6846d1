/*
 * Turns procedure calls and plain queries into SQL text with positional "?" marks plus the values
 * in matching order, the form in which SqlServerStatement::run takes them.
 */
#include "db/SqlServerDialect.h"

#include "common/Text.h"
#include "db/DbError.h"
#include "db/SqliteDialect.h"

#include <QRegularExpression>

namespace kestrel::db {

PreparedStatement SqlServerDialect::storedProcedure(const QString& commandText,
                                                    const ParameterList& parameters) const {
    // The name goes into the SQL text itself, so it has to fit this pattern: "Foo;1" passes,
    // "dbo.Foo" and an empty text throw DbError.
    static const QRegularExpression procedure(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(;[0-9]+)?$"));
    static const QRegularExpression parameter(QStringLiteral("^@[A-Za-z_][A-Za-z0-9_]*$"));
    const QString text = Trim(commandText);
    if (!procedure.match(text).hasMatch())
        throw DbError(QStringLiteral("Invalid procedure name '%1'").arg(text));
    PreparedStatement out;
    QStringList args;
    for (const Parameter& p : parameters) {
        const QString name = p.name.startsWith(u'@') ? p.name : u'@' + p.name;
        if (!parameter.match(name).hasMatch())
            throw DbError(QStringLiteral("Invalid parameter name '%1'").arg(p.name));
        // Mark and value are appended in the same pass, so the n-th mark belongs to the n-th
        // value; Id and Qty give "@Id = ?, @Qty = ?".
        args.append(name + QStringLiteral(" = ?"));
        out.values.append(boundValue(p));
    }
    out.sql = QStringLiteral("EXEC ") + text;
    if (!args.isEmpty())
        out.sql += u' ' + args.join(QStringLiteral(", "));
    return out;
}

PreparedStatement SqlServerDialect::query(const QString& commandText,
                                          const ParameterList& parameters) const {
    return bindNamedPlaceholders(commandText, parameters);
}

} // namespace kestrel::db
