#pragma once

#include "report/Font.h"
#include "report/Frame.h"
#include "report/Units.h"

#include <QColor>
#include <QString>

#include <memory>

namespace kestrel::report {

class Band;
class Report;

enum class ControlKind { Label, Memo, DataField, Shape, Image, SysData, Expression };

// Horizontal text alignment. It is taken literally: right-to-left reading never mirrors it.
enum class Alignment { Left, Right, Center };

// A printable element of a band. Position and size are millimetres inside the band (left edge
// and top). Text controls draw their text from the top of their rectangle and are clipped at
// their left and right edges.
class Control {
public:
    virtual ~Control() = default;
    Control(const Control&) = default;
    Control& operator=(const Control&) = delete;

    ControlKind kind() const { return kind_; }
    const QString& name() const { return name_; }
    Band* band() const { return band_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    double left() const { return left_; }
    double top() const { return top_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double right() const { return left_ + width_; }
    double bottom() const { return top_ + height_; }
    void setLeft(double mm) { left_ = mm; }
    void setTop(double mm) { top_ = mm; }
    void setWidth(double mm);
    void setHeight(double mm) { height_ = mm; }
    void setGeometry(double left, double top, double width, double height);
    double heightPx() const { return mmToPx(height_); }
    void setHeightPx(double px) { height_ = pxToMm(px); }
    double widthPx() const { return mmToPx(width_); }

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    void setFontName(const QString& name);
    void setFontSize(double points);
    void setFontStyle(FontStyle style);
    void setFontColor(const QColor& color) { font_.color = color; }

    // Filled behind the control unless transparent.
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color) { background_ = color; }
    bool transparent() const { return transparent_; }
    void setTransparent(bool on) { transparent_ = on; }

    Frame& frame() { return frame_; }
    const Frame& frame() const { return frame_; }

    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment a);
    // Placed on its band by its alignment at print time: left edge, right edge or centred.
    bool alignToBand() const { return alignToBand_; }
    void setAlignToBand(bool on) { alignToBand_ = on; }
    // Horizontal inset of the text inside the control, in pixels.
    double marginPx() const { return marginPx_; }
    void setMarginPx(double px) { marginPx_ = px; }

    // AutoSize: the width follows the text at once (the edge given by the alignment stays); a
    // label's height follows it as well.
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    // AutoStretch: when printed, the control grows downwards to fit its text wrapped at word
    // boundaries (whether or not word wrap is on), and its band grows with it.
    bool autoStretch() const { return autoStretch_; }
    void setAutoStretch(bool on) { autoStretch_ = on; }
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on) { wordWrap_ = on; }
    // Text is laid out at the control's width: word wrap or autostretch, and no autosize.
    bool wraps() const;
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool on) { rightToLeft_ = on; }

    // The text this control shows now (for a data field: of the current row). Throws
    // std::runtime_error when it cannot be had (a column the data lacks).
    virtual QString displayText() const { return {}; }
    virtual bool isText() const { return true; }

    // Measured in 96-dpi pixels with the control's font: the text on one line, and the text
    // laid out at the control's width (wrapped when word wrap is on).
    double textWidthPx() const;
    double textHeightPx() const;
    int textLineCount() const;
    // Height when printed: the control's height, or its stretched text when autostretch.
    double printHeightPx() const;

    virtual std::unique_ptr<Control> clone() const = 0;

protected:
    Control(ControlKind kind, QString name, Band* band);
    // Text or font changed: an autosized control takes its new width.
    void contentChanged();

private:
    friend class Band;

    ControlKind kind_;
    QString name_;
    Band* band_ = nullptr;
    bool enabled_ = true;
    double left_ = 0;
    double top_ = 0;
    double width_ = 20;
    double height_ = 5;
    Font font_;
    QColor background_ = Qt::white;
    bool transparent_ = true;
    Frame frame_;
    Alignment alignment_ = Alignment::Left;
    bool alignToBand_ = false;
    double marginPx_ = 0;
    bool autoSize_ = false;
    bool autoStretch_ = false;
    bool wordWrap_ = false;
    bool rightToLeft_ = false;
};

} // namespace kestrel::report
