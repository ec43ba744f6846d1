#pragma once

#include "report/Frame.h"

#include <QSizeF>

namespace kestrel::report {

enum class Paper { A4, A5, Custom };
enum class Orientation { Portrait, Landscape };

// Page settings in millimetres. A4 and A5 keep their size (turned by the orientation);
// custom paper (a roll) is as wide and as long as set.
class PageSetup final {
public:
    Paper paper() const { return paper_; }
    // Also sets width and length to the paper's (for custom paper they stay).
    void setPaper(Paper paper);
    Orientation orientation() const { return orientation_; }
    void setOrientation(Orientation orientation);

    double width() const;
    double length() const;
    // Ignored for A4 and A5.
    void setWidth(double mm) { width_ = mm; }
    void setLength(double mm) { length_ = mm; }
    QSizeF sizeMm() const { return {width(), length()}; }

    double leftMargin() const { return left_; }
    double rightMargin() const { return right_; }
    double topMargin() const { return top_; }
    double bottomMargin() const { return bottom_; }
    void setLeftMargin(double mm) { left_ = mm; }
    void setRightMargin(double mm) { right_ = mm; }
    void setTopMargin(double mm) { top_ = mm; }
    void setBottomMargin(double mm) { bottom_ = mm; }
    void setMargins(double left, double top, double right, double bottom);

    double printableWidth() const { return width() - left_ - right_; }

    // Drawn around the printable area of every page.
    Frame& frame() { return frame_; }
    const Frame& frame() const { return frame_; }

private:
    Paper paper_ = Paper::A4;
    Orientation orientation_ = Orientation::Portrait;
    double width_ = 210;
    double length_ = 297;
    double left_ = 10;
    double right_ = 10;
    double top_ = 10;
    double bottom_ = 10;
    Frame frame_;
};

} // namespace kestrel::report
