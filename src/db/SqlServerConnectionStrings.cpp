/*
 * Builds, translates and masks SQL Server connection strings. Most of the work goes through
 * parsePairs, which takes a string apart into unquoted key and value pairs, and odbcValue, which
 * braces a value again when it is written back. An OLE DB string is turned into a FreeTDS one by
 * toOdbcConnectionString; odbcNamedInstance can then pick out its host and instance, and
 * odbcWithPort can replace the instance with a port.
 */
#include "db/SqlServerConnectionStrings.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace kestrel::db {

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Splits "key=value;..." as OLE DB and ODBC do: values may be quoted with " or ' (the quote
// doubled inside) or braced with {} (} doubled inside).
Pairs parsePairs(const QString& text) {
    Pairs pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // The semicolon comes before the next equals sign, so this piece has none: in "a;b=1" the
        // "a" is skipped and parsing goes on at "b".
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=" carries nothing.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i) == u' ')
            ++i;
        QString value;
        const QChar open = i < n ? text.at(i) : QChar();
        if (open == u'"' || open == u'\'' || open == u'{') {
            const QChar close = open == u'{' ? QChar(u'}') : open;
            ++i;
            while (i < n) {
                if (text.at(i) == close) {
                    // A doubled closing character stands for one of itself and does not end the
                    // value: "a""b" reads as a"b.
                    if (i + 1 < n && text.at(i + 1) == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            // Whatever stands between the closing quote and the next semicolon is ignored. A value
            // whose quote is never closed runs to the end of the text.
            const qsizetype end = text.indexOf(u';', i);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', i);
            value = text.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end + 1;
        }
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

// The first pair with the key wins, in any letter case. The found flag tells a key with an empty
// value from one that is absent, as both return empty text.
QString find(const Pairs& pairs, const QString& key, bool* found = nullptr) {
    for (const auto& p : pairs) {
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return p.second;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Braces go only around values that hold a semicolon or a brace, or that have blanks at their
// ends, which parsing would otherwise trim. For example, a}b;c becomes {a}}b;c}.
QString odbcValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
        value.trimmed() == value)
        return value;
    QString braced = value;
    braced.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + braced + u'}';
}

// FreeTDS does not know the Windows spellings of "this machine".
QString freeTdsServer(const QString& dataSource, QString* port) {
    // The result is the server without prefix and port: "tcp:db1,1433" gives "db1" and sets port
    // to "1433". Without a comma, port is left untouched.
    QString server = dataSource.trimmed();
    if (server.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive))
        server = server.mid(4);
    const qsizetype comma = server.lastIndexOf(u',');
    if (comma >= 0) {
        *port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    const qsizetype slash = server.indexOf(u'\\');
    const QString host = slash < 0 ? server : server.left(slash);
    const QString instance = slash < 0 ? QString() : server.mid(slash);
    if (host.isEmpty() || host == QStringLiteral(".") ||
        host.compare(QStringLiteral("(local)"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1") + instance;
    return server;
}

// SSPI is the usual OLE DB value for Integrated Security and counts as yes beside true and yes.
bool isYes(const QString& value) {
    return value.compare(QStringLiteral("SSPI"), Qt::CaseInsensitive) == 0 ||
           value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ||
           value.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString sqlServerPasswordClause(const QString& password) {
    const bool quote = password.contains(u';') || password.startsWith(u'"') ||
                       password.startsWith(u'{') || password.startsWith(u'\'') ||
                       password.trimmed() != password;
    if (!quote)
        return QStringLiteral("Password=") + password + u';';
    // The password a;b"c gives Password="a;b""c"; which parsePairs reads back as a;b"c.
    QString quoted = password;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QStringLiteral("Password=\"") + quoted + QStringLiteral("\";");
}

QString maskedPasswordClause(const QString& passwordClause) {
    if (passwordClause.isEmpty() || passwordClause == QStringLiteral("Password=;"))
        return passwordClause;
    // The number of asterisks is fixed, so the password's length does not show.
    return QStringLiteral("Password=****;");
}

// The password clause is spliced in as it stands, so it must be empty or end with its own
// semicolon. The instance suffix follows the server name directly and needs its own backslash. An
// unknown variant gives an empty string.
QString sqlServerConnectionString(int variant, const QString& instanceSuffix,
                                  const QString& passwordClause, const QString& serverName) {
    const QString db = sqlServerDatabaseName();
    switch (variant) {
    case 1:
        return QStringLiteral("Provider=SQLNCLI10; ") + passwordClause +
               QStringLiteral("Persist ") +
               QStringLiteral("Security Info=True;User ID=publicuser;") +
               QStringLiteral("Initial Catalog=") + db + QStringLiteral(";Data Source=") +
               serverName + instanceSuffix +
               QStringLiteral(";Initial File Name=\"\";Server SPN=\"\";Type System Version=SQL "
                              "Server 2008");
    case 2:
        return QStringLiteral("Driver={SQL Server Native Client 10.0};") + passwordClause +
               QStringLiteral("Server=") + serverName + instanceSuffix +
               QStringLiteral(";Database=") + db +
               QStringLiteral(";Trusted_Connection=yes;Type System Version= SQL Server 2008");
    case 3:
        return QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;") + passwordClause +
               QStringLiteral("Data Source=") + serverName + instanceSuffix +
               QStringLiteral(";Persist Security Info=False;Initial Catalog=") + db +
               QStringLiteral(";Type System Version=  SQL Server 2008");
    default:
        return {};
    }
}

QString toOdbcConnectionString(const QString& connectionString) {
    const Pairs pairs = parsePairs(connectionString);
    bool oleDb = false;
    // Only the presence of Provider matters; variant 2 has none and so passes through unchanged.
    find(pairs, QStringLiteral("Provider"), &oleDb);
    if (!oleDb)
        return connectionString;

    QString port;
    const QString server = freeTdsServer(find(pairs, QStringLiteral("Data Source")), &port);
    const bool integrated = isYes(find(pairs, QStringLiteral("Integrated Security")));
    bool hasUser = false;
    const QString user = find(pairs, QStringLiteral("User ID"), &hasUser);
    bool hasPassword = false;
    const QString password = find(pairs, QStringLiteral("Password"), &hasPassword);

    // SQL Server 2008 speaks TDS 7.3; the Persian texts travel as UTF-8 on our side.
    QString odbc = QStringLiteral("Driver={FreeTDS};Server=") + odbcValue(server) + u';';
    if (!port.isEmpty())
        odbc += QStringLiteral("Port=") + odbcValue(port) + u';';
    odbc += QStringLiteral("Database=") +
            odbcValue(find(pairs, QStringLiteral("Initial Catalog"))) + u';';
    // The Windows login takes precedence: a user or password also present in the string is left
    // out.
    if (integrated) {
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        // Keys are written when they were present, even with an empty value, so an empty password
        // still yields "PWD=;".
        if (hasUser)
            odbc += QStringLiteral("UID=") + odbcValue(user) + u';';
        if (hasPassword)
            odbc += QStringLiteral("PWD=") + odbcValue(password) + u';';
    }
    odbc += QStringLiteral("TDS_Version=7.3;ClientCharset=UTF-8");
    return odbc;
}

// Without a comma the port text stays empty and toInt fails, which gives false; "db1,0" fails on
// the range.
bool sqlServerNamesPort(const QString& dataSource) {
    QString port;
    freeTdsServer(dataSource, &port);
    bool ok = false;
    const int number = port.toInt(&ok);
    return ok && number > 0 && number <= 65535;
}

bool odbcNamedInstance(const QString& odbc, QString* host, QString* instance) {
    const Pairs pairs = parsePairs(odbc);
    if (find(pairs, QStringLiteral("Driver"))
            .compare(QStringLiteral("FreeTDS"), Qt::CaseInsensitive) != 0)
        return false;
    bool hasPort = false;
    find(pairs, QStringLiteral("Port"), &hasPort);
    const QString server = find(pairs, QStringLiteral("Server"));
    const qsizetype slash = server.indexOf(u'\\');
    // A position of 0 means an empty host and -1 means no backslash; both are refused. A comma
    // means that the server text carries a port itself.
    if (hasPort || slash <= 0 || server.contains(u','))
        return false;
    *host = server.left(slash).trimmed();
    *instance = server.mid(slash + 1).trimmed();
    // Both outputs may already have been written when this returns false, so callers should use
    // them only on true.
    return !host->isEmpty() && !instance->isEmpty();
}

// Rebuilds the string pair by pair in the same order. With host db1 and port 1433,
// "Driver={FreeTDS};Server=db1\SQL1" becomes "Driver=FreeTDS;Server=db1;Port=1433". A Port pair
// already present would be kept as well, so the input should have none, as odbcNamedInstance
// checks.
QString odbcWithPort(const QString& odbc, const QString& host, int port) {
    QStringList parts;
    for (const auto& [key, value] : parsePairs(odbc)) {
        if (key.compare(QStringLiteral("Server"), Qt::CaseInsensitive) == 0)
            parts.append(key + u'=' + odbcValue(host) + QStringLiteral(";Port=") +
                         QString::number(port));
        else
            parts.append(key + u'=' + odbcValue(value));
    }
    return parts.join(u';');
}

QString maskedConnectionString(const QString& connectionString) {
    QStringList parts;
    // Masking works on parsed pairs, so a quoted password that contains a semicolon is replaced
    // whole instead of being cut at it.
    for (const auto& [key, value] : parsePairs(connectionString)) {
        const bool secret = key.compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0 ||
                            key.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0;
        // An empty password stays visibly empty, which lets the log show that none was given.
        parts.append(key + u'=' +
                     (secret && !value.isEmpty() ? QStringLiteral("****") : odbcValue(value)));
    }
    return parts.join(u';');
}

} // namespace kestrel::db
