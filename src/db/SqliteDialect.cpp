#include "db/SqliteDialect.h"

#include "db/DbError.h"

#include <QRegularExpression>

namespace kestrel::db {

PreparedStatement bindNamedPlaceholders(const QString& sql, const ParameterList& parameters) {
    PreparedStatement out;
    out.sql.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out.sql += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
            out.sql += c;
            continue;
        }
        if (c == u'-' && i + 1 < sql.size() && sql.at(i + 1) == u'-') {
            // A comment runs to the end of its line; placeholders in it do not count.
            while (i < sql.size() && sql.at(i) != u'\n')
                out.sql += sql.at(i++);
            if (i < sql.size())
                out.sql += sql.at(i);
            continue;
        }
        if (c != u'@') {
            out.sql += c;
            continue;
        }
        qsizetype j = i + 1;
        while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
            ++j;
        const QString name = sql.mid(i, j - i);
        const Parameter* found = nullptr;
        for (const Parameter& p : parameters) {
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                found = &p;
                break;
            }
        }
        if (found == nullptr)
            throw DbError(QStringLiteral("Parameter %1 was not supplied").arg(name));
        out.sql += u'?';
        out.values.append(boundValue(*found));
        i = j - 1;
    }
    return out;
}

PreparedStatement SqliteDialect::storedProcedure(const QString& commandText,
                                                 const ParameterList& parameters) const {
    const QString name = procedureName(commandText);
    const QString* body = catalog_.find(name);
    if (body == nullptr)
        throw DbError(QStringLiteral("Could not find stored procedure '%1'").arg(name));
    // A line holding only ";" separates the statements of a procedure; the last one answers.
    static const QRegularExpression separator(QStringLiteral("\\n[ \\t]*;[ \\t]*\\n"));
    const QStringList statements = body->split(separator);
    PreparedStatement out = bindNamedPlaceholders(statements.back(), parameters);
    if (statements.size() > 1) {
        for (qsizetype i = 0; i + 1 < statements.size(); ++i) {
            const PreparedStatement step = bindNamedPlaceholders(statements.at(i), parameters);
            out.before.append({step.sql, step.values});
        }
        // The write lock comes first, so two agents never act on the same snapshot.
        out.transactionStart = QStringLiteral("BEGIN IMMEDIATE");
    }
    return out;
}

PreparedStatement SqliteDialect::query(const QString& commandText,
                                       const ParameterList& parameters) const {
    // SQLite reads [Name] as a quoted identifier, as SQL Server does.
    return bindNamedPlaceholders(commandText, parameters);
}

} // namespace kestrel::db
