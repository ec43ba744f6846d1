#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

namespace kestrel::report::test {

struct ToolResult {
    bool started = false;
    int exitCode = -1;
    QString out;
};

// Runs an installed tool (pdftotext, pdfinfo, zbarimg) and returns what it printed.
ToolResult runTool(const QString& program, const QStringList& args);

// pdftotext gives presentation forms and bidi marks: NFKC, then the marks removed.
QString normalisedText(const QString& text);

// The PDF's text in reading layout, normalised.
QString pdfText(const QString& path);

// "Page size:" of pdfinfo, in millimetres; (-1, -1) when it cannot be read.
QSizeF pdfPageSizeMm(const QString& path);
QString pdfInfoField(const QString& path, const QString& field);

} // namespace kestrel::report::test
