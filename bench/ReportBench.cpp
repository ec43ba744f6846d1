// A 78 mm ticket: head, 20 rows of Persian text, summary. Each iteration lays the report
// out, prepares it and prints it, as one print job of the agent does.
#include "common/Clock.h"
#include "report/PdfTarget.h"
#include "report/PngTarget.h"
#include "report/Report.h"
#include "report/TableDataSource.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kestrel::report;

const Font kText{QStringLiteral("Tahoma"), 9, FontStyleFlag::Bold, Qt::black};
const Font kTitle{QStringLiteral("B Titr"), 12, FontStyleFlag::Bold, Qt::black};

Label& label(Band& band, const QString& name, QRectF mm, const QString& text, const Font& font,
             Alignment alignment = Alignment::Right) {
    Label& l = band.addLabel(name);
    l.setGeometry(mm.left(), mm.top(), mm.width(), mm.height());
    l.setFont(font);
    l.setRightToLeft(true);
    l.setAlignment(alignment);
    l.setText(text);
    return l;
}

TableDataSource makeRows() {
    TableDataSource rows(
        {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"), QStringLiteral("FCI_Total")});
    const QStringList names = {QStringLiteral("چلو کباب کوبیده"), QStringLiteral("جوجه کباب"),
                               QStringLiteral("نوشابه خانواده"), QStringLiteral("دوغ محلی"),
                               QStringLiteral("سالاد فصل با سس مخصوص سرآشپز")};
    for (int i = 0; i < 20; ++i)
        rows.addRow({names[i % names.size()], QString::number(i % 3 + 1),
                     QStringLiteral("%1,000").arg(120 + i * 15)});
    return rows;
}

void layOut(Report& report, TableDataSource& rows) {
    report.setTitle(QStringLiteral("Kestrel System"));
    report.setPrintQuality(300);
    PageSetup& page = report.page();
    page.setPaper(Paper::Custom);
    page.setWidth(78);
    page.setMargins(2, 0, 2, 0);
    page.frame().setAll(true);
    report.setDataSource(&rows);

    Band& head = report.addBand(QStringLiteral("HeaderBand1"), BandType::Title);
    head.setHeight(32);
    Shape& bar = head.addShape(QStringLiteral("QRShape_Title"));
    bar.setGeometry(0, 0.7, 74, 10);
    bar.setBrushColor(QColor(0xA4A0A0));
    bar.setPenWidthPx(0);
    Label& heading = label(head, QStringLiteral("QRPLabel22"), {0, 1, 60, 9},
                           QStringLiteral("رستوران کسترل"), kTitle, Alignment::Center);
    heading.setAlignToBand(true);
    label(head, QStringLiteral("QRPLabel25"), {56, 12, 18, 4.5}, QStringLiteral("شماره:"), kText);
    label(head, QStringLiteral("QRPLabel26"), {36, 11, 18, 6}, QStringLiteral("1234"), kTitle);
    label(head, QStringLiteral("QRPLabel19"), {18, 12, 14, 4.5}, QStringLiteral("تاریخ:"), kText);
    label(head, QStringLiteral("QRPLabel14"), {1.3, 12, 16, 4.5}, QStringLiteral("1403/01/01"),
          kText);
    label(head, QStringLiteral("QRPLabel46"), {1.3, 16.5, 16, 4.5}, QStringLiteral("14:15:00"),
          kText);
    Memo& address = head.addMemo(QStringLiteral("QRPMemo_Address"));
    address.setGeometry(2, 22, 70, 5);
    address.setFont(kText);
    address.setRightToLeft(true);
    address.setAlignment(Alignment::Right);
    address.setAutoStretch(true);
    address.setLines({QStringLiteral("آدرس: تهران، خیابان آزادی، کوچه ۱۲، پلاک ۳۴، واحد ۵")});
    head.setHeightPx(std::max(head.heightPx(), mmToPx(address.top()) + address.expandedHeightPx()));

    Band& columns = report.addBand(QStringLiteral("TitleBand1"), BandType::ColumnHeader);
    columns.setHeight(5);
    columns.setColor(QColor(0xC0C0C0));
    columns.frame().setAll(true);
    label(columns, QStringLiteral("QRPLabel1"), {30, 0, 36, 5}, QStringLiteral("عنوان"), kText,
          Alignment::Center);
    label(columns, QStringLiteral("QRPLabel2"), {18, 0, 11, 5}, QStringLiteral("تعداد"), kText,
          Alignment::Center);
    label(columns, QStringLiteral("QRPLabel3"), {0, 0, 17, 5}, QStringLiteral("قیمت کل"), kText,
          Alignment::Center);

    Band& detail = report.addBand(QStringLiteral("DetailBand1"), BandType::Detail);
    detail.setHeight(5.9);
    detail.frame().bottom = detail.frame().left = detail.frame().right = true;
    SysData& no = detail.addSysData(QStringLiteral("QRSysData1"));
    no.setGeometry(67, 0, 7, 5.9);
    no.setFont(kText);
    no.setAlignment(Alignment::Center);
    const QStringList fields = {QStringLiteral("CMD_Name"), QStringLiteral("FCI_Count"),
                                QStringLiteral("FCI_Total")};
    const QList<QRectF> cells = {{30, 0, 36, 5.9}, {18, 0, 11, 5.9}, {0, 0, 17, 5.9}};
    for (int i = 0; i < 3; ++i) {
        DataField& f = detail.addDataField(QStringLiteral("QRPDBText%1").arg(i + 1));
        f.setGeometry(cells[i].left(), 0, cells[i].width(), cells[i].height());
        f.setDataSource(&rows);
        f.setColumn(fields[i]);
        f.setFont(i == 0 ? Font{QStringLiteral("B Titr"), 9, FontStyleFlag::Bold, Qt::black}
                         : kText);
        f.setRightToLeft(true);
        f.setAlignment(i == 0 ? Alignment::Right : Alignment::Center);
        f.setAutoStretch(true);
        f.setWordWrap(true);
        Shape& line = detail.addShape(QStringLiteral("low%1").arg(i));
        line.setShape(ShapeKind::VerticalLine);
        line.setGeometry(cells[i].right(), 0, 0.5, 30);
    }
    // As the report form does: the preparing pass measures the rows, the printing pass
    // makes the roll exactly as long as they are.
    auto rowNo = std::make_shared<int>(0);
    auto rowsPx = std::make_shared<double>(0);
    report.setBeforePrint([rowNo, rowsPx](Report& r, bool&) {
        *rowNo = 0;
        r.page().setLength(*rowsPx > 0 ? 32 + 5 + pxToMm(*rowsPx) + 24 + 5 + 1 : 297);
        *rowsPx = 0;
    });
    detail.setBeforePrint([rowNo, rowsPx](Band& band, bool&) {
        *rowsPx += band.expandedHeightPx();
        band.setColor(++*rowNo % 2 ? QColor(0xFFFFFF) : QColor(0xE6E6E6));
    });

    Band& summary = report.addBand(QStringLiteral("SummaryBand1"), BandType::Summary);
    summary.setHeight(24);
    Shape& box = summary.addShape(QStringLiteral("QRShape_Sum"));
    box.setGeometry(0, 0, 38, 12);
    box.setBrushColor(QColor(0xC0C0C0));
    label(summary, QStringLiteral("QRPLabel42"), {20, 1, 17, 5}, QStringLiteral("جمع کل:"), kTitle);
    label(summary, QStringLiteral("QRPLabel43"), {0.8, 1, 18, 5}, QStringLiteral("1,250,000"),
          kTitle, Alignment::Left);
    Memo& ads = summary.addMemo(QStringLiteral("QRPMemo_FirstAds"));
    ads.setGeometry(0, 13, 73.5, 5);
    ads.setFont(kText);
    ads.setRightToLeft(true);
    ads.setAlignment(Alignment::Center);
    ads.setAutoStretch(true);
    ads.setLines({QStringLiteral("از انتخاب شما سپاسگزاریم؛ منتظر دیدار دوباره شما هستیم.")});

    Band& footer = report.addBand(QStringLiteral("FooterBand1"), BandType::PageFooter);
    footer.setHeight(5);
    label(footer, QStringLiteral("QRPLabel21"), {0, 0, 74, 5}, QStringLiteral("Kestrel Software"),
          kText, Alignment::Center);
}

template <class MakeTarget> void run(benchmark::State& state, MakeTarget makeTarget) {
    const kestrel::FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    for (auto _ : state) {
        TableDataSource rows = makeRows();
        Report report(clock);
        layOut(report, rows);
        if (!report.prepare()) {
            state.SkipWithError(report.lastError().toStdString().c_str());
            break;
        }
        auto target = makeTarget();
        if (!report.print(*target)) {
            state.SkipWithError(report.lastError().toStdString().c_str());
            break;
        }
    }
}

// Layout and the preparing pass alone: the engine's share of the figures above.
void BM_TicketPrepare(benchmark::State& state) {
    const kestrel::FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    for (auto _ : state) {
        TableDataSource rows = makeRows();
        Report report(clock);
        layOut(report, rows);
        if (!report.prepare()) {
            state.SkipWithError(report.lastError().toStdString().c_str());
            break;
        }
    }
}
BENCHMARK(BM_TicketPrepare)->Unit(benchmark::kMillisecond);

QTemporaryDir& outDir() {
    static QTemporaryDir dir;
    return dir;
}

void BM_TicketToPdf(benchmark::State& state) {
    const QString path = outDir().filePath(QStringLiteral("ticket.pdf"));
    run(state, [&] { return std::make_unique<PdfTarget>(path); });
}
BENCHMARK(BM_TicketToPdf)->Unit(benchmark::kMillisecond);

void BM_TicketToPng203(benchmark::State& state) {
    const QString path = outDir().filePath(QStringLiteral("ticket.png"));
    run(state, [&] { return std::make_unique<PngTarget>(path, 203); });
}
BENCHMARK(BM_TicketToPng203)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // KESTREL_BENCH_KEEP=<dir>: also leave one ticket of each kind there, to look at.
    if (const QString keep = qEnvironmentVariable("KESTREL_BENCH_KEEP"); !keep.isEmpty()) {
        const kestrel::FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
        TableDataSource rows = makeRows();
        Report report(clock);
        layOut(report, rows);
        report.prepare();
        PdfTarget pdf(keep + QStringLiteral("/ticket.pdf"));
        report.print(pdf);
        PngTarget png(keep + QStringLiteral("/ticket.png"), 203);
        report.print(png);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
