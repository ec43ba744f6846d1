#pragma once

#include "db/ConnectionParams.h"

#include <QObject>
#include <QString>

namespace kestrel::db {

// A PostgreSQL connection of its own that only listens on InsertNoticeChannel. The agent's
// connection reads a notice only once its last result is read to the end, which may be at
// its next query; this one is always idle, so a notice is heard as soon as it comes.
class InsertNoticeListener final : public QObject {
    Q_OBJECT

public:
    explicit InsertNoticeListener(QObject* parent = nullptr);
    ~InsertNoticeListener() override;

    // Opens the listening connection to the database of spec (again, when it was open);
    // false with the reason when it cannot.
    bool listen(const ConnectionParams& spec, QString* error);
    void close();

Q_SIGNALS:
    // A request was queued.
    void noticed();

private:
    QString name_;
};

} // namespace kestrel::db
