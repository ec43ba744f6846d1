/*
 * Builds and orders the controls of one report band and works out how tall the band prints. The
 * typed add functions all go through one template that constructs a control bound to this band and
 * appends it, so call order is drawing order until bringToFront or sendToBack moves an entry.
 */
#include "report/Band.h"

#include "report/DataField.h"
#include "report/Expression.h"
#include "report/Image.h"
#include "report/Label.h"
#include "report/Memo.h"
#include "report/Report.h"
#include "report/Shape.h"
#include "report/SysData.h"

#include <algorithm>

namespace kestrel::report {

Band::Band(Report& report, QString name, BandType type)
    : report_(report), name_(std::move(name)), type_(type) {}

Band::~Band() = default;

// Setting a parent forces the type to Child; passing null clears the parent but leaves the type as
// it is.
void Band::setParentBand(Band* parent) {
    parent_ = parent;
    if (parent_)
        type_ = BandType::Child;
}

double Band::width() const {
    return report_.page().printableWidth();
}

// The returned reference survives later additions and reordering, because the vector moves only
// the owning pointers. Names are not checked for duplicates; control() returns the first match.
template <class T> T& Band::add(const QString& name) {
    auto control = std::make_unique<T>(name, this);
    T& ref = *control;
    controls_.push_back(std::move(control));
    return ref;
}

Label& Band::addLabel(const QString& name) {
    return add<Label>(name);
}
Memo& Band::addMemo(const QString& name) {
    return add<Memo>(name);
}
DataField& Band::addDataField(const QString& name) {
    return add<DataField>(name);
}
Shape& Band::addShape(const QString& name) {
    return add<Shape>(name);
}
Image& Band::addImage(const QString& name) {
    return add<Image>(name);
}
SysData& Band::addSysData(const QString& name) {
    return add<SysData>(name);
}
Expression& Band::addExpression(const QString& name) {
    return add<Expression>(name);
}

Control* Band::control(const QString& name) const {
    for (const auto& c : controls_)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

void Band::bringToFront(Control& control) {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [&](const auto& c) { return c.get() == &control; });
    // Bringing B forward in A B C D gives A C D B, the others keeping their order; a control of
    // another band changes nothing.
    if (it != controls_.end())
        std::rotate(it, it + 1, controls_.end());
}

void Band::sendToBack(Control& control) {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [&](const auto& c) { return c.get() == &control; });
    if (it != controls_.end())
        std::rotate(controls_.begin(), it, it + 1);
}

// The set height is a minimum. A 10 mm band (37.8 px) with a control 2 mm down that prints 40 px
// tall and a 1 mm gap gives 7.6 + 40 + 3.8, about 51.3 px.
double Band::expandedHeightPx() const {
    double height = heightPx();
    const double gap = mmToPx(stretchGap_);
    for (const auto& c : controls_)
        if (c->enabled() && c->autoStretch())
            height = std::max(height, mmToPx(c->top()) + c->printHeightPx() + gap);
    return height;
}

} // namespace kestrel::report
