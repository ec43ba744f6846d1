#pragma once

#include "report/Control.h"

namespace kestrel::report {

enum class ShapeKind { HorizontalLine, VerticalLine, Rectangle };

// A line through the middle of its rectangle, or a rectangle. Lines use the pen only.
class Shape final : public Control {
public:
    Shape(QString name, Band* band) : Control(ControlKind::Shape, std::move(name), band) {}

    ShapeKind shape() const { return shape_; }
    void setShape(ShapeKind shape) { shape_ = shape; }

    QColor penColor() const { return penColor_; }
    void setPenColor(const QColor& color) { penColor_ = color; }
    // In 96-dpi pixels; 0 draws no outline.
    double penWidthPx() const { return penWidth_; }
    void setPenWidthPx(double px) { penWidth_ = px; }
    // An invalid colour means no fill.
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor& color) { brush_ = color; }

    bool isText() const override { return false; }
    std::unique_ptr<Control> clone() const override { return std::make_unique<Shape>(*this); }

private:
    ShapeKind shape_ = ShapeKind::Rectangle;
    QColor penColor_ = Qt::black;
    double penWidth_ = 1;
    QColor brush_;
};

} // namespace kestrel::report
