#pragma once

#include "db/Dialect.h"
#include "db/ProcedureCatalog.h"

namespace kestrel::db {

// Procedures are named statements of our catalogue; "@Name" placeholders are bound by name.
class SqliteDialect final : public Dialect {
public:
    explicit SqliteDialect(const ProcedureCatalog& catalog) : catalog_(catalog) {}
    QString engineName() const override { return QStringLiteral("sqlite"); }
    PreparedStatement storedProcedure(const QString& commandText,
                                      const ParameterList& parameters) const override;
    PreparedStatement query(const QString& commandText,
                            const ParameterList& parameters) const override;

private:
    const ProcedureCatalog& catalog_;
};

// Replaces every "@Name" outside quoted text by "?" and lists the values in that order.
// Raises DbError when the text names a parameter that was not given.
PreparedStatement bindNamedPlaceholders(const QString& sql, const ParameterList& parameters);

} // namespace kestrel::db
