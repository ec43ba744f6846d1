/*
 * Sorts a subcommand's arguments into values and flags, then reads numbers out of the values. The
 * caller passes the option names it accepts to parse, which must succeed before has, value or
 * integer mean anything.
 */
#include "tools/KestrelctlOptions.h"

namespace kestrel::tools {

bool KestrelctlOptions::parse(const QStringList& args, const QStringList& valueOptions,
                              const QStringList& flags, QString* error) {
    // Results of an earlier parse are dropped, so one object can be used again.
    values_.clear();
    flags_.clear();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            *error = QStringLiteral("unexpected argument '%1'").arg(arg);
            return false;
        }
        // Only the first equals sign splits, so "--message=a=b" gives the value "a=b".
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        if (valueOptions.contains(name)) {
            QString value;
            if (equals >= 0) {
                value = arg.mid(equals + 1);
            } else if (i + 1 < args.size() && !valueOptions.contains(args[i + 1]) &&
                       !flags.contains(args[i + 1])) {
                // Advancing i consumes the value, so "-5" after "--order" is not examined as an
                // option itself.
                value = args[++i];
            } else {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            if (values_.contains(name)) {
                *error = QStringLiteral("%1 given twice").arg(name);
                return false;
            }
            values_.insert(name, value);
        } else if (flags.contains(name)) {
            if (equals >= 0) {
                *error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            // A repeated flag is accepted and kept once.
            if (!flags_.contains(name))
                flags_.append(name);
        } else {
            *error = QStringLiteral("unknown option '%1'").arg(name);
            return false;
        }
    }
    return true;
}

bool KestrelctlOptions::integer(const QString& name, qint64 min, qint64 max, qint64* result,
                                QString* error) const {
    // An absent option reads as empty text and fails, so callers test has first for optional ones.
    // Numbers too large for qint64 fail as well, and result is then left unchanged.
    const QString text = value(name).trimmed();
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < min || n > max) {
        *error = QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                     .arg(name)
                     .arg(min)
                     .arg(max)
                     .arg(value(name));
        return false;
    }
    *result = n;
    return true;
}

} // namespace kestrel::tools
