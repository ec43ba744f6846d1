#include "tools/KestrelctlOptions.h"

#include <QCommandLineParser>

namespace kestrel::tools {

namespace {

QString bare(const QString& name) {
    return name.mid(2);
}

} // namespace

bool KestrelctlOptions::parse(const QStringList& args, const QStringList& valueOptions,
                              const QStringList& flags, QString* error) {
    values_.clear();
    flags_.clear();
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString& name : valueOptions)
        parser.addOption(QCommandLineOption(bare(name), QString(), QStringLiteral("value")));
    for (const QString& name : flags)
        parser.addOption(QCommandLineOption(bare(name)));
    // The parser skips the program name.
    if (!parser.parse(QStringList{QStringLiteral("kestrelctl")} + args)) {
        *error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return false;
    }
    for (const QString& name : valueOptions) {
        const QStringList given = parser.values(bare(name));
        if (given.size() > 1) {
            *error = QStringLiteral("%1 given twice").arg(name);
            return false;
        }
        if (!given.isEmpty())
            values_.insert(name, given.first());
    }
    for (const QString& name : flags) {
        if (parser.isSet(bare(name)))
            flags_.append(name);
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
