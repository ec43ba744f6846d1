/*
 * Executes one statement on the ODBC connection that Qt holds and returns the first result that
 * has columns. run takes the connection handle from the driver, allocates a statement handle of
 * its own, passes each value to bind, executes, and skips results without columns; column then
 * reads the cells of each fetched row. The bound values live in run's frame because ODBC keeps
 * only their addresses until execution. ODBC failures become DbError with the text that
 * diagnostics collects from the handle, and StatementHandle frees the statement on each way out.
 */
#include "db/SqlServerStatement.h"

#include "db/DbError.h"

#include <QDateTime>
#include <QSqlDriver>

#include <sql.h>
#include <sqlext.h>

#include <deque>
#include <vector>

namespace kestrel::db {

namespace {

// SQL_SUCCESS_WITH_INFO counts as success, since a warning or a partly delivered SQLGetData value
// is no failure. SQL_NO_DATA does not count, so callers that expect it test for it separately.
bool succeeded(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// The length is in UTF-16 units; a caller holding a byte count divides it first.
QString fromWide(const SQLWCHAR* text, qsizetype length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// Every diagnostic record of the handle, as Qt's driver joins them.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    QStringList messages;
    // Records are numbered from 1, and asking past the last one returns SQL_NO_DATA, which ends
    // the loop.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, handle, i, state, &native, message,
                                           SQL_MAX_MESSAGE_LENGTH - 1, &length);
        if (!succeeded(r))
            break;
        // The reported length is that of the full message even when it was cut to fit, so the cap
        // keeps the read inside the array.
        messages.append(fromWide(message, qMin<qsizetype>(length, SQL_MAX_MESSAGE_LENGTH - 1)));
    }
    return messages.isEmpty() ? QStringLiteral("Unknown ODBC error") : messages.join(u' ');
}

// Owns one statement handle. The destructor also runs during unwinding, so a DbError thrown
// halfway through run leaves no open cursor on the connection. A copy would free the same handle
// twice.
struct StatementHandle {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    ~StatementHandle() {
        if (handle != SQL_NULL_HANDLE) {
            SQLFreeStmt(handle, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
        }
    }
};

// A bound value; kept at a fixed address until the statement has run.
struct Bound {
    // Byte length of a text, or SQL_NULL_DATA for NULL; ODBC reads it at execution, together with
    // the data.
    SQLLEN indicator = 0;
    SQLINTEGER int32 = 0;
    SQLBIGINT int64 = 0;
    SQLCHAR bit = 0;
    SQLDOUBLE real = 0;
    std::u16string text;
};

// Binds one value to the parameter with this number, counted from 1. The QVariant's type picks the
// field of b that holds the data, and a null keeps that type, so a null int goes out as an INTEGER
// NULL. A variant without a type takes the text case.
void bind(SQLHANDLE stmt, SQLUSMALLINT number, const QVariant& value, Bound& b) {
    const bool null = value.isNull() || !value.isValid();
    b.indicator = null ? SQL_NULL_DATA : 0;
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN size = 1;
    SQLPOINTER data = nullptr;
    SQLLEN room = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        cType = SQL_C_SLONG;
        sqlType = SQL_INTEGER;
        b.int32 = null ? 0 : value.toInt();
        data = &b.int32;
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        cType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        b.int64 = null ? 0 : value.toLongLong();
        data = &b.int64;
        break;
    case QMetaType::Bool:
        cType = SQL_C_BIT;
        sqlType = SQL_BIT;
        b.bit = (!null && value.toBool()) ? 1 : 0;
        data = &b.bit;
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        cType = SQL_C_DOUBLE;
        sqlType = SQL_DOUBLE;
        size = 15;
        b.real = null ? 0 : value.toDouble();
        data = &b.real;
        break;
    default: {
        const QString text = null ? QString() : value.toString();
        b.text.assign(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        // The terminator counts in room but not in the indicator: "abc" gets size 3, room 8 and
        // indicator 6. An empty text gets size 1 and indicator 0, which keeps it distinct from
        // NULL.
        b.text.push_back(u'\0');
        size = SQLULEN(qMax<qsizetype>(1, text.size()));
        // Longer than an nvarchar(4000) takes: nvarchar(max).
        sqlType = size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        // Taken only after push_back, which may move the buffer.
        data = b.text.data();
        room = SQLLEN(b.text.size() * sizeof(char16_t));
        if (!null)
            b.indicator = SQLLEN(text.size() * sizeof(char16_t));
        break;
    }
    }
    const SQLRETURN r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, 0,
                                         data, room, &b.indicator);
    if (!succeeded(r))
        throw DbError(diagnostics(SQL_HANDLE_STMT, stmt));
}

// One column of the current row, in the QVariant type Qt's driver gives it.
QVariant column(SQLHANDLE stmt, SQLUSMALLINT number, SQLSMALLINT type) {
    SQLLEN indicator = 0;
    SQLRETURN r = SQL_SUCCESS;
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        // The driver widens the smaller types to 32 bits, so one buffer serves all four. NULL
        // becomes a null QVariant that still carries the column's type, here as in the other
        // cases.
        SQLINTEGER v = 0;
        r = SQLGetData(stmt, number, SQL_C_SLONG, &v, 0, &indicator);
        if (succeeded(r))
            return indicator == SQL_NULL_DATA ? QVariant(QMetaType(QMetaType::Int))
                                              : QVariant(int(v));
        break;
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        r = SQLGetData(stmt, number, SQL_C_SBIGINT, &v, 0, &indicator);
        if (succeeded(r))
            return indicator == SQL_NULL_DATA ? QVariant(QMetaType(QMetaType::LongLong))
                                              : QVariant(qlonglong(v));
        break;
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        SQLDOUBLE v = 0;
        r = SQLGetData(stmt, number, SQL_C_DOUBLE, &v, 0, &indicator);
        if (succeeded(r))
            return indicator == SQL_NULL_DATA ? QVariant(QMetaType(QMetaType::Double))
                                              : QVariant(double(v));
        break;
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME: {
        // The fraction is in nanoseconds, so dividing by 1000000 gives milliseconds: 123456789
        // becomes 123.
        SQL_TIMESTAMP_STRUCT v = {};
        r = SQLGetData(stmt, number, SQL_C_TYPE_TIMESTAMP, &v, 0, &indicator);
        if (succeeded(r))
            return indicator == SQL_NULL_DATA
                       ? QVariant(QMetaType(QMetaType::QDateTime))
                       : QVariant(QDateTime(
                             QDate(v.year, v.month, v.day),
                             QTime(v.hour, v.minute, v.second, int(v.fraction / 1000000))));
        break;
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        QByteArray out;
        char chunk[4096];
        // Each call delivers the next piece, and the indicator tells the bytes left before that
        // call, not the bytes written. A value of 10000 bytes comes as 4096, 4096 and 1808, with
        // indicators 10000, 5904 and 1808.
        while (true) {
            r = SQLGetData(stmt, number, SQL_C_BINARY, chunk, sizeof chunk, &indicator);
            if (r == SQL_NO_DATA)
                break;
            if (!succeeded(r))
                throw DbError(diagnostics(SQL_HANDLE_STMT, stmt));
            if (indicator == SQL_NULL_DATA)
                return QVariant(QMetaType(QMetaType::QByteArray));
            const qsizetype got = (indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof chunk))
                                      ? qsizetype(sizeof chunk)
                                      : qsizetype(indicator);
            out.append(chunk, got);
            if (r == SQL_SUCCESS)
                break;
        }
        return QVariant(out);
    }
    default: {
        // Every text, whatever its column's code page, comes back as UTF-16.
        QString out;
        SQLWCHAR chunk[2048];
        while (true) {
            r = SQLGetData(stmt, number, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
            if (r == SQL_NO_DATA)
                break;
            if (!succeeded(r))
                throw DbError(diagnostics(SQL_HANDLE_STMT, stmt));
            if (indicator == SQL_NULL_DATA)
                return QVariant(QMetaType(QMetaType::QString));
            // One unit of each chunk goes to the terminator, leaving 2047 for text. With 3000
            // letters the first indicator is 6000 bytes and 2047 units are taken; the second is
            // 1906 bytes, the remaining 953.
            const qsizetype room = qsizetype(sizeof chunk / sizeof(SQLWCHAR)) - 1;
            const qsizetype got =
                (indicator == SQL_NO_TOTAL || indicator / SQLLEN(sizeof(SQLWCHAR)) > room)
                    ? room
                    : qsizetype(indicator / SQLLEN(sizeof(SQLWCHAR)));
            out += fromWide(chunk, got);
            if (r == SQL_SUCCESS)
                break;
        }
        return QVariant(out);
    }
    }
    // Reached when SQLGetData failed for a fixed-size type; the binary and text cases return or
    // throw by themselves.
    throw DbError(diagnostics(SQL_HANDLE_STMT, stmt));
}

} // namespace

SqlServerStatement::Result SqlServerStatement::run(const QSqlDatabase& db, const QString& sql,
                                                   const QVariantList& values, bool readResult) {
    const QVariant driverHandle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    if (!driverHandle.isValid() || driverHandle.metaType() != QMetaType::fromType<SQLHANDLE>())
        throw DbError(QStringLiteral("The SQL Server connection is not an ODBC connection"));
    // The type check above makes this cast valid; another driver's handle, such as a sqlite3*,
    // must not reach ODBC. The connection stays Qt's and is not freed here.
    const SQLHANDLE connection = *static_cast<const SQLHANDLE*>(driverHandle.constData());
    if (connection == SQL_NULL_HANDLE)
        throw DbError(QStringLiteral("Connection is closed"));

    StatementHandle stmt;
    // On failure there is no statement handle to ask, so the message comes from the connection.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &stmt.handle)))
        throw DbError(diagnostics(SQL_HANDLE_DBC, connection));

    // A deque leaves its elements in place when it grows at the end, where a vector would move
    // them. SQLBindParameter has stored their addresses, and a short text may lie inside the Bound
    // itself.
    std::deque<Bound> bound;
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(stmt.handle, SQLUSMALLINT(i + 1), values.at(i), bound.emplace_back());

    // SQLExecDirectW takes a non-const pointer, hence the copy; its length argument counts
    // characters, not bytes.
    std::u16string text(reinterpret_cast<const char16_t*>(sql.utf16()), size_t(sql.size()));
    SQLRETURN r = SQLExecDirectW(stmt.handle, reinterpret_cast<SQLWCHAR*>(text.data()),
                                 SQLINTEGER(text.size()));
    // SQL_NO_DATA here means an UPDATE or DELETE that touched no row, which is no error; the loop
    // below moves on to the next result.
    if (!succeeded(r) && r != SQL_NO_DATA)
        throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));

    Result result;
    // Row counts of statements before the answer come as results without columns.
    SQLSMALLINT count = 0;
    // For a procedure that runs an UPDATE and then a SELECT, the first pass sees 0 columns and
    // advances, and the second stops at the SELECT. If the results run out first, the empty Result
    // goes back with hasResultSet false.
    while (true) {
        if (r != SQL_NO_DATA && !succeeded(SQLNumResultCols(stmt.handle, &count)))
            throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));
        if (r != SQL_NO_DATA && count > 0)
            break;
        r = SQLMoreResults(stmt.handle);
        if (r == SQL_NO_DATA)
            return result;
        if (!succeeded(r))
            throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));
    }
    result.hasResultSet = true;
    // The caller still learns that there was a result set; the unread cursor is closed by stmt's
    // destructor.
    if (!readResult)
        return result;

    std::vector<SQLSMALLINT> types;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!succeeded(SQLDescribeColW(stmt.handle, c, name, 255, &nameLength, &type, &size,
                                       &digits, &nullable)))
            throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));
        // As with messages, the reported length may exceed what fitted, so it is capped at 255.
        result.columns.append(fromWide(name, qMin<qsizetype>(nameLength, 255)));
        types.push_back(type);
    }
    while (true) {
        r = SQLFetch(stmt.handle);
        if (r == SQL_NO_DATA)
            break;
        if (!succeeded(r))
            throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));
        QVariantList row;
        row.reserve(count);
        // Cells are read from left to right, the order SQLGetData requires unless a driver offers
        // more. Column numbers start at 1, types at 0.
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c)
            row.append(column(stmt.handle, c, types.at(c - 1)));
        result.rows.append(std::move(row));
    }
    // An error raised after the rows (inside the procedure) still fails the call.
    while ((r = SQLMoreResults(stmt.handle)) != SQL_NO_DATA) {
        if (!succeeded(r))
            throw DbError(diagnostics(SQL_HANDLE_STMT, stmt.handle));
    }
    return result;
}

} // namespace kestrel::db
