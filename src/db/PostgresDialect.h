#pragma once

#include "db/Dialect.h"

namespace kestrel::db {

// Procedures are PL/pgSQL functions named like the procedure, called with named arguments:
// SELECT * FROM "Name"("Param" => CAST(? AS type), ...).
class PostgresDialect final : public Dialect {
public:
    QString engineName() const override { return QStringLiteral("postgresql"); }
    PreparedStatement storedProcedure(const QString& commandText,
                                      const ParameterList& parameters) const override;
    PreparedStatement query(const QString& commandText,
                            const ParameterList& parameters) const override;
};

} // namespace kestrel::db
