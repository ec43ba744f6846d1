#include "report/TextBlock.h"

#include "report/Code128.h"

#include <QImage>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>

namespace kestrel::report {

namespace {

// The screen the reports were designed on: 3.78 pixels per millimetre.
const QPaintDevice* screen96() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

} // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, bool barcode, double wrapWidthPx,
                     bool rightToLeft)
    : text_(text), font_(font), barcode_(barcode) {
    if (barcode_) {
        lineCount_ = 1;
        lineHeight_ = Code128::barHeightPx(font.pointSizeF());
        height_ = lineHeight_;
        naturalWidth_ = Code128::widthPx(text, font.pointSizeF());
        return;
    }

    QString shaped = text;
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.setText(shaped);
    layout_.setFont(QFont(font, screen96()));
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wrapWidthPx > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                       : QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);

    layout_.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(wrapWidthPx > 0 ? wrapWidthPx : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
        lineHeight_ = std::max(lineHeight_, line.height());
        ++lineCount_;
    }
    layout_.endLayout();
    height_ = y;
}

void TextBlock::draw(QPainter& painter, const QRectF& rectPx, Alignment alignment,
                     const QColor& color) const {
    auto offset = [&](double lineWidth) {
        switch (alignment) {
        case Alignment::Left:
            return 0.0;
        case Alignment::Right:
            return rectPx.width() - lineWidth;
        case Alignment::Center:
            return (rectPx.width() - lineWidth) / 2;
        }
        return 0.0;
    };

    if (barcode_) {
        const double x = rectPx.left() + offset(naturalWidth_);
        Code128::draw(painter, QRectF(x, rectPx.top(), naturalWidth_, rectPx.height()), text_,
                      font_.pointSizeF(), color);
        return;
    }

    painter.setPen(color);
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        // A right-to-left line sits at the right of its line width; bring it to x = 0.
        const double start = line.naturalTextRect().left();
        const QPointF at(rectPx.left() + offset(line.naturalTextWidth()) - start, rectPx.top());
        line.draw(&painter, at);
    }
}

} // namespace kestrel::report
