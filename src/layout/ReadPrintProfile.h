#pragma once

#include "layout/TMyReport.h"

#include <QString>

#include <cstdint>

namespace kestrel::db {
class TDM;
}

namespace kestrel {

// Fills Profile from "PTL_SearchID;1" for the print line; with several rows the last one
// stays. Never fails: a value that cannot be read keeps the caller's and the others are read
// all the same (a bad font size must not cost the print line its roll), a print line that
// does not exist leaves Profile as the caller made it. problem, when given, says what could not
// be read and why, or stays empty.
void ReadPrintProfile(db::TDM& dm, std::int32_t PrintLineID, TMyReport& Profile,
                      QString* problem = nullptr);

} // namespace kestrel
