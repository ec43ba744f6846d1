#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrel::tools {

// The options of one kestrelctl subcommand: "--name value" (or "--name=value") and flags,
// named with their leading "--". A value may start with a dash ("--order -5"), but a value
// that is itself an option of the command is taken for a missing value.
class KestrelctlOptions final {
public:
    // False with a one-line English error in kestrelctl's own wording for an unknown option, a
    // missing value, a value after a flag, a repeated option or a stray argument.
    bool parse(const QStringList& args, const QStringList& valueOptions, const QStringList& flags,
               QString* error);
    bool has(const QString& name) const { return values_.contains(name) || flags_.contains(name); }
    QString value(const QString& name) const { return values_.value(name); }

    // A decimal integer in [min, max]; false with an English error naming the option.
    bool integer(const QString& name, qint64 min, qint64 max, qint64* result, QString* error) const;

private:
    QHash<QString, QString> values_;
    QStringList flags_;
};

} // namespace kestrel::tools
