#include "report/ReportTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>

namespace kestrel::report::test {

ToolResult runTool(const QString& program, const QStringList& args) {
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    process.waitForFinished(60000);
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

QString normalisedText(const QString& text) {
    QString out = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    out.remove(marks);
    return out;
}

QString pdfText(const QString& path) {
    return normalisedText(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .out);
}

QString pdfInfoField(const QString& path, const QString& field) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {path}).out;
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

QSizeF pdfPageSizeMm(const QString& path) {
    static const QRegularExpression size(QStringLiteral("([0-9.]+) x ([0-9.]+) pts"));
    const auto match = size.match(pdfInfoField(path, QStringLiteral("Page size")));
    if (!match.hasMatch())
        return {-1, -1};
    const double toMm = 25.4 / 72.0;
    return {match.captured(1).toDouble() * toMm, match.captured(2).toDouble() * toMm};
}

} // namespace kestrel::report::test
