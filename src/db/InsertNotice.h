#pragma once

#include "db/ConnectionParams.h"

#include <QSqlDatabase>
#include <QString>

namespace kestrel::db {

// The channel on which PostgreSQL tells listening agents that a request was queued.
QString InsertNoticeChannel();

// Makes sure that a request queued on PostgreSQL notifies InsertNoticeChannel: the trigger
// of the procedures script, added to a database made before it. True when it does (or the
// database has no queue yet, or the engine has no such notices). False, with the reason,
// when it cannot be added, for example for want of the right to; polling still finds every
// request then, only later.
bool EnsureInsertNotice(QSqlDatabase db, Engine engine, QString* error);

} // namespace kestrel::db
