/*
 * Supplies the Persian texts for balloons, ticket headings, notes and column captions. Most
 * functions return a fixed literal; the others join literals with names or order texts. Nothing is
 * stored between calls, so they can be called in any order.
 */
#include "print/PrintTexts.h"

#include "order/FactorLines.h"

namespace kestrel::print {

namespace {

// Shared frame of the three printer messages: the place lands inside the first sentence, and the
// carriage return starts the advice on a new line. A printer named P1 is passed in as the kitchen
// or cash-box word followed by (P1).
QString PrinterUnavailable(const QString& place) {
    return QStringLiteral("چاپگر ") + place + QStringLiteral(" در دسترس نمی باشد.") +
           QLatin1Char('\r') + QStringLiteral("لطفا تنظیمات چاپگر خود را در برنامه بررسی نمایید.");
}

} // namespace

QString CannotPerformText() {
    return QStringLiteral("سیستم قادر به انجام عملیات مورد نظر نیست.");
}

QString KitchenPrinterUnavailableText(const QString& PrinterName) {
    return PrinterUnavailable(QStringLiteral("آشپزخانه(") + PrinterName + QLatin1Char(')'));
}

QString CashBoxPrinterUnavailableText(const QString& PrinterName) {
    return PrinterUnavailable(QStringLiteral("صندوق(") + PrinterName + QLatin1Char(')'));
}

QString CurrentPrinterUnavailableText() {
    return PrinterUnavailable(QStringLiteral("جاری"));
}

QString CashBoxNotSetText() {
    return QStringLiteral("چاپگر صندوق مشخص نشده است.") + QLatin1Char('\r') +
           QStringLiteral("لطفا چاپگر مورد نظر را در تنظیمات برنامه مشخص کنید.");
}

QString PrintFailedText() {
    return QStringLiteral("خطایی در چاپ رخ داده است.");
}

QString SentToKitchenText(std::int32_t FactorID) {
    // QString::number ignores the locale, so the id appears in Western digits.
    return QStringLiteral("فاکتور شماره ") + QString::number(FactorID) +
           QStringLiteral(" به آشپزخانه ارسال شد");
}

QString ComposeKitchensText(const QStringList& PrintLineNames,
                            bool PrintKitchenLinesHaveCommodity) {
    // The empty result is what ComposeOrderNote takes as having no kitchens to name.
    if (PrintLineNames.size() < 2 || !PrintKitchenLinesHaveCommodity)
        return {};
    return QStringLiteral("در این آشپزخانه ها غذا دارد") + QStringLiteral(" (") +
           JoinListItems(PrintLineNames, static_cast<int>(PrintLineNames.size()),
                         QStringLiteral("، ")) +
           QLatin1Char(')');
}

QString ComposeOrderNote(const QString& FCT_Comment, const QString& CST_Description,
                         const QString& KitchensText) {
    // Comment "A", description "B" and kitchens "K" give "A B - K".
    QString note = FCT_Comment;
    if (!CST_Description.isEmpty())
        note += QLatin1Char(' ') + CST_Description;
    if (!KitchensText.isEmpty()) {
        // The dash is written only if a comment or description stands before it; otherwise the
        // kitchens text is the whole note.
        if (!FCT_Comment.isEmpty() || !CST_Description.isEmpty())
            note += QStringLiteral(" - ") + KitchensText;
        else
            note = KitchensText;
    }
    return note;
}

QString SendMessageTitle() {
    return QStringLiteral("ارسال پیام");
}

QString BirthdayGreetingText() {
    return QStringLiteral("مشترک گرامی تولدتان مبارک");
}

QString MultiSlipMark() {
    return QStringLiteral("(*)");
}

// The word contains a tatweel, a stretching character that widens it without changing how it
// reads; comparing it with the plain spelling fails.
QString TitleCaption() {
    return QStringLiteral("عنـوان");
}

QString CountCaption() {
    return QStringLiteral("تعداد");
}

QString StatusCaption() {
    return QStringLiteral("وضعیت");
}

QString PriceCaption() {
    return QStringLiteral("قیمت");
}

QString TaxCaption() {
    return QStringLiteral("مالیات");
}

QString TollCaption() {
    return QStringLiteral("عوارض");
}

QString TotalPriceCaption() {
    return QStringLiteral("قیمت کل");
}

} // namespace kestrel::print
