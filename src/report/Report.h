#pragma once

// The banded report engine.
//
//   Report report(clock);                        // clock feeds TIME, DATE
//   report.page().setPaper(Paper::Custom);       // roll; A4/A5 keep their size
//   report.page().setWidth(78); report.page().setMargins(left, top, right, bottom);
//   Band& head = report.addBand("HeaderBand1", BandType::Title);
//   Label& l = head.addLabel("QRPLabel22");      // also addMemo/addDataField/addShape/
//   l.setText(...); l.setFont({"B Titr", 12, FontStyleFlag::Bold, Qt::black});
//   Band& detail = report.addBand("DetailBand1", BandType::Detail);
//   DataField& f = detail.addDataField("QRPDBText1"); f.setDataSource(&rows);
//   f.setColumn("CMD_Name"); Band& child = report.addChildBand("ChildBand1", detail);
//   detail.setBeforePrint([](Band& b, bool& print) { double h = b.expandedHeightPx(); ... });
//   report.setBeforePrint(...);                   // each pass; may still set the page length
//   report.setDataSource(&rows);                  // DataSource: TableDataSource, CommandDataSource
//   report.prepare();                             // full pass, every event, nothing drawn
//   PdfTarget pdf("out.pdf"); report.print(pdf);  // PngTarget(path, dpi); a printer goes through
//   print::PrinterTarget
//
// Units are millimetres; "Px" names are 96-dpi screen pixels (3.78 per mm), the unit text is
// measured in (Band::expandedHeightPx, Memo::expandedHeightPx = lines x line height,
// Control::textWidthPx/textHeightPx, set/heightPx). Line heights are the face's Windows
// metrics, as the reports were designed with them.
// Bands print in BandType order: page header (every page), title (once), column header (every
// page), detail once per row of the data source with its children, summary with its children,
// page footer at the bottom of every page. A child band prints after its parent whenever the
// parent is enabled, even when the parent's handler suppressed it. A band is as tall as its
// height or its autostretch controls need. What does not fit the page length goes on to a
// new page of the same size. Custom (roll) paper is one page: page().length() as it stands
// when the print pass starts (after the report's BeforePrint), or longer when the content
// needs more, so a ticket is never split.
// Controls are cut at their band's bottom and side edges unless the band's clipControls is
// off (so a control of a band of height 0 prints only then), never at its top (a control may
// stand at a negative top), and text at its control's left and right edges.
// Failures (a data column the source lacks, an unknown expression, an exception from a
// handler, a target that cannot be opened or written) end the pass with false and
// lastError(); nothing throws out of prepare or print.
// Fonts: "B Titr"/"Titr" are the Titr face, "Tahoma"/"Arial" (and unknown faces) a
// Persian-capable sans face, "velor barcode 128" draws the Code 128 bars its text encodes;
// an empty name or size 0 takes defaultFont(). Text is shaped by Qt (joining, bidi).
// pages() is the laid-out model of the last pass (positions, sizes, texts, band colours).

#include "report/Band.h"
#include "report/DataField.h"
#include "report/Expression.h"
#include "report/Image.h"
#include "report/Label.h"
#include "report/LayoutModel.h"
#include "report/Memo.h"
#include "report/PageSetup.h"
#include "report/Shape.h"
#include "report/SysData.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kestrel {
class Clock;
}

namespace kestrel::report {

class DataSource;
class PrintTarget;
class TextCache;

class Report final {
public:
    // printReport set to false ends the pass before any band.
    using BeforePrint = std::function<void(Report& report, bool& printReport)>;
    using AfterPrint = std::function<void(Report& report)>;

    explicit Report(const Clock& clock);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    PageSetup& page() { return page_; }
    const PageSetup& page() const { return page_; }

    // Name of the print job and of the document.
    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    // What the document is, for the name of a file it is written to ("kitchen_order-12");
    // empty: the title.
    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    // What laid it out, for log lines that name it ("print line 3"); may be empty.
    const QString& source() const { return source_; }
    void setSource(const QString& source) { source_ = source; }
    // Printer resolution in dpi handed to the target; 0 leaves the printer's own.
    int printQuality() const { return printQuality_; }
    void setPrintQuality(int dpi) { printQuality_ = dpi; }
    // A receipt printer with a cash drawer on it opens the drawer after this document.
    bool opensCashDrawer() const { return opensCashDrawer_; }
    void setOpensCashDrawer(bool on) { opensCashDrawer_ = on; }
    // Face and size for controls whose font name is empty or size 0 (Arial, 9.75 pt = 13 px).
    const Font& defaultFont() const { return defaultFont_; }
    void setDefaultFont(const Font& font) { defaultFont_ = font; }
    // Format of TIME and the time system data.
    const QString& timeFormat() const { return timeFormat_; }
    void setTimeFormat(const QString& format) { timeFormat_ = format; }

    Band& addBand(const QString& name, BandType type);
    Band& addChildBand(const QString& name, Band& parent);
    const std::vector<std::unique_ptr<Band>>& bands() const { return bands_; }
    Band* band(const QString& name) const;
    Control* control(const QString& name) const;

    // The rows of the detail bands; null prints no detail band.
    DataSource* dataSource() const { return dataSource_; }
    void setDataSource(DataSource* source) { dataSource_ = source; }

    void setBeforePrint(BeforePrint handler) { beforePrint_ = std::move(handler); }
    void setAfterPrint(AfterPrint handler) { afterPrint_ = std::move(handler); }

    // A full pass: fires every event, lays out pages(), draws nothing.
    bool prepare();
    // Another full pass, drawn on the target.
    bool print(PrintTarget& target);
    const QString& lastError() const { return lastError_; }

    // The pages of the last pass.
    const std::vector<LaidOutPage>& pages() const { return pages_; }
    // Draws one laid-out page; the painter's unit is a device dot, dotsPerMm of them per mm.
    void paint(QPainter& painter, const LaidOutPage& page, double dotsPerMm) const;

    // While a pass runs: detail rows printed so far, the page being laid out, now.
    int detailNumber() const { return detailNumber_; }
    int pageNumber() const { return pageNumber_; }
    QDateTime now() const;

    // Shaped-text cache shared by measuring and drawing, and by the reports of one thread
    // (internal).
    TextCache& textCache() const { return *textCache_; }

private:
    class Pass;

    bool run(PrintTarget* target);

    const Clock& clock_;
    PageSetup page_;
    QString title_;
    QString fileName_;
    int printQuality_ = 0;
    QString source_;
    bool opensCashDrawer_ = false;
    Font defaultFont_{QStringLiteral("Arial"), 9.75, FontStyleFlag::Regular, Qt::black};
    QString timeFormat_ = QStringLiteral("hh:mm:ss");
    std::vector<std::unique_ptr<Band>> bands_;
    DataSource* dataSource_ = nullptr;
    BeforePrint beforePrint_;
    AfterPrint afterPrint_;
    QString lastError_;
    std::vector<LaidOutPage> pages_;
    int detailNumber_ = 0;
    int pageNumber_ = 0;
    std::shared_ptr<TextCache> textCache_;
};

} // namespace kestrel::report
