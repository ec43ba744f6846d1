#pragma once

#include "print/TMyReport.h"

#include <cstdint>

namespace kestrel::db {
class TDM;
}

namespace kestrel {

// Fills Profile from "PTL_SearchID;1" for the print line; with several rows the last one
// stays. Never fails: any database error ends the reading and keeps what was read so far,
// and a print line that does not exist leaves Profile as the caller made it.
void ReadPrintProfile(db::TDM& dm, std::int32_t PrintLineID, TMyReport& Profile);

} // namespace kestrel
