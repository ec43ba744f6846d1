#pragma once

#include "db/Field.h"
#include "db/Parameter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kestrel::db {

class Connection;

// An ADO-like command object bound to the connection: close, set the command text, clear and
// add parameters, then open() (reads the whole result into memory) or execute().
// open() and execute() raise DbError; so do field reads of a column the result lacks.
class Command final {
public:
    enum class Kind { StoredProc, Query };

    Command(Connection& connection, Kind kind);

    Kind kind() const { return kind_; }

    void close();
    bool isOpen() const { return open_; }

    void setCommandText(const QString& text) { commandText_ = text; }
    const QString& commandText() const { return commandText_; }

    void clearParameters() { parameters_.clear(); }
    void addParameter(const QString& name, ParamType type, const QVariant& value);
    void addNullParameter(const QString& name, ParamType type);
    const ParameterList& parameters() const { return parameters_; }

    void open();
    void execute();

    // Cursor over the rows read by open(); walkable again from the first row.
    void first() { row_ = 0; }
    void next();
    bool eof() const { return !open_ || row_ >= rows_.size(); }
    int recordCount() const { return open_ ? static_cast<int>(rows_.size()) : 0; }
    int recNo() const { return row_; }

    int fieldCount() const { return static_cast<int>(columns_.size()); }
    const QStringList& fieldNames() const { return columns_; }
    bool hasField(const QString& name) const { return columnIndex(name) >= 0; }
    // Of the current row; the name is matched without regard to letter case.
    Field field(const QString& name) const;
    Field field(int index) const;
    // True when there is no current row or its first column is NULL: "nothing found".
    bool firstColumnIsNull() const;

private:
    int columnIndex(const QString& name) const;
    void run(bool readResult);

    Connection& connection_;
    Kind kind_;
    QString commandText_;
    ParameterList parameters_;
    bool open_ = false;
    QStringList columns_;
    QList<QVariantList> rows_;
    qsizetype row_ = 0;
};

} // namespace kestrel::db
