// The SQL Server double (tds-double) as the two clients we have meet it: FreeTDS's own tsql
// and the agent's ODBC connection.

#include "db/Command.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlServerStatement.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QProcess>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

#include <sql.h>
#include <sqlext.h>

namespace kestrel::test {
namespace {

using db::Command;
using db::ParamType;

// A semicolon separates attributes in an ODBC connection string, so a password containing one logs
// in only if odbcConnectionString() quotes it. The server options below set no password, so this
// must equal the one the double accepts by default.
const QString kPassword = QStringLiteral("Secret;1");

// Gives each test its own SQLite database and its own server process answering from that file, so
// rows and log lines from one test cannot show up in another. Tests reach the server either
// through tsql() or through openAgentConnection().
class TdsDoubleTest : public ::testing::Test {
protected:
    // The database has to exist before the server starts, because its file name is a start option.
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a running
    // server.
    void SetUp() override {
        database_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(database_->ok()) << database_->error().toStdString();
        QString error;
        TdsDoubleProcess::Options options;
        options.databaseFile = database_->spec().database;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
    }

    // tsql's answer to these batches, each ended by "go".
    QString tsql(const QString& password, const QStringList& batches) {
        // Runs one tsql process for all the batches, so they share a login and a session. The
        // result is the raw output, with tsql's own prompts and messages among the rows, which is
        // why callers search it for pieces instead of comparing it whole. Text goes in and is read
        // back as UTF-8.
        QProcess tsql;
        // Puts standard error into the same stream, so a caller finds messages and rows in one
        // string.
        tsql.setProcessChannelMode(QProcess::MergedChannels);
        // The program is looked up on the PATH. The options give host, port, user, password and
        // database; naming host and port directly means no server entry in a FreeTDS configuration
        // file is needed.
        tsql.start(QStringLiteral("tsql"),
                   {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(server_.port()), QStringLiteral("-U"),
                    QStringLiteral("publicuser"), QStringLiteral("-P"), password,
                    QStringLiteral("-D"), QStringLiteral("Kestrel")});
        // Reported as text because GoogleTest's fatal assertions work only in functions returning
        // void. The caller's search for its expected text then fails and prints this reason.
        if (!tsql.waitForStarted(5000))
            return QStringLiteral("tsql did not start: ") + tsql.errorString();
        QByteArray input;
        // tsql sends what it has collected when it reads a line holding just "go", so the line
        // break before it matters.
        for (const QString& batch : batches)
            input += batch.toUtf8() + "\ngo\n";
        tsql.write(input + "exit\n");
        // Signals end of input, so tsql does not go on waiting for more after the last batch.
        tsql.closeWriteChannel();
        // After 20 seconds the process is killed and the output so far is still returned, so a
        // hang shows up as missing text and not as a test run that never ends.
        if (!tsql.waitForFinished(20000))
            tsql.kill();
        return QString::fromUtf8(tsql.readAll());
    }

    // Returns the outcome instead of asserting it, so the same helper serves tests that expect a
    // refusal. The reason is left in connection.lastError().
    bool openAgentConnection(db::Connection& connection, const QString& password) {
        db::ConnectionParams spec;
        spec.engine = db::Engine::SqlServer;
        spec.odbcConnectionString = server_.odbcConnectionString(password);
        return connection.open(spec);
    }

    // Declared before the server, so it is destroyed after it: the server process goes away before
    // the database it reads.
    std::unique_ptr<TestDatabase> database_;
    TdsDoubleProcess server_;
};

// One tsql session with a single batch, and the texts its output has to contain.
struct TsqlCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits.
    const char* name;
    QString password;
    QString batch;
    // Each text may stand anywhere in the output; their order is not checked.
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TsqlCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TsqlCase& c, std::ostream* os) {
    *os << c.name;
}

// TdsDoubleTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TdsDoubleTsqlTest : public TdsDoubleTest, public ::testing::WithParamInterface<TsqlCase> {};

// The failure text carries both tsql's output and the server's log, to show on which side an
// expected text was lost.
TEST_P(TdsDoubleTsqlTest, AnswersTsql) {
    const TsqlCase& c = GetParam();
    const QString out = tsql(c.password, {c.batch});
    for (const QString& text : c.expected)
        EXPECT_TRUE(out.contains(text)) << "missing: " << text.toStdString() << "\n"
                                        << out.toStdString() << "\nlog:\n"
                                        << server_.log().toStdString();
}

// The error cases expect SQL Server's own message numbers: 18456 for a failed login, 201 for a
// missing argument, 2812 for an unknown procedure and 50000 for an error raised without a number
// of its own. In that last case the text is the SQLite constraint message, passed through.
// Procedures are called both with and without the ";1" group number, and both forms must find the
// same procedure.
INSTANTIATE_TEST_SUITE_P(
    Requests, TdsDoubleTsqlTest,
    ::testing::Values(
        TsqlCase{"LoginAndBatch",
                 kPassword,
                 QStringLiteral("SELECT [PTL_Name], [PTL_PrintCount] FROM [PrintLine] "
                                "WHERE [PTL_ID] = 2"),
                 {QStringLiteral("PTL_Name"), QStringLiteral("آشپزخانه سرد و بار"),
                  QStringLiteral("(1 row affected)")}},
        TsqlCase{
            "WrongPassword",
            QStringLiteral("wrong"),
            QStringLiteral("SELECT 1"),
            {QStringLiteral("Msg 18456"), QStringLiteral("Login failed for user 'publicuser'.")}},
        TsqlCase{"ProcedureWithArguments",
                 kPassword,
                 QStringLiteral("EXEC PTL_Select;1 @PTL_ID = 3"),
                 {QStringLiteral("CashBox"), QStringLiteral("صندوق")}},
        TsqlCase{"ResultWithNulls",
                 kPassword,
                 QStringLiteral("EXEC FCT_Details @FCT_ID = 6"),
                 {QStringLiteral("1006"), QStringLiteral("NULL")}},
        TsqlCase{"ErrorInsideProcedure",
                 kPassword,
                 QStringLiteral("EXEC RMA_Insert @RMA_FCT_ID = NULL, @RMA_ActionType = 3, "
                                "@RMA_Date = N'1403/09/25', @RMA_Time = N'12:00:00', "
                                "@RMA_Description = N'x', @RMA_UAC_ID = 3, @RMA_PDA_Title = NULL"),
                 {QStringLiteral("Msg 50000"), QStringLiteral("NOT NULL constraint failed")}},
        TsqlCase{"MissingArgument",
                 kPassword,
                 QStringLiteral("EXEC PTL_Select"),
                 {QStringLiteral("Msg 201"),
                  QStringLiteral("Procedure or function 'PTL_Select' expects parameter "
                                 "'@PTL_ID', which was not supplied.")}},
        TsqlCase{"UnknownProcedure",
                 kPassword,
                 QStringLiteral("EXEC RMA_Nothing"),
                 {QStringLiteral("Msg 2812"),
                  QStringLiteral("Could not find stored procedure 'RMA_Nothing'.")}}),
    [](const ::testing::TestParamInfo<TsqlCase>& info) { return std::string(info.param.name); });

TEST_F(TdsDoubleTest, TsqlGoesOnAfterAnErrorInsideAProcedure) {
    // The error's procedure answer must end where FreeTDS expects it to.
    const QString out = tsql(kPassword, {QStringLiteral("EXEC RMA_Nothing"),
                                         QStringLiteral("EXEC PTL_Select @PTL_ID = 4")});
    EXPECT_TRUE(out.contains(QStringLiteral("Hall"))) << out.toStdString();
}

// The first connection stays open while the second is refused, so the refusal concerns that login
// alone. The server's own wording must come through to lastError().
TEST_F(TdsDoubleTest, AgentConnectionLogsInAndRefusesAWrongPassword) {
    db::Connection good;
    ASSERT_TRUE(openAgentConnection(good, kPassword)) << good.lastError().toStdString();
    db::Connection bad;
    EXPECT_FALSE(openAgentConnection(bad, QStringLiteral("wrong")));
    EXPECT_TRUE(bad.lastError().contains(QStringLiteral("Login failed for user 'publicuser'")))
        << bad.lastError().toStdString();
}

// One parameter type sent through a Command, checked at both ends: the value that comes back in a
// column, and the declaration the server logged on arrival.
struct ParameterCase {
    const char* name;
    Command::Kind kind;
    QString command;
    QList<db::Parameter> parameters;
    QString column;
    // A null QVariant means the column must be NULL; other values are compared as text, so "2"
    // matches an integer 2.
    QVariant expected;
    // The logged form is position, SQL type and value. The name is @P1 whatever the command calls
    // its parameter, because ODBC markers have no names.
    QString logged;
};

void PrintTo(const ParameterCase& c, std::ostream* os) {
    *os << c.name;
}

// Combined in the same way as TdsDoubleTsqlTest, for the same reason.
class TdsDoubleParameterTest : public TdsDoubleTest,
                               public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(TdsDoubleParameterTest, ReachesTheProcedureWithItsType) {
    const ParameterCase& c = GetParam();
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    Command command(connection, c.kind);
    command.setCommandText(c.command);
    for (const db::Parameter& p : c.parameters)
        command.addParameter(p.name, p.type, p.value);
    // open() reports a server error by throwing, so the assertion turns it into a failure that
    // shows the log.
    ASSERT_NO_THROW(command.open()) << server_.log().toStdString();
    ASSERT_FALSE(command.eof());
    const db::Field field = command.field(c.column);
    if (c.expected.isNull())
        EXPECT_TRUE(field.isNull());
    else
        EXPECT_EQ(field.asString(), c.expected.toString());
    // The returned value alone would not prove the type: an ID sent as the text "2" could select
    // the same row. The log shows what was declared on the wire.
    EXPECT_TRUE(server_.log().contains(c.logged)) << server_.log().toStdString();
}

// The expected log lines follow from the values: "FactorPrintLineID" has 17 characters, hence
// nvarchar(17), and a Boolean arrives as a bit. The Query cases calculate with the parameter, so
// true + 1 gives 2 and 1.25 * 2 gives 2.5, both exact. The Null case still declares int, so a
// missing value keeps its type.
INSTANTIATE_TEST_SUITE_P(
    Types, TdsDoubleParameterTest,
    ::testing::Values(ParameterCase{"Integer",
                                    Command::Kind::StoredProc,
                                    QStringLiteral("PTL_Select;1"),
                                    {{QStringLiteral("@PTL_ID"), ParamType::Integer, 2}},
                                    QStringLiteral("PTL_PrinterName"),
                                    QStringLiteral("Kitchen-Cold"),
                                    QStringLiteral("@P1 int = 2")},
                      ParameterCase{"String",
                                    Command::Kind::StoredProc,
                                    QStringLiteral("SST_SelectByTitle;1"),
                                    {{QStringLiteral("@SST_Title"), ParamType::String,
                                      QStringLiteral("FactorPrintLineID")},
                                     {QStringLiteral("@SST_UserID"), ParamType::Integer, 3}},
                                    QStringLiteral("SST_Value"),
                                    QStringLiteral("3"),
                                    QStringLiteral("@P1 nvarchar(17) = 'FactorPrintLineID'")},
                      ParameterCase{"Boolean",
                                    Command::Kind::Query,
                                    QStringLiteral("SELECT @B + 1 AS v"),
                                    {{QStringLiteral("@B"), ParamType::Boolean, true}},
                                    QStringLiteral("v"),
                                    QStringLiteral("2"),
                                    QStringLiteral("@P1 bit = true")},
                      ParameterCase{"Float",
                                    Command::Kind::Query,
                                    QStringLiteral("SELECT @F * 2 AS v"),
                                    {{QStringLiteral("@F"), ParamType::Float, 1.25}},
                                    QStringLiteral("v"),
                                    QStringLiteral("2.5"),
                                    QStringLiteral("@P1 float = 1.25")},
                      ParameterCase{"Null",
                                    Command::Kind::Query,
                                    QStringLiteral("SELECT @N AS v"),
                                    {{QStringLiteral("@N"), ParamType::Integer, QVariant()}},
                                    QStringLiteral("v"),
                                    QVariant(),
                                    QStringLiteral("@P1 int = NULL")}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) {
        // Turns the case's name into the suffix of the test name, in place of a running number.
        return std::string(info.param.name);
    });

// Reads one row that mixes an integer, text, a NULL, a flag and an amount, to see that each column
// arrives in a form the Field accessors can use.
TEST_F(TdsDoubleTest, AgentConnectionReadsTheColumnTypesOfTheProcedures) {
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    Command command(connection, Command::Kind::StoredProc);
    command.setCommandText(QStringLiteral("FCT_Details;1"));
    command.addParameter(QStringLiteral("@FCT_ID"), ParamType::Integer, 6);
    ASSERT_NO_THROW(command.open()) << server_.log().toStdString();
    ASSERT_EQ(command.recordCount(), 1);
    // Checks the type of the stored QVariant itself; asInteger() could also succeed on a column
    // that had arrived as text.
    EXPECT_EQ(command.field(QStringLiteral("FCT_ID")).value().typeId(), QMetaType::Int);
    EXPECT_EQ(command.field(QStringLiteral("FCT_No")).asString(), QStringLiteral("1006"));
    EXPECT_TRUE(command.field(QStringLiteral("CST_Name")).isNull());
    EXPECT_TRUE(command.field(QStringLiteral("FCT_IsCashPayment")).asBoolean());
    EXPECT_DOUBLE_EQ(command.field(QStringLiteral("FCT_Sum")).asFloat(), 305200.0);
}

// Provokes an error inside the procedure and then uses the same connection again.
TEST_F(TdsDoubleTest, AgentConnectionReportsAnErrorInsideAProcedureAndGoesOn) {
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    Command insert(connection, Command::Kind::StoredProc);
    insert.setCommandText(QStringLiteral("RMA_Insert;1"));
    // The NULL is what makes the insert fail, because the column behind it is NOT NULL. The
    // parameter still carries its Integer type.
    insert.addNullParameter(QStringLiteral("@RMA_FCT_ID"), ParamType::Integer);
    insert.addParameter(QStringLiteral("@RMA_ActionType"), ParamType::Integer, 3);
    insert.addParameter(QStringLiteral("@RMA_Date"), ParamType::String, QStringLiteral("1403"));
    insert.addParameter(QStringLiteral("@RMA_Time"), ParamType::String, QStringLiteral("12"));
    insert.addParameter(QStringLiteral("@RMA_Description"), ParamType::String, QStringLiteral("x"));
    insert.addParameter(QStringLiteral("@RMA_UAC_ID"), ParamType::Integer, 3);
    insert.addNullParameter(QStringLiteral("@RMA_PDA_Title"), ParamType::String);
    // A plain try block instead of EXPECT_THROW, because the message of the exception is checked
    // as well. ADD_FAILURE covers the path on which nothing is thrown.
    try {
        insert.open();
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NOT NULL constraint failed")))
            << e.message().toStdString();
    }
    // A new command on the old connection: it succeeds only if the rest of the failed call's
    // answer was consumed and did not get mixed into this one.
    Command next(connection, Command::Kind::StoredProc);
    next.setCommandText(QStringLiteral("PTL_Select;1"));
    next.addParameter(QStringLiteral("@PTL_ID"), ParamType::Integer, 1);
    ASSERT_NO_THROW(next.open()) << server_.log().toStdString();
    EXPECT_EQ(next.field(QStringLiteral("PTL_PrinterName")).asString(),
              QStringLiteral("Kitchen-Hot"));
}

// Goes past Command and uses QSqlQuery directly, so that the requests the ODBC driver makes for
// prepared statements reach the server.
TEST_F(TdsDoubleTest, QtPreparedStatementsRunThroughPrepExecAndUnprepare) {
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    QStringList names;
    {
        // The inner block matters: the query's destructor frees the ODBC statement, and that
        // release is what leads to the sp_unprepare awaited below.
        QSqlQuery query(connection.database());
        // Has to come before prepare(). With a forward-only result Qt asks for a plain cursor,
        // where it would otherwise request a static, scrollable one.
        query.setForwardOnly(true);
        ASSERT_TRUE(query.prepare(QStringLiteral("EXEC PTL_Select;1 @PTL_ID = ?")));
        // Binds anew and runs the same prepared statement twice, with different IDs, so a stale
        // value or a stale result would show in the names.
        for (int id : {1, 4}) {
            query.bindValue(0, id);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString() << "\n"
                                      << server_.log().toStdString();
            ASSERT_TRUE(query.next());
            // Column 2, counted from zero, is the printer's name.
            names.append(query.value(2).toString());
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kitchen-Hot"), QStringLiteral("Hall")}));
    // The server is a separate process, so its log line can arrive after the client has moved on;
    // hence a wait of up to five seconds instead of an immediate look.
    EXPECT_TRUE(server_.waitForLog(QStringLiteral("rpc sp_unprepare"), 5000))
        << server_.log().toStdString();
    EXPECT_TRUE(server_.log().contains(QStringLiteral("rpc sp_prepexec")))
        << server_.log().toStdString();
}

// Uses the ODBC functions themselves to control exactly when the statement is prepared, run and
// closed. The first run should prepare and execute in one request, and the second should send just
// the handle and the new value.
TEST_F(TdsDoubleTest, AStatementPreparedOnceRunsAgainThroughExecute) {
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    // The QVariant is kept in a variable because the next line reads the handle through a pointer
    // into it. The connection still owns that handle, so it is not freed here.
    const QVariant handle = connection.database().driver()->handle();
    const SQLHANDLE dbc = *static_cast<const SQLHANDLE*>(handle.constData());
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    SQLCHAR sql[] = "EXEC PTL_Select;1 @PTL_ID = ?";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, sql, SQL_NTS)));
    // Bound by address: SQLExecute reads the variable when it runs, so assigning to it in the loop
    // is enough and no second bind is needed. It must stay alive until the last execution.
    SQLINTEGER id = 2;
    // For a fixed-size C type the length itself is ignored, but the indicator must not be
    // SQL_NULL_DATA, which would send NULL.
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                               0, 0, &id, 0, &length)));
    QStringList names;
    for (SQLINTEGER next : {2, 3}) {
        id = next;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << server_.log().toStdString();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
        char name[64] = {};
        SQLLEN got = 0;
        // ODBC counts columns from one, so column 3 is the one QSqlQuery reads as value(2). The
        // buffer size is passed so that a longer name is cut and still ends in a null character.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &got)));
        names.append(QString::fromUtf8(name));
        // A statement with an open cursor cannot be executed again. Closing the cursor discards
        // the remaining rows but keeps the statement prepared and its parameter bound.
        SQLCloseCursor(stmt);
    }
    // Freeing the statement gives up the prepared handle, which the wait for sp_unprepare below
    // depends on.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kitchen-Cold"), QStringLiteral("CashBox")}));
    EXPECT_TRUE(server_.waitForLog(QStringLiteral("rpc sp_unprepare"), 5000))
        << server_.log().toStdString();
    const QString log = server_.log();
    EXPECT_TRUE(log.contains(QStringLiteral("rpc sp_prepexec"))) << log.toStdString();
    // The unnamed argument is the handle the server gave out on the first run, here 1, followed by
    // the second ID, 3.
    EXPECT_TRUE(log.contains(QStringLiteral("rpc sp_execute (unnamed) int = 1, @P1 int = 3")))
        << log.toStdString();
}

// An ODBC call escape should reach the server as a remote call to the procedure by name. The log
// check tells this apart from a call wrapped in sp_prepexec, which would return the same row.
TEST_F(TdsDoubleTest, NamedProcedureCallsRunAsRpc) {
    db::Connection connection;
    ASSERT_TRUE(openAgentConnection(connection, kPassword)) << connection.lastError().toStdString();
    const db::SqlServerStatement::Result result = db::SqlServerStatement::run(
        connection.database(), QStringLiteral("{call PTL_Select(?)}"), {QVariant(3)}, true);
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(result.rows.at(0).at(2).toString(), QStringLiteral("CashBox"));
    EXPECT_TRUE(server_.log().contains(QStringLiteral("rpc PTL_Select")))
        << server_.log().toStdString();
}

} // namespace
} // namespace kestrel::test

namespace kestrel::test {
namespace {

// A waiter's message: Persian ye (U+06CC) and digit one (U+06F1), which code page 1256 lacks,
// among Arabic-script letters it has and ASCII.
const QString kMessage = QStringLiteral("میز ۱۲ - پیام: ی ک Table 5 OK");

// Runs each test once per server collation, named by the parameter. Unlike TdsDoubleTest it opens
// the agent's connection in SetUp(), so the tests start out logged in.
class TdsPersianTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        database_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(database_->ok()) << database_->error().toStdString();
        TdsDoubleProcess::Options options;
        options.databaseFile = database_->spec().database;
        // Selects the code page the server reports for varchar data; nvarchar data does not depend
        // on it.
        options.collation = QString::fromLatin1(GetParam());
        QString error;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
        db::ConnectionParams spec;
        spec.engine = db::Engine::SqlServer;
        spec.odbcConnectionString = server_.odbcConnectionString(kPassword);
        ASSERT_TRUE(connection_.open(spec)) << connection_.lastError().toStdString();
    }

    // The message as the double stored it for that request.
    QString storedMessage(int id) {
        // Reads the row back by its ID with a separate command, so the comparison uses what was
        // stored and not what was sent. A missing row gives a null string, which is unequal to the
        // message.
        Command read(connection_, Command::Kind::StoredProc);
        read.setCommandText(QStringLiteral("RMA_SelectByID;1"));
        read.addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
        read.open();
        return read.eof() ? QString() : read.field(QStringLiteral("RMA_Description")).asString();
    }

    // The order of these members matters for teardown, which runs backwards: the connection closes
    // while the server still runs, and the server ends before its database is removed.
    std::unique_ptr<TestDatabase> database_;
    TdsDoubleProcess server_;
    db::Connection connection_;
};

// Sends the message the way the agent does, with String parameters through Command, and expects
// the same characters back under both collations.
TEST_P(TdsPersianTest, AMessageReachesTheServerAsNvarcharIntact) {
    Command insert(connection_, Command::Kind::StoredProc);
    insert.setCommandText(QStringLiteral("RMA_Insert;1"));
    insert.addParameter(QStringLiteral("@RMA_FCT_ID"), db::ParamType::Integer, 0);
    insert.addParameter(QStringLiteral("@RMA_ActionType"), db::ParamType::Integer, 3);
    insert.addParameter(QStringLiteral("@RMA_Date"), db::ParamType::String,
                        QStringLiteral("1403/09/25"));
    insert.addParameter(QStringLiteral("@RMA_Time"), db::ParamType::String,
                        QStringLiteral("12:00:00"));
    insert.addParameter(QStringLiteral("@RMA_Description"), db::ParamType::String, kMessage);
    insert.addParameter(QStringLiteral("@RMA_UAC_ID"), db::ParamType::Integer, 3);
    insert.addParameter(QStringLiteral("@RMA_PDA_Title"), db::ParamType::String,
                        QStringLiteral("تبلت ۱"));
    ASSERT_NO_THROW(insert.open()) << server_.log().toStdString();
    // The procedure answers with the new row's ID in its first column.
    const int id = insert.field(0).asInteger();
    EXPECT_EQ(storedMessage(id), kMessage);
    // size() counts UTF-16 units, which is also how nvarchar lengths are counted, so the two
    // agree. The number is filled in first, so the message cannot disturb the remaining %2 marker.
    EXPECT_TRUE(server_.log().contains(
        QStringLiteral("nvarchar(%1) = '%2'").arg(kMessage.size()).arg(kMessage)))
        << server_.log().toStdString();
}

TEST_P(TdsPersianTest, AMessageBoundAsVarcharDoesNotArriveIntact) {
    // Qt's own binding for FreeTDS: varchar in the server's code page.
    QSqlQuery insert(connection_.database());
    // Set before prepare(), as in the prepared statement test above.
    insert.setForwardOnly(true);
    ASSERT_TRUE(insert.prepare(QStringLiteral(
        "EXEC RMA_Insert;1 @RMA_FCT_ID = ?, @RMA_ActionType = ?, @RMA_Date = ?, @RMA_Time = ?, "
        "@RMA_Description = ?, @RMA_UAC_ID = ?, @RMA_PDA_Title = ?")));
    // Values are bound by position, so the list must follow the order of the question marks; the
    // message is the fifth.
    for (const QVariant& v : {QVariant(0), QVariant(3), QVariant(QStringLiteral("1403/09/25")),
                              QVariant(QStringLiteral("12:00:00")), QVariant(kMessage), QVariant(3),
                              QVariant(QStringLiteral("x"))})
        insert.addBindValue(v);
    // Two outcomes are accepted, because the conversion may be refused or may lose characters.
    // Only a message that arrives unchanged fails the test.
    if (!insert.exec())
        return; // refused: the message never reaches the queue
    ASSERT_TRUE(insert.next());
    const int id = insert.value(0).toInt();
    // Ends the result set first: storedMessage() runs another statement on the same connection,
    // which cannot serve a second one while rows are pending.
    insert.finish();
    EXPECT_NE(storedMessage(id), kMessage);
}

// Under both code pages the nvarchar route has to keep the message and the varchar route has to
// lose something: the Arabic one lacks the Persian ye and digits, and Latin-1 has no Arabic-script
// letters at all.
INSTANTIATE_TEST_SUITE_P(Collations, TdsPersianTest, ::testing::Values("arabic", "latin1"));

} // namespace
} // namespace kestrel::test
