#pragma once

#include "db/ConnectionParams.h"
#include "db/TDM.h"
#include "support/TdsDoubleProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace kestrel::bench {

// The engines a benchmark compares, as its argument: 0 SQLite, 1 SQL Server through tds-double
// (a SQLite file behind TDS and ODBC), 2 PostgreSQL when KESTREL_TEST_PG_HOST (and _PORT,
// _USER) name a server.
enum class BenchEngine { Sqlite = 0, SqlServer = 1, Postgres = 2 };

// The demo restaurant on one engine for one benchmark, dm connected to it as the agent is.
class BenchDatabase final {
public:
    // extra runs on the freshly loaded database before the agent's connection is made (on SQL
    // Server: straight on the SQLite file, before the double serves it); false aborts.
    explicit BenchDatabase(BenchEngine engine, const std::function<bool(db::TDM&)>& extra = {});
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    // False, with why, when the engine is not at hand (no PostgreSQL server) or set-up failed.
    bool ready() const { return ready_; }
    const QString& why() const { return why_; }
    const QString& folder() const { return folder_; }

    db::TDM dm;

private:
    QTemporaryDir dir_;
    QString folder_;
    test::TdsDoubleProcess server_;
    db::ConnectionParams spec_;
    bool created_ = false;
    bool ready_ = false;
    QString why_;
};

} // namespace kestrel::bench
