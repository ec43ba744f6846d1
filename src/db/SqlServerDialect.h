#pragma once

#include "db/Dialect.h"

namespace kestrel::db {

// The installation's own stored procedures through ODBC: EXEC Name;1 @Param = ?, ...
class SqlServerDialect final : public Dialect {
public:
    QString engineName() const override { return QStringLiteral("sqlserver"); }
    PreparedStatement storedProcedure(const QString& commandText,
                                      const ParameterList& parameters) const override;
    PreparedStatement query(const QString& commandText,
                            const ParameterList& parameters) const override;
};

} // namespace kestrel::db
