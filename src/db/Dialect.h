#pragma once

#include "db/Parameter.h"

#include <QString>

namespace kestrel::db {

// Turns a command text as the callers write it (a procedure name such as "ALG_Insert;1", or a
// plain query) into the statement one engine runs. Every value stays a bound parameter.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual QString engineName() const = 0;
    // Raises DbError for a procedure the engine does not know.
    virtual PreparedStatement storedProcedure(const QString& commandText,
                                              const ParameterList& parameters) const = 0;
    virtual PreparedStatement query(const QString& commandText,
                                    const ParameterList& parameters) const = 0;
};

// "Name;1" -> "Name": the procedure-group number only means something to SQL Server.
QString procedureName(const QString& commandText);

// "@RMA_ID" -> "RMA_ID".
QString bareParameterName(const QString& name);

} // namespace kestrel::db
