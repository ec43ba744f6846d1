#include "db/InsertNoticeListener.h"

// The Windows build has no libpq, and the installations it is for run SQL Server or SQLite:
// a PostgreSQL agent there polls every step instead of hearing each request.

namespace kestrel::db {

struct InsertNoticeListener::Connection {};

InsertNoticeListener::InsertNoticeListener(QObject* parent) : QObject(parent) {}

InsertNoticeListener::~InsertNoticeListener() = default;

bool InsertNoticeListener::listen(const ConnectionParams& spec, QString* error) {
    (void)spec;
    *error = QStringLiteral("PostgreSQL notices are not heard on Windows; polling instead");
    return false;
}

void InsertNoticeListener::close() {}

void InsertNoticeListener::noteServerMessage(const char* message) {
    lastServerMessage_ = QString::fromUtf8(message);
}

void InsertNoticeListener::readInput() {}

} // namespace kestrel::db
