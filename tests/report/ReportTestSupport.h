#pragma once

#include <QByteArray>
#include <QImage>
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

// A 4-bit grey PNG read by a strict decoder of its own (libdeflate's inflate, every chunk's CRC,
// the five filters): a Grayscale8 image of levels n * 17 with the pHYs dots per metre, or a null
// image and the reason.
QImage strictGrey4Png(const QByteArray& file, QString* error);

// Pixels of `read` that are not the 16-level form (high nibble * 17) of the grey page's; -1 when
// the sizes differ.
int pixelsOffLevel(const QImage& page, const QImage& read);

} // namespace kestrel::report::test
