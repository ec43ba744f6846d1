/*
 * Checks, without a database, how each dialect turns a procedure name and a parameter list into
 * SQL text with ? placeholders and a list of values in the same order. SQL Server gets an EXEC,
 * PostgreSQL a SELECT from a function with named arguments, and the named placeholders of a plain
 * query are replaced one by one.
 */
#include "db/DbError.h"
#include "db/PostgresDialect.h"
#include "db/SqlServerDialect.h"
#include "db/SqliteDialect.h"

#include <gtest/gtest.h>

using namespace kestrel::db;

namespace {
ParameterList actionParams() {
    return {{QStringLiteral("@RMA_ID"), ParamType::Integer, 7},
            {QStringLiteral("@RMA_ActionDate"), ParamType::String, QStringLiteral("2024/03/20")},
            {QStringLiteral("@RMA_ActionTime"), ParamType::String, QStringLiteral("14:15:00")}};
}
} // namespace

TEST(SqlServerDialect, ExecutesTheProcedureWithNamedParametersBoundInOrder) {
    const PreparedStatement s =
        SqlServerDialect().storedProcedure(QStringLiteral("RMA_Active"), actionParams());
    EXPECT_EQ(s.sql, QStringLiteral(
                         "EXEC RMA_Active @RMA_ID = ?, @RMA_ActionDate = ?, @RMA_ActionTime = ?"));
    ASSERT_EQ(s.values.size(), 3);
    EXPECT_EQ(s.values[0].toInt(), 7);
    EXPECT_EQ(s.values[2].toString(), QStringLiteral("14:15:00"));
}

TEST(SqlServerDialect, KeepsTheGroupNumberAndSendsNullsTyped) {
    const PreparedStatement s = SqlServerDialect().storedProcedure(
        QStringLiteral("FCI_SelectFactorID;1"),
        {{QStringLiteral("@FCI_FCT_ID"), ParamType::Integer, 12},
         {QStringLiteral("@CMD_PTL_ID"), ParamType::Integer, QVariant()}});
    EXPECT_EQ(s.sql, QStringLiteral("EXEC FCI_SelectFactorID;1 @FCI_FCT_ID = ?, @CMD_PTL_ID = ?"));
    // QVariant() carries no type, so the dialect has to take it from ParamType: the null is sent
    // as an Int null.
    EXPECT_TRUE(s.values[1].isNull());
    EXPECT_EQ(s.values[1].metaType().id(), QMetaType::Int);
    EXPECT_EQ(SqlServerDialect().storedProcedure(QStringLiteral("RMA_Select"), {}).sql,
              QStringLiteral("EXEC RMA_Select"));
}

// Names cannot be bound as values and become part of the text, so one that carries a second
// statement must throw, while the suffix ;1 above passes.
TEST(SqlServerDialect, RefusesNamesThatWouldChangeTheStatement) {
    EXPECT_THROW(SqlServerDialect().storedProcedure(QStringLiteral("RMA_Select; DROP TABLE x"), {}),
                 DbError);
    EXPECT_THROW(
        SqlServerDialect().storedProcedure(QStringLiteral("RMA_Select"),
                                           {{QStringLiteral("@a=1;--"), ParamType::Integer, 1}}),
        DbError);
}

// PostgreSQL has no procedure groups: the ;1 is dropped, and each @ name loses its @ and becomes a
// quoted argument name.
TEST(PostgresDialect, CallsTheFunctionWithNamedTypedArguments) {
    const PreparedStatement s =
        PostgresDialect().storedProcedure(QStringLiteral("RMA_Active;1"), actionParams());
    EXPECT_EQ(s.sql,
              QStringLiteral("SELECT * FROM \"RMA_Active\"(\"RMA_ID\" => CAST(? AS integer), "
                             "\"RMA_ActionDate\" => CAST(? AS text), \"RMA_ActionTime\" => "
                             "CAST(? AS text))"));
    EXPECT_EQ(PostgresDialect()
                  .query(QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM [Lookup]"), {})
                  .sql,
              QStringLiteral("SELECT COUNT(*) AS LKP_Test FROM \"Lookup\""));
}

// Each use binds its own value: the three ? get 7, 14:15:00 and 7. Names match whatever their
// case, the unused @RMA_ActionDate binds nothing, and @ names in quotes or comments stay.
TEST(SqliteDialect, BindsPlaceholdersOutsideQuotesAndComments) {
    const PreparedStatement s = bindNamedPlaceholders(
        QStringLiteral("SELECT '@RMA_ID' -- @nothing\n, @RMA_ID, @rma_actiontime, @RMA_ID"),
        actionParams());
    EXPECT_EQ(s.sql, QStringLiteral("SELECT '@RMA_ID' -- @nothing\n, ?, ?, ?"));
    ASSERT_EQ(s.values.size(), 3);
    EXPECT_EQ(s.values[0].toInt(), 7);
    EXPECT_EQ(s.values[1].toString(), QStringLiteral("14:15:00"));
    EXPECT_THROW(bindNamedPlaceholders(QStringLiteral("SELECT @Missing"), {}), DbError);
}
