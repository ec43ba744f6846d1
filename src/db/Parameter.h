#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace kestrel::db {

enum class ParamType { Integer, String, Boolean, Float };

// One input parameter of a command. A null value is sent as NULL of the given type.
struct Parameter {
    QString name; // with its leading "@", as the procedure declares it
    ParamType type = ParamType::String;
    QVariant value;

    bool isNull() const { return value.isNull() || !value.isValid(); }
};

using ParameterList = QList<Parameter>;

// What a dialect hands the driver: one statement and its positional values.
struct PreparedStatement {
    QString sql;
    QVariantList values;
    // Statements run before sql; when there are any, all of them and sql run as one
    // transaction begun with transactionStart (a SQLite procedure of several statements).
    QList<QPair<QString, QVariantList>> before;
    QString transactionStart;
};

// A typed QVariant for the parameter's value, NULL when the parameter is null.
QVariant boundValue(const Parameter& parameter);

} // namespace kestrel::db
