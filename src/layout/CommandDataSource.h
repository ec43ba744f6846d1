#pragma once

#include "report/DataSource.h"

namespace kestrel::db {
class Command;
}

namespace kestrel::print {

// Lets a report walk an opened command object's rows. The command stays the caller's; a
// closed one is an empty source.
class CommandDataSource final : public report::DataSource {
public:
    explicit CommandDataSource(db::Command& command) : command_(command) {}

    db::Command& command() const { return command_; }

    void first() override;
    void next() override;
    bool eof() const override;
    int recordCount() const override;
    bool hasField(const QString& name) const override;
    // Raises db::DbError where the command does; the report engine fails the pass with it.
    QString fieldText(const QString& name) const override;

private:
    db::Command& command_;
};

} // namespace kestrel::print
