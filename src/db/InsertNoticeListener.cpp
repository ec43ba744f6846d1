#include "db/InsertNoticeListener.h"

#include "db/InsertNotice.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

namespace kestrel::db {

namespace {

QAtomicInt listenerCounter;

} // namespace

InsertNoticeListener::InsertNoticeListener(QObject* parent)
    : QObject(parent),
      name_(QStringLiteral("kestrel-listen-%1").arg(listenerCounter.fetchAndAddRelaxed(1))) {}

InsertNoticeListener::~InsertNoticeListener() {
    close();
}

void InsertNoticeListener::close() {
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

bool InsertNoticeListener::listen(const ConnectionParams& spec, QString* error) {
    close();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setHostName(spec.host);
        db.setPort(spec.port);
        db.setDatabaseName(spec.database);
        db.setUserName(spec.user);
        db.setPassword(spec.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1")
                                 .arg(spec.connectTimeoutSecs > 0 ? spec.connectTimeoutSecs : 3));
        if (!db.open()) {
            if (error != nullptr)
                *error = db.lastError().text();
        } else if (!db.driver()->subscribeToNotification(InsertNoticeChannel())) {
            if (error != nullptr)
                *error = db.driver()->lastError().text();
        } else {
            connect(db.driver(), &QSqlDriver::notification, this, &InsertNoticeListener::noticed);
            ok = true;
        }
    }
    if (!ok)
        close();
    return ok;
}

} // namespace kestrel::db
