/*
 * Opens a short-lived named connection to the server's postgres database, executes the given SQL
 * there and removes the connection again, returning whether the statement ran.
 */
#include "ServerStatement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace kestrel::bench {

bool RunOnServer(const db::ConnectionParams& server, const QString& statement) {
    bool ok = false;
    {
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(server.host);
        admin.setPort(server.port);
        admin.setUserName(server.user);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery query(admin);
            ok = query.exec(statement);
            if (!ok)
                std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        }
        admin.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection name when it is removed, hence
    // the inner block.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return ok;
}

} // namespace kestrel::bench
