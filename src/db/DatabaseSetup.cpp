/*
 * Builds SQLite and PostgreSQL databases from SQL scripts compiled into the program, and fills
 * them, or an empty SQL Server database, with demo rows. A script is read from the Qt resources,
 * cut into single statements by splitStatements and executed by runScript inside one transaction.
 * For SQL Server the portable demo script is first rewritten, statement by statement, as
 * Transact-SQL. The order of calls is file (SQLite), schema, then demo: loadDemo needs the tables
 * createSchema makes and refuses once the lookup table has rows.
 */
#include "db/DatabaseSetup.h"

#include "common/PrivateFiles.h"
#include "db/Connection.h"
#include "db/ProcedureCatalog.h"
#include "db/TDM.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// kestrel::db would be looked up under the wrong name and fail to link.
static void initKestrelSetupResources() {
    Q_INIT_RESOURCE(kestrel_sql);
}

namespace kestrel::db {

namespace {

// A null error means the caller does not want the text, so failing paths may call this without
// checking first.
void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

// A resource that cannot be opened gives an empty string, which createSchema reports as a missing
// script.
QString readResource(const QString& path) {
    // The initialiser of a local static runs once, even with several threads calling, so the
    // resources are registered before the first read and not again.
    static const bool initialised = [] {
        initKestrelSetupResources();
        return true;
    }();
    Q_UNUSED(initialised);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The dollar-quote tag starting at i ("$$" or "$name$"), or empty when there is none.
QString dollarTag(const QString& text, qsizetype i) {
    if (text.at(i) != u'$')
        return {};
    qsizetype j = i + 1;
    while (j < text.size() && (text.at(j).isLetterOrNumber() || text.at(j) == u'_'))
        ++j;
    // The closing "$" must follow the name directly: "$body$" gives the whole tag, while "$a b$"
    // stops at the space and gives none.
    if (j < text.size() && text.at(j) == u'$') {
        // "$1" is a positional parameter, not a tag.
        if (j > i + 1 && text.at(i + 1).isDigit())
            return {};
        return text.mid(i, j - i + 1);
    }
    return {};
}

} // namespace

// Makes one pass that copies code into current and flushes it at each ";" met outside quotes,
// comments and dollar bodies. "SELECT 1; -- x" followed by a line with "; SELECT ';'" yields two
// statements, since the piece holding only a comment has no code and is dropped.
QStringList DatabaseSetup::splitStatements(const QString& script) {
    QStringList statements;
    QString current;
    bool hasCode = false;
    auto flush = [&] {
        const QString s = current.trimmed();
        if (hasCode && !s.isEmpty())
            statements.append(s);
        current.clear();
        hasCode = false;
    };
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            // Stops on the newline, which the loop's own ++i then steps over. The newline is put
            // back so that the words before and after the comment stay apart.
            while (i < n && script.at(i) != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u'/' && i + 1 < n && script.at(i + 1) == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            current += u' ';
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // Finds the closing quote, taking a doubled one as part of the text. In 'a'';b' the
            // quotes at 2 and 3 are skipped as a pair, so the ";" at 4 stays inside and the quote
            // at 6 closes. Without a closing quote the rest of the script is taken.
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == c) {
                    if (j + 1 < n && script.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            current += script.mid(i, j - i + 1);
            hasCode = true;
            i = j;
            continue;
        }
        if (c == u'$') {
            const QString tag = dollarTag(script, i);
            if (!tag.isEmpty()) {
                // Only the same tag closes the body, so "$$" or a ";" inside "$body$ ... $body$"
                // is plain text. Function bodies therefore reach the server whole.
                const qsizetype end = script.indexOf(tag, i + tag.size());
                const qsizetype stop = end < 0 ? n : end + tag.size();
                current += script.mid(i, stop - i);
                hasCode = true;
                // One before the end, because the loop adds one.
                i = stop - 1;
                continue;
            }
        }
        if (c == u';') {
            flush();
            continue;
        }
        current += c;
        if (!c.isSpace())
            hasCode = true;
    }
    // The last statement needs no ";" after it.
    flush();
    return statements;
}

QString DatabaseSetup::schemaScript(Engine engine) {
    switch (engine) {
    case Engine::Sqlite:
        return readResource(QStringLiteral(":/sql/sqlite/schema.sql"));
    case Engine::Postgres:
        return readResource(QStringLiteral(":/sql/postgresql/schema.sql"));
    case Engine::SqlServer:
        return readResource(QStringLiteral(":/sql/sqlserver/schema.sql"));
    }
    return {};
}

// Empty for SQL Server. The SQLite script can be read here, but createSchema does not run it.
QString DatabaseSetup::proceduresScript(Engine engine) {
    switch (engine) {
    case Engine::Sqlite:
        return readResource(QStringLiteral(":/sql/sqlite/procedures.sql"));
    case Engine::Postgres:
        return readResource(QStringLiteral(":/sql/postgresql/procedures.sql"));
    case Engine::SqlServer:
        break;
    }
    return {};
}

QString DatabaseSetup::demoScript() {
    return readResource(QStringLiteral(":/sql/demo/demo.sql"));
}

// Works in a fixed order: check for a link, accept an existing file, make the folder, create the
// file with its private mode, and only then let SQLite open it. SQLite takes a file of zero length
// as a new, empty database.
bool DatabaseSetup::createSqliteFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    // A link another user planted under the database's name would have it written elsewhere.
    if (!FinalLinkTrusted(info.absoluteFilePath(), error))
        return false;
    // The comma expression sets the error and yields false, so a folder of that name is refused
    // while an existing file counts as success untouched.
    if (info.exists())
        return info.isFile() ? true
                             : (setError(error, path + QStringLiteral(" is not a file")), false);
    if (!MakePrivateFolder(info.absolutePath())) {
        setError(error, QStringLiteral("Cannot create the folder %1").arg(info.absolutePath()));
        return false;
    }
    {
        // Customers' names and phone numbers: for the owner alone, like agent.ini. SQLite
        // gives its -wal and -shm files the database file's mode and owner.
        QString why;
        // O_EXCL makes this fail if another process created the file after the check above,
        // instead of taking over its file. Giving the mode at creation leaves no moment in which
        // others could open it.
        const int fd =
            OpenInFolder(info.absoluteFilePath(), O_WRONLY | O_CREAT | O_EXCL, 0600, &why);
        if (fd < 0) {
            setError(error, QStringLiteral("Cannot create %1: %2").arg(path, why));
            return false;
        }
        // The process's umask may have taken bits from the mode given above; this sets it exactly,
        // on the open descriptor rather than by path.
        SetFileMode(fd, 0600);
        ::close(fd);
    }
    // addDatabase replaces a connection that has the same name, so each call takes a new one:
    // kestrel-create-0, kestrel-create-1 and so on.
    static QAtomicInt counter;
    const QString name = QStringLiteral("kestrel-create-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // db and query live in this inner block because removeDatabase below needs every handle to
        // the connection gone; otherwise Qt warns that it is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(info.absoluteFilePath());
        if (!db.open()) {
            setError(error, db.lastError().text());
        } else {
            QSqlQuery query(db);
            // Both settings are stored in the file itself, so later connections find them there.
            ok = query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
                 query.exec(QStringLiteral("PRAGMA user_version = 1"));
            if (!ok)
                setError(error, query.lastError().text());
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // A half-made file must not stay: the next call would see that it exists and report success.
    if (!ok)
        QFile::remove(info.absoluteFilePath());
    return ok;
}

// Stops at the first failing statement and rolls back, tables created by earlier statements
// included, since all three engines can undo CREATE TABLE. The caller must not have a transaction
// open already. An empty script succeeds and changes nothing.
bool DatabaseSetup::runScript(Connection& connection, const QString& script, QString* error) {
    if (!connection.isOpen()) {
        setError(error, QStringLiteral("Connection is closed"));
        return false;
    }
    // Kept statements may name what the script replaces.
    connection.clearPreparedQueries();
    QSqlDatabase db = connection.database();
    // Split here because a driver may accept just one statement per exec, as Qt's SQLite driver
    // does.
    const QStringList statements = splitStatements(script);
    if (!db.transaction()) {
        setError(error, db.lastError().text());
        return false;
    }
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            setError(
                error,
                QStringLiteral("%1\nin: %2").arg(query.lastError().text(), statement.left(200)));
            // Releases the failed statement first, as one still active can hinder the rollback.
            query.finish();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        setError(error, db.lastError().text());
        // A refused commit, for instance from a busy SQLite file, can leave the transaction open;
        // without this the connection would be stuck in it.
        db.rollback();
        return false;
    }
    return true;
}

// On PostgreSQL the tables and the procedures go in as two transactions, so an error in the second
// leaves the tables in place.
bool DatabaseSetup::createSchema(Connection& connection, QString* error) {
    const Engine engine = connection.spec().engine;
    if (engine == Engine::SqlServer) {
        setError(error, QStringLiteral("The SQL Server database belongs to the installation"));
        return false;
    }
    const QString schema = schemaScript(engine);
    if (schema.isEmpty()) {
        setError(error, QStringLiteral("The schema script is missing"));
        return false;
    }
    if (!runScript(connection, schema, error))
        return false;
    if (engine == Engine::Postgres)
        return runScript(connection, proceduresScript(engine), error);
    return true;
}

namespace {

// One statement of the portable demo script in Transact-SQL: outside quotes and comments,
// TRUE and FALSE become 1 and 0 and every text literal an nvarchar one.
QString toTransactSql(const QString& statement) {
    // For example, VALUES (1, 'tea', TRUE) becomes VALUES (1, N'tea', 1). Without the N, SQL
    // Server would convert the text to the database's code page and lose letters that page lacks.
    QString out;
    out.reserve(statement.size() + statement.size() / 8);
    const qsizetype n = statement.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = statement.at(i);
        if (c == u'-' && i + 1 < n && statement.at(i + 1) == u'-') {
            const qsizetype end = statement.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(statement).mid(i, stop - i);
            i = stop;
        } else if (c == u'\'') {
            // Same search as in splitStatements: 'it''s' is one literal and gets one N. The qMin
            // below keeps an unclosed literal within the text.
            qsizetype j = i + 1;
            while (j < n) {
                if (statement.at(j) == u'\'') {
                    if (j + 1 < n && statement.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += u'N';
            out += QStringView(statement).mid(i, qMin(n, j + 1) - i);
            i = j + 1;
        } else if (c.isLetter() || c == u'_') {
            // Takes the whole word before comparing, so TRUE inside a longer name such as IS_TRUE
            // is left alone.
            qsizetype j = i;
            while (j < n && (statement.at(j).isLetterOrNumber() || statement.at(j) == u'_'))
                ++j;
            const QStringView word = QStringView(statement).mid(i, j - i);
            if (word.compare(u"TRUE", Qt::CaseInsensitive) == 0)
                out += u'1';
            else if (word.compare(u"FALSE", Qt::CaseInsensitive) == 0)
                out += u'0';
            else
                out += word;
            i = j;
        } else if (c == u'"') {
            // Quoted identifiers are copied as they are, so a column named "True" keeps its name.
            // A doubled quote simply reads as two quoted parts in a row, with the same output.
            const qsizetype end = statement.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(statement).mid(i, stop - i);
            i = stop;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Reads the first column of the first row. *value is written on success only; a result without
// rows counts as failure.
bool firstNumber(Connection& connection, const QString& sql, qint64* value, QString* error) {
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(sql) || !query.next()) {
        setError(error, query.lastError().text());
        return false;
    }
    *value = query.value(0).toLongLong();
    query.finish();
    return true;
}

} // namespace

QString DatabaseSetup::sqlServerDemoScript() {
    // Captures the table name with its double quotes, ready for SET IDENTITY_INSERT. An INSERT
    // whose table name is unquoted does not match and gets no such pair.
    static const QRegularExpression insert(
        QStringLiteral("^\\s*(?:--[^\\n]*\\n\\s*)*INSERT\\s+INTO\\s+(\"\\w+\")"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& statement : splitStatements(demoScript())) {
        const QRegularExpressionMatch m = insert.match(statement);
        // SQL Server allows this setting for one table at a time per session, so it is switched
        // off right after each INSERT. It also refuses a table without an identity column, so each
        // table matched here needs one.
        if (m.hasMatch())
            out.append(QStringLiteral("SET IDENTITY_INSERT %1 ON").arg(m.captured(1)));
        out.append(toTransactSql(statement));
        if (m.hasMatch())
            out.append(QStringLiteral("SET IDENTITY_INSERT %1 OFF").arg(m.captured(1)));
    }
    // Joined with ";" because runScript splits the text again.
    return out.join(QStringLiteral(";\n")) + u';';
}

int DatabaseSetup::sqlServerTableCount(Connection& connection, QString* error) {
    qint64 tables = 0;
    if (!connection.isOpen()) {
        setError(error, QStringLiteral("Connection is closed"));
        return -1;
    }
    if (!firstNumber(connection,
                     QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE "
                                    "TABLE_TYPE = 'BASE TABLE'"),
                     &tables, error))
        return -1;
    return static_cast<int>(tables);
}

bool DatabaseSetup::sqlServerMissingProcedures(Connection& connection, QStringList* missing,
                                               QString* error) {
    // Cleared first, so an empty list means nothing is missing only when the result is true.
    missing->clear();
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    // A procedure comes back once per parameter, and once if it has none; the set below folds the
    // repeats.
    if (!query.exec(QStringLiteral("SELECT p.name AS procedure_name, pa.name AS parameter_name "
                                   "FROM sys.procedures p LEFT JOIN sys.parameters pa ON "
                                   "pa.object_id = p.object_id ORDER BY p.name"))) {
        setError(error, query.lastError().text());
        return false;
    }
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString().toLower());
    query.finish();
    // The claims and the ticket ledger are our engines' own; the agent keeps neither there.
    static const QStringList notOnSqlServer{
        QStringLiteral("RMA_SelectClaim"), QStringLiteral("RMA_Release"),
        QStringLiteral("RMA_Renew"),       QStringLiteral("RAT_Select"),
        QStringLiteral("RAT_Start"),       QStringLiteral("RAT_Confirm")};
    QStringList names = ProcedureCatalog::builtIn().names();
    names.sort(Qt::CaseInsensitive);
    for (const QString& name : std::as_const(names)) {
        // Procedure names are compared without regard to case, but the exceptions above must match
        // the catalogue's spelling exactly.
        if (!notOnSqlServer.contains(name) && !present.contains(name.toLower()))
            missing->append(name);
    }
    return true;
}

bool DatabaseSetup::loadSqlServerDemo(Connection& connection, QString* error,
                                      const QString& todaySolar) {
    const int tables = sqlServerTableCount(connection, error);
    if (tables < 0)
        return false;
    if (tables > 0) {
        setError(error, QStringLiteral("The database already holds %1 tables").arg(tables));
        return false;
    }
    // One script, hence one transaction: if a demo row fails, the new tables go too. The newline
    // keeps a comment at the end of the schema from swallowing the first demo statement.
    if (!runScript(connection, schemaScript(Engine::SqlServer) + u'\n' + sqlServerDemoScript(),
                   error))
        return false;
    // The length check guarantees both month digits' places: "1403/02/20" gives "1370/02/15". The
    // update runs after the script's commit, so an error here returns false with the demo already
    // loaded.
    if (todaySolar.size() >= 7 && todaySolar.at(4) == u'/') {
        QSqlQuery birthday(connection.database());
        birthday.prepare(
            QStringLiteral("UPDATE \"Customer\" SET \"CST_BirthDate\" = ? WHERE \"CST_ID\" = 2"));
        birthday.addBindValue(QStringLiteral("1370/%1/15").arg(todaySolar.mid(5, 2)));
        if (!birthday.exec()) {
            setError(error, birthday.lastError().text());
            return false;
        }
    }
    return true;
}

bool DatabaseSetup::createSchema(TDM& dm, QString* error) {
    return createSchema(dm.ADOConnection, error);
}

// Also false when the connection is closed or the query fails, for instance because the table does
// not exist, so false does not prove that the schema is there.
bool DatabaseSetup::hasData(Connection& connection) {
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    const bool found = query.exec(QStringLiteral("SELECT COUNT(*) FROM \"Lookup\"")) &&
                       query.next() && query.value(0).toLongLong() > 0;
    query.finish();
    return found;
}

// A closed connection passes the first check, since hasData answers false, and is then reported by
// runScript.
bool DatabaseSetup::loadDemo(Connection& connection, QString* error, const QString& todaySolar) {
    if (hasData(connection)) {
        setError(error, QStringLiteral("The database already holds data"));
        return false;
    }
    if (!runScript(connection, demoScript(), error))
        return false;
    QSqlDatabase db = connection.database();
    // Rows inserted with explicit ids do not advance PostgreSQL's identity sequences, so later
    // inserts could collide with them. The function must exist in the database; its name is quoted
    // because PostgreSQL folds unquoted names to lower case.
    if (connection.spec().engine == Engine::Postgres) {
        QSqlQuery sync(db);
        if (!sync.exec(QStringLiteral("SELECT \"SYS_SyncIdentities\"()"))) {
            setError(error, sync.lastError().text());
            return false;
        }
    }
    if (todaySolar.size() >= 7 && todaySolar.at(4) == u'/') {
        QSqlQuery birthday(db);
        birthday.prepare(
            QStringLiteral("UPDATE \"Customer\" SET \"CST_BirthDate\" = ? WHERE \"CST_ID\" = 2"));
        birthday.addBindValue(QStringLiteral("1370/%1/15").arg(todaySolar.mid(5, 2)));
        if (!birthday.exec()) {
            setError(error, birthday.lastError().text());
            return false;
        }
    }
    return true;
}

bool DatabaseSetup::loadDemo(TDM& dm, QString* error, const QString& todaySolar) {
    return loadDemo(dm.ADOConnection, error, todaySolar);
}

} // namespace kestrel::db
