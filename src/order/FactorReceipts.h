#pragma once

#include <QStringList>

#include <cstdint>

namespace kestrel::db {
class TDM;
}

namespace kestrel {

// The receipt groups of an order ("FCI_GetRecGroup;1") as two parallel lists of trimmed
// texts, identifiers and names, in the procedure's order. Nothing is added when the first
// column of the first row is NULL. False on any failure; the rows added before it stay.
bool GetRecGroups(db::TDM& dm, std::int32_t FactorID, QStringList& RecGroupIDs,
                  QStringList& RecGroupNames);

// Marks the order printed ("FCT_SetPrinted"). False on any failure.
bool SetFactorPrinted(db::TDM& dm, std::int32_t FactorID);

} // namespace kestrel
