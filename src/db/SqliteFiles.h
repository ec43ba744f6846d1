#pragma once

#include <QString>

class QSqlDatabase;

namespace kestrel::db {

// What the connection checks of its SQLite file before it trusts what SQLite has cached: the
// file at the name is still the one it opened, with its write-ahead log and index, and still
// an SQLite database.

// Device and inode of a path (on Windows the volume and file index); false when it cannot be
// looked at.
bool SqliteFileIdentity(const QString& path, quint64* device, quint64* inode, QString* why);

// SQLite's write-ahead log and its index for the database at path, as the names SQLite holds
// them open under: false, with why, when the file at such a name is gone or another one. A
// connection that went on with the ones it holds would not see what others write in the new
// ones, and its checkpoint would write its old pages over theirs.
bool SqliteSideFilesInPlace(const QString& database, QString* why);

// False, with why, when the file SQLite holds open (by its identity) is no longer an SQLite
// database; true when it is, is empty, or is not open here.
bool SqliteHeaderIntact(const QString& database, quint64 device, quint64 inode, QString* why);

// Closing must then leave the files at those names alone: no checkpoint of the old log into
// the database, no removal of the new ones.
void SqliteCloseWithoutCheckpoint(QSqlDatabase& db);

} // namespace kestrel::db
