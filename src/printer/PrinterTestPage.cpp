/*
 * Builds a report that shows what a printer can do: its name, address and width, a millimetre
 * ruler, Persian letters and digits in two fonts, and a barcode. The page is exactly as wide as
 * the printable dots, so the ruler can be checked against a real one. Nothing is printed here; the
 * caller gets the report and owns it.
 */
#include "printer/PrinterTestPage.h"

#include "report/Code128Text.h"
#include "report/Report.h"

#include <cmath>

namespace kestrel::print {

namespace {

using report::Alignment;
using report::Band;
using report::BandType;
using report::Font;
using report::FontStyleFlag;

constexpr double Margin = 2.0;

// Each text on a band of its own, which grows with the text when it wraps.
void addLine(report::Report& page, const QString& name, double width, const QString& text,
             const Font& font, bool rtl) {
    Band& band = page.addBand(name, BandType::Title);
    // Font sizes are in points and heights in millimetres. A point is about 0.353 mm, so 0.55
    // leaves room around the line: 14 points get 7.7 mm.
    const double height = font.size * 0.55;
    band.setHeight(height);
    report::Label& label = band.addLabel(name + QStringLiteral("Text"));
    label.setFont(font);
    label.setGeometry(Margin, 0, width, height);
    label.setWordWrap(true);
    label.setAutoStretch(true);
    label.setRightToLeft(rtl);
    label.setAlignment(rtl ? Alignment::Right : Alignment::Left);
    label.setText(text);
}

} // namespace

std::unique_ptr<report::Report> MakePrinterTestPage(const Printer::Description& printer,
                                                    const Clock& clock) {
    auto page = std::make_unique<report::Report>(clock);
    const int dpi = printer.dpi;
    const int dots = printer.dots;
    // The printable width itself, so the ruler's millimetres are the paper's.
    const double widthMm = dots * 25.4 / dpi;
    page->page().setPaper(report::Paper::Custom);
    page->page().setWidth(widthMm);
    page->page().setLength(10); // grows with what it holds
    page->page().setMargins(0, 2, 0, 2);
    page->setTitle(QStringLiteral("Test page ") + printer.name);
    page->setPrintQuality(dpi);
    // Texts start at Margin, so both sides are taken off to keep them centred on the paper.
    const double inner = widthMm - 2 * Margin;

    const Font titr{QStringLiteral("B Titr"), 14, FontStyleFlag::Bold, Qt::black};
    const Font sans{QStringLiteral("Tahoma"), 9, FontStyleFlag::Regular, Qt::black};
    const Font latin{QStringLiteral("Arial"), 8, FontStyleFlag::Regular, Qt::black};
    addLine(*page, QStringLiteral("Name"), inner, printer.name, titr, true);
    addLine(*page, QStringLiteral("Address"), inner, printer.where, latin, false);
    addLine(*page, QStringLiteral("Width"), inner,
            QStringLiteral("%1 dots at %2 dpi = %3 mm printable")
                .arg(dots)
                .arg(dpi)
                .arg(widthMm, 0, 'f', 1),
            latin, false);

    // A tick every millimetre, longer every 5 and 10, numbered every 10.
    Band& ruler = page->addBand(QStringLiteral("Ruler"), BandType::Title);
    ruler.setHeight(9);
    // Both ends are included: a width of 72.07 mm gives ticks 0 to 72. Unlike the texts, the ruler
    // ignores Margin and counts from the left edge of the page.
    for (int mm = 0; mm <= static_cast<int>(std::floor(widthMm)); ++mm) {
        report::Shape& tick = ruler.addShape(QStringLiteral("Tick%1").arg(mm));
        tick.setShape(report::ShapeKind::VerticalLine);
        const double length = mm % 10 == 0 ? 4.0 : (mm % 5 == 0 ? 3.0 : 1.5);
        // The box is 1 mm wide and centred on its millimetre, hence the half taken off.
        tick.setGeometry(mm - 0.5, 0, 1.0, length);
        tick.setPenWidthPx(1);
        // A number's box reaches 3 mm to each side of its tick, so 0 and any tick too near the
        // right edge go without one. At 72.07 mm the last number is 60, because 70 + 3 is past the
        // edge.
        if (mm % 10 == 0 && mm > 0 && mm + 3 < widthMm) {
            report::Label& number = ruler.addLabel(QStringLiteral("Mm%1").arg(mm));
            number.setFont({QStringLiteral("Arial"), 6, FontStyleFlag::Regular, Qt::black});
            number.setGeometry(mm - 3, 4.2, 6, 3);
            number.setAlignment(Alignment::Center);
            number.setText(QString::number(mm));
        }
    }

    const QString alphabet =
        QStringLiteral("ا ب پ ت ث ج چ ح خ د ذ ر ز ژ س ش ص ض ط ظ ع غ ف ق ک گ ل م ن و ه ی");
    addLine(*page, QStringLiteral("TitrLetters"), inner, alphabet, titr, true);
    addLine(*page, QStringLiteral("SansLetters"), inner, alphabet, sans, true);
    addLine(*page, QStringLiteral("Digits"), inner,
            QStringLiteral("۰۱۲۳۴۵۶۷۸۹  0123456789  ۱۴۰۳/۰۹/۲۵"), sans, true);

    Band& code = page->addBand(QStringLiteral("Barcode"), BandType::Title);
    code.setHeight(18);
    report::Label& bars = code.addLabel(QStringLiteral("Bars"));
    bars.setFont({QStringLiteral("velor barcode 128"), 24, FontStyleFlag::Regular, Qt::black});
    // Leaves 3 mm free above and below the bars in the 18 mm band.
    bars.setGeometry(Margin, 3, inner, 12);
    bars.setAlignment(Alignment::Center);
    // The digits are first turned into the text the barcode font needs, as a Code 128 symbol also
    // carries start, check and stop characters.
    bars.setText(report::Code128Text(QStringLiteral("1234567890")));
    return page;
}

} // namespace kestrel::print
