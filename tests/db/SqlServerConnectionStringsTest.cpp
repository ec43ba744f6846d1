/*
 * Checks how SQL Server connection strings are built, translated to ODBC and masked. A password
 * first becomes a quoted clause, the clause goes into one of three numbered variants, and
 * toOdbcConnectionString turns the OLE DB ones into FreeTDS strings. From there a named instance
 * can be exchanged for a port, and the result can be masked for display. Most tests chain these
 * functions, so a change in the quoting of one step shows up in the next.
 */
#include "db/SqlServerConnectionStrings.h"

#include <gtest/gtest.h>

using namespace kestrel::db;

namespace {

// The suffix is the instance part with its leading backslash, or empty for the default instance.
struct VariantCase {
    int variant;
    const char* suffix;
    const char* expected;
};

class ConnectionStringVariant : public ::testing::TestWithParam<VariantCase> {};

} // namespace

// The password clause is passed ready-made, so a failure here points at the variant's template and
// not at the quoting.
TEST_P(ConnectionStringVariant, IsBuiltByteForByte) {
    const VariantCase& c = GetParam();
    EXPECT_EQ(sqlServerConnectionString(c.variant, QString::fromUtf8(c.suffix),
                                        QStringLiteral("Password=Pa55word;"),
                                        QStringLiteral("(Local)")),
              QString::fromUtf8(c.expected));
}

// The odd spacing is part of the expected text: a space follows the provider in variant 1, and the
// version value starts with one space in variant 2 and two in variant 3. The suffix is joined
// directly to the server name, giving (Local)\SQLEXPRESS.
INSTANTIATE_TEST_SUITE_P(
    AllThree, ConnectionStringVariant,
    ::testing::Values(
        VariantCase{1, "",
                    "Provider=SQLNCLI10; Password=Pa55word;Persist Security Info=True;User "
                    "ID=publicuser;Initial Catalog=Kestrel;Data Source=(Local);Initial File "
                    "Name=\"\";Server SPN=\"\";Type System Version=SQL Server 2008"},
        VariantCase{1, "\\SQLEXPRESS",
                    "Provider=SQLNCLI10; Password=Pa55word;Persist Security Info=True;User "
                    "ID=publicuser;Initial Catalog=Kestrel;Data Source=(Local)\\SQLEXPRESS;Initial "
                    "File Name=\"\";Server SPN=\"\";Type System Version=SQL Server 2008"},
        VariantCase{2, "",
                    "Driver={SQL Server Native Client 10.0};Password=Pa55word;Server=(Local);"
                    "Database=Kestrel;Trusted_Connection=yes;Type System Version= SQL Server 2008"},
        VariantCase{2, "\\SQLEXPRESS",
                    "Driver={SQL Server Native Client 10.0};Password=Pa55word;Server=(Local)\\"
                    "SQLEXPRESS;Database=Kestrel;Trusted_Connection=yes;Type System Version= SQL "
                    "Server 2008"},
        VariantCase{3, "",
                    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=Pa55word;Data "
                    "Source=(Local);Persist Security Info=False;Initial Catalog=Kestrel;Type "
                    "System Version=  SQL Server 2008"},
        VariantCase{3, "\\SQLEXPRESS",
                    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=Pa55word;Data "
                    "Source=(Local)\\SQLEXPRESS;Persist Security Info=False;Initial "
                    "Catalog=Kestrel;Type System Version=  SQL Server 2008"}));

// 0 and 4 lie just outside the valid range 1 to 3. An empty result is the only sign of an unknown
// variant.
TEST(SqlServerConnectionStrings, UnknownVariantIsEmpty) {
    EXPECT_TRUE(sqlServerConnectionString(0, {}, {}, QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(sqlServerConnectionString(4, {}, {}, QStringLiteral("x")).isEmpty());
}

// A semicolon, a double quote, a leading space or an opening brace makes the value quoted, while
// an equals sign does not. Inside quotes each double quote is doubled, so a value that itself
// begins with one starts with three: the enclosing quote and the doubled pair.
TEST(SqlServerConnectionStrings, PasswordClauseQuotesOnlyWhatWouldBreakTheString) {
    const struct {
        const char* password;
        const char* clause;
    } cases[] = {
        {"Pa55word", "Password=Pa55word;"},
        {"", "Password=;"},
        {"a=b", "Password=a=b;"},
        {"semi;colon", "Password=\"semi;colon\";"},
        {"\"quoted\"", "Password=\"\"\"quoted\"\"\";"},
        {" padded", "Password=\" padded\";"},
        {"{braced}", "Password=\"{braced}\";"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sqlServerPasswordClause(QString::fromUtf8(c.password)),
                  QString::fromUtf8(c.clause))
            << c.password;
}

// In the quoted case the mask has to run to the closing quote; stopping at the first semicolon
// would leave the b readable. An empty password gets no asterisks, and an empty clause stays
// empty.
TEST(SqlServerConnectionStrings, MaskedClauseHidesTheValueOnly) {
    EXPECT_EQ(maskedPasswordClause(QStringLiteral("Password=Pa55word;")),
              QStringLiteral("Password=****;"));
    EXPECT_EQ(maskedPasswordClause(QStringLiteral("Password=\"a;b\";")),
              QStringLiteral("Password=****;"));
    EXPECT_EQ(maskedPasswordClause(QStringLiteral("Password=;")), QStringLiteral("Password=;"));
    EXPECT_EQ(maskedPasswordClause(QString()), QString());
}

// The local names "(Local)", "(local)" and "." all become the loopback address, and a port after a
// comma moves into its own Port key. Variant 1 carries over the user and password. Variant 3 uses
// integrated security, so its result has Trusted_Connection and drops the password, although the
// clause was in the source string.
TEST(SqlServerConnectionStrings, OleDbVariantsBecomeFreeTdsStrings) {
    const QString clause = QStringLiteral("Password=Pa55word;");
    const struct {
        int variant;
        const char* server;
        const char* suffix;
        const char* odbc;
    } cases[] = {
        {1, "(Local)", "",
         "Driver={FreeTDS};Server=127.0.0.1;Database=Kestrel;UID=publicuser;PWD=Pa55word;"
         "TDS_Version=7.3;ClientCharset=UTF-8"},
        {1, "(local)", "\\SQLEXPRESS",
         "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Database=Kestrel;UID=publicuser;"
         "PWD=Pa55word;TDS_Version=7.3;ClientCharset=UTF-8"},
        {1, "db.kitchen.lan,1444", "",
         "Driver={FreeTDS};Server=db.kitchen.lan;Port=1444;Database=Kestrel;UID=publicuser;"
         "PWD=Pa55word;TDS_Version=7.3;ClientCharset=UTF-8"},
        {1, ".", "\\SQL2008",
         "Driver={FreeTDS};Server=127.0.0.1\\SQL2008;Database=Kestrel;UID=publicuser;"
         "PWD=Pa55word;TDS_Version=7.3;ClientCharset=UTF-8"},
        {3, "SERVER01", "\\SQLEXPRESS",
         "Driver={FreeTDS};Server=SERVER01\\SQLEXPRESS;Database=Kestrel;Trusted_Connection=Yes;"
         "TDS_Version=7.3;ClientCharset=UTF-8"},
    };
    for (const auto& c : cases) {
        // The input is built by the real builder and not typed out, so the translation is tested
        // against exactly what it receives from there.
        const QString oleDb = sqlServerConnectionString(c.variant, QString::fromUtf8(c.suffix),
                                                        clause, QString::fromUtf8(c.server));
        EXPECT_EQ(toOdbcConnectionString(oleDb), QString::fromUtf8(c.odbc)) << c.server;
    }
}

// Variant 2 already names an ODBC driver, so even "(Local)" and the Password key stay as they are.
// A string that starts from a DSN is likewise left alone.
TEST(SqlServerConnectionStrings, OdbcVariantGoesThroughUnchanged) {
    const QString odbc =
        sqlServerConnectionString(2, QStringLiteral("\\SQLEXPRESS"),
                                  QStringLiteral("Password=Pa55word;"), QStringLiteral("(Local)"));
    EXPECT_EQ(toOdbcConnectionString(odbc), odbc);
    const QString dsn = QStringLiteral("DSN=kitchen;UID=sa;PWD=x");
    EXPECT_EQ(toOdbcConnectionString(dsn), dsn);
}

// The two formats escape differently, so the value must be unquoted and then quoted anew. The
// password a;b}"c has its double quote doubled in the OLE DB clause; in ODBC that quote is single
// again, braces enclose the value and the closing brace is doubled, giving {a;b}}"c}.
TEST(SqlServerConnectionStrings, QuotedPasswordSurvivesTheTranslation) {
    const QString oleDb = sqlServerConnectionString(
        1, {}, sqlServerPasswordClause(QStringLiteral("a;b}\"c")), QStringLiteral("(Local)"));
    EXPECT_EQ(toOdbcConnectionString(oleDb),
              QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Database=Kestrel;UID=publicuser;"
                             "PWD={a;b}}\"c};TDS_Version=7.3;ClientCharset=UTF-8"));
}

// Both halves of the password are looked for because it contains a semicolon: a mask that ended
// there would hide "top" and still show "secret". The user name must stay readable.
TEST(SqlServerConnectionStrings, MaskedConnectionStringHidesEveryPassword) {
    const QString odbc = toOdbcConnectionString(sqlServerConnectionString(
        1, {}, sqlServerPasswordClause(QStringLiteral("top;secret")), QStringLiteral("(Local)")));
    const QString masked = maskedConnectionString(odbc);
    EXPECT_FALSE(masked.contains(QStringLiteral("top"))) << masked.toStdString();
    EXPECT_FALSE(masked.contains(QStringLiteral("secret"))) << masked.toStdString();
    EXPECT_TRUE(masked.contains(QStringLiteral("PWD=****")));
    EXPECT_TRUE(masked.contains(QStringLiteral("UID=publicuser")));
}

// Only a FreeTDS string naming an instance without a port needs the browser asked first; the
// port found then replaces the instance, so FreeTDS does not ask again for 15 s.
TEST(SqlServerConnectionStrings, ANamedInstanceIsGivenItsPort) {
    // The semicolon in the password makes this a harder case: adding the port must not split the
    // braced value in two.
    const QString odbc = toOdbcConnectionString(sqlServerConnectionString(
        1, QStringLiteral("\\SQLEXPRESS"), sqlServerPasswordClause(QStringLiteral("p;w")),
        QStringLiteral("(Local)")));
    QString host;
    QString instance;
    // The assertion stops the test on failure because host and instance are filled in by this call
    // and used below.
    ASSERT_TRUE(odbcNamedInstance(odbc, &host, &instance)) << odbc.toStdString();
    EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(instance, QStringLiteral("SQLEXPRESS"));
    // The string is taken apart and written again, which is why the driver name loses its braces
    // while {p;w} keeps them. The port follows the server, and the instance name is gone.
    const QString withPort = odbcWithPort(odbc, host, 49172);
    EXPECT_EQ(withPort,
              QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=49172;Database=Kestrel;"
                             "UID=publicuser;PWD={p;w};TDS_Version=7.3;"
                             "ClientCharset=UTF-8"));
    // With a port present there is nothing left to look up, so a second pass does not start
    // another search.
    EXPECT_FALSE(odbcNamedInstance(withPort, &host, &instance));

    // The first string is FreeTDS without an instance; the second names an instance but belongs to
    // another driver. Both conditions are needed for a lookup.
    const QString others[] = {
        toOdbcConnectionString(sqlServerConnectionString(1, {}, {}, QStringLiteral("(Local)"))),
        sqlServerConnectionString(2, QStringLiteral("\\SQLEXPRESS"), {}, QStringLiteral("(Local)")),
    };
    for (const QString& other : others)
        EXPECT_FALSE(odbcNamedInstance(other, &host, &instance)) << other.toStdString();
}
