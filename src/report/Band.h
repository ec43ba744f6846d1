#pragma once

#include "report/Frame.h"
#include "report/Units.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestrel::report {

class Control;
class DataField;
class Expression;
class Image;
class Label;
class Memo;
class Report;
class Shape;
class SysData;

// In the order the engine prints them on a page; a child band follows its parent.
enum class BandType { PageHeader, Title, ColumnHeader, Detail, Child, Summary, PageFooter };

// A horizontal strip of the report, as wide as the printable width. It owns its controls,
// which are drawn in list order (later ones on top).
class Band final {
public:
    // printBand set to false suppresses this one printing of the band.
    using BeforePrint = std::function<void(Band& band, bool& printBand)>;
    using AfterPrint = std::function<void(Band& band, bool printed)>;

    Band(Report& report, QString name, BandType type);
    ~Band();
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    Report& report() const { return report_; }
    const QString& name() const { return name_; }

    BandType type() const { return type_; }
    void setType(BandType type) { type_ = type; }
    // A child band prints right after its parent, whenever the parent is enabled.
    Band* parentBand() const { return parent_; }
    void setParentBand(Band* parent);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    double height() const { return height_; }
    void setHeight(double mm) { height_ = mm; }
    double heightPx() const { return mmToPx(height_); }
    void setHeightPx(double px) { height_ = pxToMm(px); }
    // The report's printable width: page width less the left and right margins.
    double width() const;

    QColor color() const { return color_; }
    void setColor(const QColor& color) { color_ = color; }
    bool transparent() const { return transparent_; }
    void setTransparent(bool on) { transparent_ = on; }
    Frame& frame() { return frame_; }
    const Frame& frame() const { return frame_; }
    // Controls are cut at the band's bottom edge (on by default).
    bool clipControls() const { return clipControls_; }
    void setClipControls(bool on) { clipControls_ = on; }

    Label& addLabel(const QString& name);
    Memo& addMemo(const QString& name);
    DataField& addDataField(const QString& name);
    Shape& addShape(const QString& name);
    Image& addImage(const QString& name);
    SysData& addSysData(const QString& name);
    Expression& addExpression(const QString& name);

    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    Control* control(const QString& name) const;
    void bringToFront(Control& control);
    void sendToBack(Control& control);

    void setBeforePrint(BeforePrint handler) { beforePrint_ = std::move(handler); }
    void setAfterPrint(AfterPrint handler) { afterPrint_ = std::move(handler); }
    const BeforePrint& beforePrint() const { return beforePrint_; }
    const AfterPrint& afterPrint() const { return afterPrint_; }

    // Room kept under the enabled autostretch controls: a row whose filled cell reaches its
    // bottom keeps it apart from the same cell of the next row. 0 by default.
    double stretchGapMm() const { return stretchGap_; }
    void setStretchGapMm(double mm) { stretchGap_ = mm; }

    // The height the band takes when printed now (for a detail band: with the current row),
    // after its enabled autostretch controls have grown to their text; 96-dpi pixels.
    double expandedHeightPx() const;

private:
    template <class T> T& add(const QString& name);

    Report& report_;
    QString name_;
    BandType type_;
    Band* parent_ = nullptr;
    bool enabled_ = true;
    double height_ = 10;
    QColor color_ = Qt::white;
    bool transparent_ = false;
    Frame frame_;
    bool clipControls_ = true;
    double stretchGap_ = 0;
    std::vector<std::unique_ptr<Control>> controls_;
    BeforePrint beforePrint_;
    AfterPrint afterPrint_;
};

} // namespace kestrel::report
