/*
 * Prepares what callers wrote for a database driver: it strips SQL Server's notation from
 * procedure and parameter names and turns each parameter into a QVariant of its declared type.
 */
#include "db/Dialect.h"

#include "common/Text.h"

namespace kestrel::db {

QString procedureName(const QString& commandText) {
    const QString trimmed = Trim(commandText);
    const qsizetype semicolon = trimmed.indexOf(u';');
    return semicolon < 0 ? trimmed : trimmed.left(semicolon);
}

QString bareParameterName(const QString& name) {
    return name.startsWith(u'@') ? name.mid(1) : name;
}

QVariant boundValue(const Parameter& parameter) {
    QMetaType type;
    switch (parameter.type) {
    case ParamType::Integer:
        type = QMetaType(QMetaType::Int);
        break;
    case ParamType::String:
        type = QMetaType(QMetaType::QString);
        break;
    case ParamType::Boolean:
        type = QMetaType(QMetaType::Bool);
        break;
    case ParamType::Float:
        type = QMetaType(QMetaType::Double);
        break;
    }
    // A null still carries its type, so the driver can bind a NULL of the right kind.
    if (parameter.isNull())
        return QVariant(type);
    QVariant v = parameter.value;
    if (parameter.type == ParamType::Integer && v.canConvert(QMetaType(QMetaType::LongLong)))
        return QVariant(v.toInt());
    // The drivers send a null QString as NULL; an empty text given as a value stays a text.
    if (parameter.type == ParamType::String) {
        QString text = v.toString();
        if (text.isNull())
            text = QStringLiteral("");
        return QVariant(text);
    }
    // A failed convert leaves v null; returning the original value instead keeps it from being
    // stored silently as NULL.
    if (v.convert(type))
        return v;
    return parameter.value;
}

} // namespace kestrel::db
