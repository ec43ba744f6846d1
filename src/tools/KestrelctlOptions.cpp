#include "tools/KestrelctlOptions.h"

namespace kestrel::tools {

bool KestrelctlOptions::parse(const QStringList& args, const QStringList& valueOptions,
                              const QStringList& flags, QString* error) {
    values_.clear();
    flags_.clear();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!arg.startsWith(QStringLiteral("--"))) {
            *error = QStringLiteral("unexpected argument '%1'").arg(arg);
            return false;
        }
        QString name = arg;
        QString value;
        bool inlineValue = false;
        const qsizetype eq = arg.indexOf(u'=');
        if (eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            inlineValue = true;
        }
        if (has(name)) {
            *error = QStringLiteral("%1 given twice").arg(name);
            return false;
        }
        if (flags.contains(name)) {
            if (inlineValue) {
                *error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            flags_.append(name);
            continue;
        }
        if (!valueOptions.contains(name)) {
            *error = QStringLiteral("unknown option '%1'").arg(name);
            return false;
        }
        if (!inlineValue) {
            // A value may itself start with "-" (a negative number), but not with "--".
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QStringLiteral("--"))) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = args.at(++i);
        }
        values_.insert(name, value);
    }
    return true;
}

bool KestrelctlOptions::integer(const QString& name, qint64 min, qint64 max, qint64* result,
                                QString* error) const {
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
