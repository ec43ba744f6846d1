/*
 * Makes up whole print jobs in memory: a profile, the header texts, the table rows and their
 * comments. MakeSampleReport builds one job from fixed data, ApplySample copies the parts that
 * belong in the shared AppState, and SampleReportServices answers service calls from the profile
 * it was given and from constants. ApplySample has to run before a form prints, because TRep_Form
 * takes the line comments from that state by row index. The column lists of a job share one index,
 * and its comment list runs in step with its rows.
 */
#include "layout/SampleReports.h"

#include "common/AppState.h"

#include <cmath>
#include <memory>

namespace kestrel {

namespace {

const QStringList kDishes = {
    QStringLiteral("چلو کباب کوبیده"),
    QStringLiteral("جوجه کباب با استخوان"),
    QStringLiteral("نوشابه خانواده"),
    QStringLiteral("دوغ محلی"),
    QStringLiteral("سالاد فصل با سس مخصوص سرآشپز"),
    QStringLiteral("زرشک پلو با مرغ"),
    QStringLiteral("قورمه سبزی"),
    QStringLiteral("ماست و خیار"),
};

// Inserts commas from the right end, so earlier positions stay valid while the text grows: 1250000
// becomes 1250,000 at i = 4, then 1,250,000 at i = 1. Stopping above 0 keeps a six-digit amount
// from starting with a comma.
QString money(int rials) {
    QString digits = QString::number(rials);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

// Types 4 and above are rolls: 2 mm at the sides, nothing at top and bottom, ReportTypeState 3.
// Sheets get 10 mm all round and state 1.
TMyReport profileFor(std::uint8_t paperType) {
    TMyReport p;
    p.Title_FontName = QStringLiteral("B Titr");
    p.FontName = QStringLiteral("Tahoma");
    p.FontStyle = QString();
    p.FontSize = 9;
    p.TitleFontSize = 12;
    p.PaperType = paperType;
    p.ReportTypeState = paperType >= 4 ? 3 : 1;
    const bool roll = paperType >= 4;
    p.RightMargin = roll ? 2 : 10;
    p.LeftMargin = roll ? 2 : 10;
    p.TopMargin = roll ? 0 : 10;
    p.BottomMargin = roll ? 0 : 10;
    return p;
}

} // namespace

// Spaces at the ends and letter case don't matter, so " Invoice " finds Invoice. The words must
// stay the same as those in SampleKindNames.
std::optional<SampleKind> SampleKindByName(const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key == QLatin1String("kitchen"))
        return SampleKind::Kitchen;
    if (key == QLatin1String("invoice"))
        return SampleKind::Invoice;
    if (key == QLatin1String("message"))
        return SampleKind::Message;
    if (key == QLatin1String("amount"))
        return SampleKind::Amount;
    return std::nullopt;
}

QStringList SampleKindNames() {
    return {QStringLiteral("kitchen"), QStringLiteral("invoice"), QStringLiteral("message"),
            QStringLiteral("amount")};
}

// Sets what the kinds have in common first, then lets the switch add to it or replace it. Message
// and Amount set no columns and add no rows, so rowCount has no effect on them.
SampleReport MakeSampleReport(SampleKind kind, std::uint8_t PaperType, int rowCount) {
    SampleReport s;
    s.Profile = profileFor(PaperType);
    PrintReportInputs& in = s.Inputs;
    in.PrintLineID = 1;
    in.PrinterIndex = 0;
    in.FactorID = 1042;
    in.NumberText = QStringLiteral("1042");
    in.FactorDetails.FCT_ID = 1042;
    in.FactorDetails.FCT_No = QStringLiteral("1042");
    in.FactorDetails.FCT_Style = 3;
    in.DateText = QStringLiteral("1403/01/01");
    in.TimeText = QStringLiteral("14:15:00");
    in.PDA_Title = QStringLiteral("سالن ۲");
    in.HeaderTitle = QStringLiteral("رستوران کسترل");
    in.OpensCashDrawer = kind == SampleKind::Invoice || kind == SampleKind::Amount;

    switch (kind) {
    case SampleKind::Kitchen: {
        in.ReportKind = ReportKind::Order;
        in.IsKitchen = true;
        in.ShowLines = true;
        in.HasStatusColumn = true;
        in.ReportTitle = QStringLiteral("آشپزخانه");
        in.OrderTypeText = QStringLiteral("بیرون بر");
        in.CustomerText = QStringLiteral("میز ۱۲");
        in.OrderLabel = QStringLiteral("سفارش:");
        in.NoteText = QStringLiteral("بدون پیاز، لطفاً سریع");
        // Fields, captions, weights and alignments belong together by position. The fourth column
        // has an empty caption, and the shorter weight and alignment lists leave its entries at 0.
        in.ColumnFields = {QStringLiteral("CMD_Name"), QStringLiteral("FCI_PrintableCount"),
                           QStringLiteral("FCI_StatusText"), QStringLiteral("FCI_Comment")};
        in.ColumnCaptions = {QStringLiteral("شرح کالا"), QStringLiteral("تعداد"),
                             QStringLiteral("وضعیت"), QString()};
        in.ColumnCount = 4;
        s.ColumnWeights = {4, 1, 1.5};
        s.ColumnAlign = {1, 2, 2};
        s.Rows.setColumns(in.ColumnFields);
        for (int i = 0; i < rowCount; ++i) {
            // Rows 1, 4, 7 and so on carry a comment, so both cases, with and without one, turn up
            // from two rows on.
            const QString comment = i % 3 == 1 ? QStringLiteral("کم نمک") : QString();
            s.Rows.addRow({kDishes[i % kDishes.size()], QString::number(i % 3 + 1),
                           i % 4 == 3 ? QStringLiteral("حذف") : QStringLiteral("جدید"), comment});
            // One entry per row, even an empty one: the comments are looked up by row number, and
            // a skipped entry would shift the later ones.
            s.LineComments.append(comment);
        }
        break;
    }
    case SampleKind::Invoice: {
        in.ReportKind = ReportKind::Order;
        in.IsCustomerCopy = true;
        in.ShowLines = true;
        in.ReportTitle = QStringLiteral("صورتحساب");
        in.PaymentText = QStringLiteral("نقـد");
        in.OrderTypeText = QStringLiteral("ارسال با پیک");
        in.CustomerText = QStringLiteral("آقای رضایی - ۰۹۱۲۱۲۳۴۵۶۷");
        in.OrderLabel = QStringLiteral("مشتری:");
        in.CustomerCode = QStringLiteral("3021");
        in.AddressText = QStringLiteral("تهران، خیابان ولیعصر، کوچه بهار، پلاک ۱۲، واحد ۳");
        in.ColumnFields = {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"),
                           QStringLiteral("FCI_Price"), QStringLiteral("FCI_Total")};
        in.ColumnCaptions = {QStringLiteral("شرح کالا"), QStringLiteral("تعداد"),
                             QStringLiteral("فی"), QStringLiteral("مبلغ")};
        in.ColumnCount = 4;
        s.ColumnWeights = {4, 1, 1.5, 2};
        s.ColumnAlign = {1, 2, 2, 2};
        // The data has a fifth column, FCI_Comment, that ColumnFields doesn't list, so each row
        // needs five values although ColumnCount is 4.
        s.Rows.setColumns(in.ColumnFields + QStringList{QStringLiteral("FCI_Comment")});
        int sum = 0;
        for (int i = 0; i < rowCount; ++i) {
            const int count = i % 3 + 1;
            const int price = 85000 + i * 12500;
            sum += count * price;
            s.Rows.addRow({kDishes[i % kDishes.size()], QString::number(count), money(price),
                           money(count * price), QString()});
            s.LineComments.append(QString());
        }
        const int delivery = 30000;
        // With the default six rows the lines add up to 1,445,000. Service is then 144,500, tax
        // 130,050 and toll 14,450, and with delivery added and the discount taken off SumText
        // reads 1,744,000.
        const int service = sum / 10;
        const int discount = 20000;
        // Uses the sample's own rates, which ApplySample later hands to the state, so the printed
        // percentages fit these amounts.
        const int tax = static_cast<int>(std::lround(sum * s.TaxPercent / 100));
        const int toll = static_cast<int>(std::lround(sum * s.TollPercent / 100));
        in.TransferCostText = money(delivery);
        in.ServiceCostText = money(service);
        in.DiscountText = money(discount);
        in.TaxText = money(tax);
        in.TollText = money(toll);
        in.SumText = money(sum + delivery + service - discount + tax + toll);
        // A fixed balance that isn't part of SumText.
        in.CreditText = money(125000);
        break;
    }
    case SampleKind::Message:
        in.ReportKind = ReportKind::Message;
        in.IsKitchen = true;
        in.ShowLines = false;
        in.ReportTitle = QStringLiteral("پیام");
        in.NoteText = QStringLiteral("میز ۱۲ را به میز ۷ منتقل کنید");
        in.FactorDetails.FCT_Style = 1;
        break;
    case SampleKind::Amount:
        in.ReportKind = ReportKind::AmountOnly;
        in.IsCustomerCopy = true;
        in.ShowLines = false;
        in.ReportTitle = QStringLiteral("صورتحساب");
        in.PaymentText = QStringLiteral("نقـد");
        in.CustomerText = QStringLiteral("آقای رضایی");
        in.OrderLabel = QStringLiteral("مشتری:");
        // The amount is plain text inside the note; nothing computes it.
        in.NoteText = QStringLiteral("جمع کل: ۱,۲۴۵,۰۰۰ تومان");
        in.FactorDetails.FCT_Style = 1;
        break;
    }
    return s;
}

// Columns, comments and rates are overwritten on each call, while the software name and time
// formats are filled in only when empty, so configured values survive.
void ApplySample(AppState& state, const SampleReport& sample) {
    state.ColumnWeights = sample.ColumnWeights;
    state.ColumnAlign = sample.ColumnAlign;
    // The state gets its own copy, so the sample may go away afterwards. The previous list is
    // freed here, and pointers into it become invalid.
    state.LineComments = std::make_unique<QStringList>(sample.LineComments);
    // The totals box names the rates beside the amounts worked out at them.
    state.TaxPercent = sample.TaxPercent;
    state.TollPercent = sample.TollPercent;
    if (state.SoftwareName.isEmpty())
        state.SoftwareName = QStringLiteral("نرم افزار رستوران کسترل - ۰۲۱۸۸۸۸۸۸۸۸");
    // An empty long time format alone decides this, and the whole FormatSettings value is then
    // replaced.
    if (state.AppFormatSettings.LongTimeFormat.isEmpty())
        state.AppFormatSettings = FormatSettings{QStringLiteral(":"), QStringLiteral("hh:mm"),
                                                 QStringLiteral("hh:mm:ss")};
}

// Ignores the print line number and overwrites the caller's whole profile.
void SampleReportServices::ReadPrintProfile(std::int32_t, TMyReport& Profile) {
    Profile = profile_;
}

void SampleReportServices::SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) {
    QuoteValue = QStringLiteral("هر که بامش بیش برفش بیشتر");
    QuoteSecondPart = QStringLiteral("ضرب‌المثل");
}

std::int32_t SampleReportServices::LookupFormID(const QString&) {
    return 1;
}

// Keeps the rows in call order for logRows() and reports success each time.
bool SampleReportServices::InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID,
                                           const QString& Description, std::int32_t TableID,
                                           std::int32_t ObjectID) {
    rows_.append(LogRow{ActionTypeID, FormID, Description, TableID, ObjectID});
    return true;
}

} // namespace kestrel
