/*
 * Turns a command text and its parameters into SQL through the connection's dialect, runs it and,
 * for open(), copies the whole result into memory. Field reads then use a row index over that
 * copy, with no live database cursor behind them. SQL Server goes through SqlServerStatement; the
 * other engines use the connection's kept prepared statements and put any preceding statements in
 * one transaction with the main one. Failures surface as DbError.
 */
#include "db/Command.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlServerStatement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kestrel::db {

Command::Command(Connection& connection, Kind kind) : connection_(connection), kind_(kind) {}

void Command::close() {
    open_ = false;
    columns_.clear();
    rows_.clear();
    row_ = 0;
}

// Appends without looking for an earlier parameter of the same name, so a command that is reused
// needs clearParameters() first.
void Command::addParameter(const QString& name, ParamType type, const QVariant& value) {
    parameters_.append(Parameter{name, type, value});
}

void Command::addNullParameter(const QString& name, ParamType type) {
    parameters_.append(Parameter{name, type, QVariant()});
}

void Command::open() {
    run(true);
}

void Command::execute() {
    run(false);
}

void Command::run(bool readResult) {
    // The old result goes before anything can fail, so a run that throws leaves the command closed
    // and eof() true.
    close();
    if (!connection_.isOpen())
        throw DbError(QStringLiteral("Connection is closed"));

    const Dialect& dialect = connection_.dialect();
    const PreparedStatement statement = kind_ == Kind::StoredProc
                                            ? dialect.storedProcedure(commandText_, parameters_)
                                            : dialect.query(commandText_, parameters_);

    if (connection_.spec().engine == Engine::SqlServer) {
        // Texts must reach SQL Server as nvarchar, which Qt's driver does not send for FreeTDS.
        SqlServerStatement::Result result = SqlServerStatement::run(
            connection_.database(), statement.sql, statement.values, readResult);
        if (!readResult)
            return;
        if (!result.hasResultSet)
            throw DbError(QStringLiteral("%1 returned no result set").arg(commandText_));
        columns_ = std::move(result.columns);
        rows_ = std::move(result.rows);
        open_ = true;
        row_ = 0;
        return;
    }

    // Several statements run as one transaction; anything short of the commit rolls it back.
    struct Transaction {
        QSqlDatabase db;
        bool open = false;
        ~Transaction() {
            if (open) {
                QSqlQuery rollback(db);
                rollback.exec(QStringLiteral("ROLLBACK"));
            }
        }
    } transaction{connection_.database()};
    // With no preceding statements no transaction is begun here, and commit() below does nothing.
    if (!statement.before.isEmpty()) {
        QSqlQuery begin(transaction.db);
        if (!begin.exec(statement.transactionStart))
            throw DbError(begin.lastError().text());
        transaction.open = true;
        for (const auto& [sql, values] : statement.before) {
            const std::shared_ptr<QSqlQuery> step = connection_.preparedQuery(sql);
            for (qsizetype i = 0; i < values.size(); ++i)
                step->bindValue(static_cast<int>(i), values.at(i));
            const bool ran = step->exec();
            // The text is taken before finish(), which can reset the statement's last error.
            const QString error = ran ? QString() : step->lastError().text();
            step->finish();
            if (!ran) {
                connection_.forgetPreparedQuery(sql);
                throw DbError(error);
            }
        }
    }
    auto commit = [&transaction] {
        if (!transaction.open)
            return;
        // The flag drops once COMMIT has succeeded; if it fails, the destructor still sends
        // ROLLBACK.
        QSqlQuery done(transaction.db);
        if (!done.exec(QStringLiteral("COMMIT")))
            throw DbError(done.lastError().text());
        transaction.open = false;
    };

    // Held here as well: a failure drops it from the connection's keeping.
    const std::shared_ptr<QSqlQuery> kept = connection_.preparedQuery(statement.sql);
    QSqlQuery& query = *kept;
    // The kept statement must give up its result (and, on SQLite, its read lock) on every path.
    struct Finish {
        QSqlQuery& query;
        // Declared after transaction and so destroyed before it: on a throw the statement lets go
        // of its result before ROLLBACK runs.
        ~Finish() { query.finish(); }
    } finish{query};
    for (qsizetype i = 0; i < statement.values.size(); ++i)
        query.bindValue(static_cast<int>(i), statement.values.at(i));
    if (!query.exec()) {
        const QString error = query.lastError().text();
        // A statement that failed is not reused; the next run of the same text prepares it anew.
        connection_.forgetPreparedQuery(statement.sql);
        throw DbError(error);
    }

    if (!readResult) {
        query.finish();
        commit();
        return;
    }
    // This throws before the commit, so a transaction begun above is rolled back with it.
    if (!query.isSelect())
        throw DbError(QStringLiteral("%1 returned no result set").arg(commandText_));

    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        columns_.append(record.fieldName(i));
    while (query.next()) {
        QVariantList values;
        values.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            values.append(query.value(i));
        rows_.append(std::move(values));
    }
    // next() returns false at the end of the rows and on a failure alike. The error tells them
    // apart, and a half-read result is dropped instead of passing for a complete one.
    if (query.lastError().isValid()) {
        const QString error = query.lastError().text();
        columns_.clear();
        rows_.clear();
        throw DbError(error);
    }
    // Finished before COMMIT, since on SQLite an active statement would keep its read lock beyond
    // it.
    query.finish();
    commit();
    open_ = true;
    row_ = 0;
}

void Command::next() {
    // Stops one past the last row: with two rows the index goes 0, 1, 2 and stays at 2, where
    // eof() is true.
    if (row_ < rows_.size())
        ++row_;
}

int Command::columnIndex(const QString& name) const {
    // When a result has two columns of the same name, the first one wins; the second can be read
    // by index.
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

Field Command::field(const QString& name) const {
    if (!open_)
        throw DbError(QStringLiteral("Dataset not open"));
    const int index = columnIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return field(index);
}

Field Command::field(int index) const {
    if (!open_)
        throw DbError(QStringLiteral("Dataset not open"));
    if (index < 0 || index >= columns_.size())
        throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    // Also the outcome for an open result without rows, so callers test eof() before reading a
    // field.
    if (row_ >= rows_.size())
        throw DbError(QStringLiteral("Either BOF or EOF is True"));
    return Field(columns_.at(index), rows_.at(row_).at(index));
}

bool Command::firstColumnIsNull() const {
    if (eof() || columns_.isEmpty())
        return true;
    const QVariant& v = rows_.at(row_).at(0);
    return v.isNull() || !v.isValid();
}

} // namespace kestrel::db
