#include "report/TextBlock.h"

#include "report/Code128.h"
#include "report/GlyphRunSink.h"
#include "report/GreyTextPainter.h"
#include "report/TextCache.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>

namespace kestrel::report {

namespace {

// Digits joined by '-', '/', ':' or '+' (a phone number, a postal code, a date, a time), or
// digits led by '+' (an international number, its groups apart): next to a Persian word the
// bidi algorithm lays their parts out right to left, so 021-22334455 would read 22334455-021.
// Isolated, each keeps its own left-to-right order in any paragraph.
QString isolateNumberRuns(const QString& text) {
    static const QRegularExpression run(
        QStringLiteral("\\+\\d+(?:[ \\-/:+]\\d+)*|\\d+(?:[\\-/:+]\\d+)+"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype from = 0;
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += QChar(0x2066);
        out += m.capturedView();
        out += QChar(0x2069);
        from = m.capturedEnd();
    }
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

// A short bracketed group ("(4 نفر)", a courier's name) reads as one piece: its blanks do not
// break a line. A long one may, rather than leave a line nearly empty.
void keepBracketsWhole(QString& text) {
    constexpr qsizetype kLongestGroup = 24;
    for (qsizetype open = text.indexOf(u'('); open >= 0; open = text.indexOf(u'(', open + 1)) {
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            break;
        const qsizetype inner = text.indexOf(u'(', open + 1);
        if (close - open - 1 > kLongestGroup || (inner >= 0 && inner < close))
            continue;
        for (qsizetype i = open + 1; i < close; ++i)
            if (text[i] == u' ')
                text[i] = QChar::Nbsp;
    }
}

// Breaking a word anywhere, Qt looks for a word boundary from a line's start to the end of the
// word first, so a long word costs its length for each of its lines: a 1 MB comment without a
// blank took minutes. A break opportunity (U+200B: no width, transparent to joining) every few
// characters of a long run bounds that search: the layout is linear in the text. Words of
// ordinary length break as before.
QString openLongRuns(const QString& text) {
    constexpr qsizetype kLongRun = 32;
    constexpr qsizetype kEvery = 8;
    const auto blank = [](QChar c) { return c.isSpace() || c == QChar(0x200B); };
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !blank(text.at(end)))
            ++end;
        if (end - i > kLongRun) {
            if (out.isEmpty())
                out.reserve(text.size() + text.size() / kEvery);
            out += QStringView(text).mid(copied, i - copied);
            qsizetype sinceBreak = 0;
            for (qsizetype k = i; k < end; ++k) {
                const QChar c = text.at(k);
                // Never inside a surrogate pair, before a mark or next to a joiner.
                const bool together = c.isLowSurrogate() || c.isMark() || c == QChar(0x200D) ||
                                      c == QChar(0x200C) ||
                                      (k > i && text.at(k - 1) == QChar(0x200D));
                if (sinceBreak >= kEvery && !together) {
                    out += QChar(0x200B);
                    sinceBreak = 0;
                }
                out += c;
                ++sinceBreak;
            }
            copied = end;
        }
        i = end < text.size() ? end + 1 : end;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, double ascentPx, double descentPx,
                     bool barcode, double wrapWidthPx, bool rightToLeft, bool breakWords)
    : text_(text), font_(font), barcode_(barcode) {
    if (barcode_) {
        lineCount_ = 1;
        lineHeight_ = Code128::barHeightPx(font.pointSizeF());
        height_ = lineHeight_;
        naturalWidth_ = Code128::widthPx(text, font.pointSizeF());
        return;
    }

    QString shaped = isolateNumberRuns(breakWords && wrapWidthPx > 0 ? openLongRuns(text) : text);
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (wrapWidthPx > 0)
        keepBracketsWhole(shaped);
    layout_.setText(shaped);
    layout_.setFont(font);
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    // Lines break between words only: a number split over two lines reads as another number.
    option.setWrapMode(wrapWidthPx <= 0 ? QTextOption::NoWrap
                       : breakWords     ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::WordWrap);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);

    layout_.beginLayout();
    lineHeight_ = ascentPx + descentPx;
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(wrapWidthPx > 0 ? wrapWidthPx : 1e6);
        // Baselines fall where the face's own line metrics put them.
        line.setPosition(QPointF(0, lineCount_ * lineHeight_ + ascentPx - line.ascent()));
        naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
        ++lineCount_;
    }
    layout_.endLayout();
    height_ = lineCount_ * lineHeight_;
    for (int i = 1; i < layout_.lineCount() && !splitsWord_; ++i) {
        const int start = layout_.lineAt(i).textStart();
        splitsWord_ = start > 0 && start < shaped.size() && !shaped[start - 1].isSpace() &&
                      !shaped[start].isSpace();
    }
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

    auto* sink = dynamic_cast<GlyphRunSink*>(painter.paintEngine());
    const std::shared_ptr<TextCache> cache = sink ? nullptr : TextCache::shared();
    if (glyphRuns_.empty())
        for (int i = 0; i < layout_.lineCount(); ++i)
            glyphRuns_.push_back(layout_.lineAt(i).glyphRuns());
    painter.setPen(color);
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        // A right-to-left line sits at the right of its line width; bring it to x = 0.
        const double start = line.naturalTextRect().left();
        const QPointF at(rectPx.left() + offset(line.naturalTextWidth()) - start, rectPx.top());
        if (sink) {
            for (const QGlyphRun& run : glyphRuns_[static_cast<size_t>(i)])
                sink->drawGlyphRun(at, run, color, font_);
        } else if (!GreyTextPainter::draw(painter, at, glyphRuns_[static_cast<size_t>(i)], color,
                                          cache->greyGlyphs())) {
            line.draw(&painter, at);
        }
    }
}

} // namespace kestrel::report
