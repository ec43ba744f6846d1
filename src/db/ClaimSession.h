#pragma once

#include "db/ConnectionParams.h"

#include <QSqlDatabase>
#include <QString>

namespace kestrel::db {

// Tells a freshly opened connection on our own engines who its agent is, so that "RMA_Select",
// which takes no parameters, can claim what it hands out: on SQLite a temporary table of the
// connection (after adding the claim columns to a queue table made before them), on PostgreSQL
// two settings of the session. A database made before the ticket ledger gains its table, and
// on PostgreSQL the procedures, first. SQL Server's procedures belong to the installation and
// are left alone. False, with the reason in error, when the database refused.
bool StartClaimSession(QSqlDatabase db, const ConnectionParams& spec, QString* error);

// "host pid N folder": the agent's claim holder. Only ever bound as a value.
QString ClaimHolderName(const QString& hostName, qint64 pid, const QString& dataFolder);

// What comes before and after the process id in the holder names of this host's agents on
// that data folder: "host pid " and " folder".
struct ClaimHolderFrame {
    QString start;
    QString end;
};
ClaimHolderFrame ClaimHolderAround(const QString& hostName, const QString& dataFolder);

// The claim holder a connection opened with spec works under.
QString ClaimHolderOf(const ConnectionParams& spec);

} // namespace kestrel::db
