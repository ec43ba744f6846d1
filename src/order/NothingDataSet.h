#pragma once

#include <QString>

#include <memory>

namespace kestrel::db {
class Command;
class TDM;
} // namespace kestrel::db

namespace kestrel {

// "SYS_Nothing;1" opened on a command of its own: the row-less data set of the reports that
// have no lines (the message ticket, the amount-only invoice). Null, with the reason in
// error, when it cannot be opened.
std::unique_ptr<db::Command> OpenNothingDataSet(db::TDM& dm, QString* error = nullptr);

} // namespace kestrel
