#pragma once

#include "report/Control.h"

namespace kestrel::report {

// An engine expression: "TIME", "DATE" or "PAGENUMBER" (letter case ignored). Any other
// expression fails the pass.
class Expression final : public Control {
public:
    Expression(QString name, Band* band)
        : Control(ControlKind::Expression, std::move(name), band) {}

    const QString& expression() const { return expression_; }
    void setExpression(const QString& expression) { expression_ = expression; }

    QString displayText() const override;
    std::unique_ptr<Control> clone() const override { return std::make_unique<Expression>(*this); }

private:
    QString expression_;
};

} // namespace kestrel::report
