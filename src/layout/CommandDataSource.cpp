/*
 * Passes the report's row walk on to the command. first() leaves a closed command alone and next()
 * does nothing at the end, while eof(), recordCount() and fieldText() forward without a check
 * here.
 */
#include "layout/CommandDataSource.h"

#include "db/Command.h"

namespace kestrel::print {

void CommandDataSource::first() {
    if (command_.isOpen())
        command_.first();
}

void CommandDataSource::next() {
    if (!command_.eof())
        command_.next();
}

bool CommandDataSource::eof() const {
    return command_.eof();
}

int CommandDataSource::recordCount() const {
    return command_.recordCount();
}

bool CommandDataSource::hasField(const QString& name) const {
    return command_.isOpen() && command_.hasField(name);
}

QString CommandDataSource::fieldText(const QString& name) const {
    return command_.field(name).asString();
}

} // namespace kestrel::print
