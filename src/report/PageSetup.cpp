/*
 * Turns a paper choice and an orientation into a width and length in millimetres. Named paper is
 * looked up afresh on each read, so the stored width_ and length_ decide the result only for
 * custom paper, where a change of orientation swaps them.
 */
#include "report/PageSetup.h"

#include <utility>

namespace kestrel::report {

namespace {

QSizeF paperSize(Paper paper, Orientation orientation) {
    QSizeF size = paper == Paper::A5 ? QSizeF(148, 210) : QSizeF(210, 297);
    if (orientation == Orientation::Landscape)
        size.transpose();
    return size;
}

} // namespace

void PageSetup::setPaper(Paper paper) {
    paper_ = paper;
    // Custom keeps the stored numbers, so it starts from the last named paper's size unless a
    // setter changed it since: A5 landscape leaves 210 by 148.
    if (paper_ != Paper::Custom) {
        const QSizeF size = paperSize(paper_, orientation_);
        width_ = size.width();
        length_ = size.height();
    }
}

void PageSetup::setOrientation(Orientation orientation) {
    if (orientation_ == orientation)
        return;
    orientation_ = orientation;
    if (paper_ != Paper::Custom)
        setPaper(paper_);
    else
        std::swap(width_, length_);
}

double PageSetup::width() const {
    return paper_ == Paper::Custom ? width_ : paperSize(paper_, orientation_).width();
}

double PageSetup::length() const {
    return paper_ == Paper::Custom ? length_ : paperSize(paper_, orientation_).height();
}

void PageSetup::setMargins(double left, double top, double right, double bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

} // namespace kestrel::report
