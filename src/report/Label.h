#pragma once

#include "report/Control.h"

namespace kestrel::report {

// A fixed text on one line (or wrapped when word wrap is on).
class Label final : public Control {
public:
    Label(QString name, Band* band) : Control(ControlKind::Label, std::move(name), band) {}

    const QString& text() const { return text_; }
    void setText(const QString& text);

    QString displayText() const override { return text_; }
    std::unique_ptr<Control> clone() const override { return std::make_unique<Label>(*this); }

private:
    QString text_;
};

} // namespace kestrel::report
