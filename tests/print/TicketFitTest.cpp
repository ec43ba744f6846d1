// The demo restaurant's real tickets on every roll and sheet width: the head's texts never
// print over each other, and an amount in a narrow column is never split over two lines.
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/SystemSettings.h"
#include "order/FactorHeader.h"
#include "platform/PrinterSnapshot.h"
#include "print/DatabaseReportServices.h"
#include "print/OrderPrintOperations.h"
#include "print/PrintEnvironment.h"
#include "print/ReportBuilder.h"
#include "print/RequestPrinters.h"
#include "print/TRep_Form.h"
#include "report/FontResolver.h"
#include "report/PdfTarget.h"
#include "report/ReportTestSupport.h"
#include "report/TextBlock.h"
#include "support/RecordingOperator.h"
#include "support/TestDatabase.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::TestDatabase;
using test::TestEngine;

// Where a placed text stands on the page: by its alignment inside its rectangle, as high as
// its shaped text.
QRectF textRect(const report::PlacedControl& c) {
    const double margin = report::pxToMm(c.state->marginPx());
    const double width =
        std::min(c.rectMm.width(), report::pxToMm(c.block->naturalWidthPx()) + 2 * margin);
    double left = c.rectMm.left();
    if (c.state->alignment() == report::Alignment::Right)
        left = c.rectMm.right() - width;
    else if (c.state->alignment() == report::Alignment::Center)
        left += (c.rectMm.width() - width) / 2;
    // Bars are drawn as high as their control; letters as high as their lines.
    const bool bars = report::FontResolver::isBarcode(c.state->font().name);
    return QRectF(left, c.rectMm.top(), width,
                  bars ? c.rectMm.height()
                       : std::max(c.rectMm.height(), report::pxToMm(c.block->heightPx())));
}

struct Ticket {
    QString pdf;
    std::vector<report::LaidOutPage> pages;
};

// The demo database with every print line on one paper type, printed through the agent's own
// print operations and the real report builder, each ticket to a PDF.
class DemoTickets {
public:
    // sideMarginMm below 0 keeps each print line's own margins.
    explicit DemoTickets(std::uint8_t paperType, double sideMarginMm = -1)
        : db_(TestEngine::Sqlite) {
        if (!db_.ok())
            return;
        ok_ = db_.runSql(QStringLiteral("UPDATE [PrintLine] SET [PTL_Type] = ?"), {paperType});
        if (ok_ && sideMarginMm >= 0)
            ok_ = db_.runSql(QStringLiteral("UPDATE [PrintLine] SET [PTL_RightMargin] = ?, "
                                            "[PTL_LeftMargin] = ?"),
                             {sideMarginMm, sideMarginMm});
        state_.CurrentUserID = 3;
        state_.LineComments = std::make_unique<QStringList>();
        for (const char* name : {"Kitchen-Hot", "Kitchen-Cold", "CashBox", "Hall"}) {
            platform::InstalledPrinter p;
            p.name = QString::fromLatin1(name);
            installed_.entries.append(p);
        }
    }

    bool ok() const { return ok_; }
    QString error() const { return db_.error(); }

    // kind: "kitchen" or "invoice".
    std::vector<Ticket> print(std::int32_t order, const QString& kind) {
        const Log log(clock_, [this](const QString& line) { logLines.append(line); });
        db::ActionLog actionLog(
            db_.dm(), state_, clock_, regional_,
            db::HostIdentity{[] { return QStringLiteral("TEST"); }, [] { return QString(); }});
        actionLog.LoadActionTypeIDs();
        db::SystemSettings settings(db_.dm(), state_, regional_);
        settings.LoadSettings();
        DatabaseReportServices services(db_.dm(), actionLog);
        fake::RecordingOperator op;
        print::RequestPrinters printers([this] { return installed_; });

        std::vector<Ticket> tickets;
        ReportBuilder builder(
            state_, services, op, clock_, regional_, log,
            [&](report::Report& report, int, QString*) {
                Ticket t;
                t.pdf =
                    dir_.filePath(QStringLiteral("%1-%2.pdf").arg(kind).arg(tickets.size() + 1));
                report::PdfTarget target(t.pdf);
                const bool printed = report.print(target);
                t.pages = report.pages();
                tickets.push_back(std::move(t));
                return printed;
            });
        const std::unique_ptr<db::Command> lines = db_.dm().NewStoredProc();
        print::PrintEnvironment env{db_.dm(), state_, clock_,   settings, regional_, op,
                                    builder,  *lines, printers, log,      QPoint()};
        env.MarkOrdersPrinted = false;
        print::OrderPrintOperations operations(env);
        TFactorDetails header;
        LoadFactorDetails(db_.dm(), order, header);
        // The title a waiter's tablet sends with its request.
        const QString device = QStringLiteral("تبلت سالن ۱");
        if (kind == QLatin1String("invoice"))
            operations.CustomerPrintSameAsButton(order, 0, device);
        else
            operations.KitchenPrintSameAsButton(order, header.FCT_Style, device, false, QString());
        return tickets;
    }

    QStringList logLines;

private:
    TestDatabase db_;
    bool ok_ = false;
    AppState state_;
    FixedClock clock_{QDateTime(QDate(2024, 12, 15), QTime(20, 15, 0))};
    FixedRegionalSettings regional_;
    platform::PrinterSnapshot installed_;
    QTemporaryDir dir_;
};

struct FitCase {
    const char* name;
    std::uint8_t paperType;
    double widthMm;
    std::int32_t order;
    const char* kind;
};

class HeadFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(HeadFitTest, NoTwoHeadTextsOverlap) {
    const FitCase& c = GetParam();
    DemoTickets demo(c.paperType);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(c.order, QString::fromLatin1(c.kind));
    ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();

    for (const Ticket& t : tickets) {
        ASSERT_FALSE(t.pages.empty());
        EXPECT_NEAR(report::test::pdfPageSizeMm(t.pdf).width(), c.widthMm, 0.3);
        for (const QString& bandName :
             {QStringLiteral("HeaderBand1"), QStringLiteral("HeaderBand2")}) {
            const report::PlacedBand* band = t.pages.front().band(bandName);
            if (!band)
                continue;
            std::vector<const report::PlacedControl*> texts;
            for (const report::PlacedControl& p : band->controls)
                if (p.block && !p.text.trimmed().isEmpty() &&
                    p.rectMm.top() < band->rectMm.bottom())
                    texts.push_back(&p);
            int checked = 0;
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t j = i + 1; j < texts.size(); ++j, ++checked) {
                    const QRectF a = textRect(*texts[i]);
                    const QRectF b = textRect(*texts[j]);
                    EXPECT_FALSE(a.intersected(b).width() > 0.05 &&
                                 a.intersected(b).height() > 0.05)
                        << t.pdf.toStdString() << ": " << texts[i]->name.toStdString() << " \""
                        << texts[i]->text.toStdString() << "\" meets "
                        << texts[j]->name.toStdString() << " \"" << texts[j]->text.toStdString()
                        << "\" (" << a.left() << "," << a.top() << " " << a.width() << "x"
                        << a.height() << " / " << b.left() << "," << b.top() << " " << b.width()
                        << "x" << b.height() << ")";
                }
            if (bandName == QLatin1String("HeaderBand1")) {
                EXPECT_GT(checked, 20) << "the head holds its date, number and order rows";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DemoOrders, HeadFitTest,
                         ::testing::Values(FitCase{"Kitchen56", 4, 56, 1, "kitchen"},
                                           FitCase{"Kitchen78", 5, 78, 1, "kitchen"},
                                           FitCase{"KitchenA5", 2, 148, 1, "kitchen"},
                                           FitCase{"Invoice56", 4, 56, 3, "invoice"},
                                           FitCase{"Invoice78", 5, 78, 3, "invoice"},
                                           FitCase{"InvoiceA5", 2, 148, 3, "invoice"}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

struct EdgeCase {
    const char* name;
    std::uint8_t paperType;
    double widthMm;
    std::int32_t order;
    const char* kind;
    double marginMm;  // < 0: each print line's own margins (the cash box has 10 mm)
    int versionLines; // the most lines the version line may take
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class BandFitTest : public ::testing::TestWithParam<EdgeCase> {
protected:
    // The case's demo tickets, printed by the agent's own operations; their PDFs live as long
    // as the test.
    void printTickets(std::vector<Ticket>& tickets) {
        const EdgeCase& c = GetParam();
        DemoTickets& demo = demo_.emplace(c.paperType, c.marginMm);
        ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
        tickets = demo.print(c.order, QString::fromLatin1(c.kind));
        ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();
    }

private:
    std::optional<DemoTickets> demo_;
};

// The text as drawn: a control taller than its lines leaves its lower part empty.
QRectF drawnTextRect(const report::PlacedControl& c) {
    QRectF r = textRect(c);
    if (!report::FontResolver::isBarcode(c.state->font().name))
        r.setHeight(report::pxToMm(c.block->heightPx()));
    return r;
}

QString describe(const report::PlacedControl& c, const QRectF& r) {
    return QStringLiteral("%1 \"%2\" (%3,%4 %5x%6)")
        .arg(c.name, c.text)
        .arg(r.left())
        .arg(r.top())
        .arg(r.width())
        .arg(r.height());
}

// Every text of the head, the summary and the footer stands inside its band and the page, and
// the summary's texts (the totals box rows, caption and value) never print over each other.
TEST_P(BandFitTest, NoHeadOrSummaryTextIsCutOrOverlaps) {
    const EdgeCase& c = GetParam();
    std::vector<Ticket> tickets;
    ASSERT_NO_FATAL_FAILURE(printTickets(tickets));

    constexpr double kTolerance = 0.05;
    int checked = 0;
    for (const Ticket& t : tickets) {
        ASSERT_FALSE(t.pages.empty());
        const report::LaidOutPage& page = t.pages.back();
        EXPECT_NEAR(page.sizeMm.width(), c.widthMm, 0.3);
        for (const report::LaidOutPage& p : t.pages)
            for (const report::PlacedBand& band : p.bands) {
                const bool summary = band.name == QLatin1String("SummaryBand1");
                if (!summary && band.name != QLatin1String("HeaderBand1") &&
                    band.name != QLatin1String("HeaderBand2") &&
                    band.name != QLatin1String("ChildBand_Summary") &&
                    band.name != QLatin1String("FooterBand1"))
                    continue;
                std::vector<std::pair<const report::PlacedControl*, QRectF>> texts;
                for (const report::PlacedControl& pc : band.controls) {
                    // A control below its band's bottom is not drawn at all.
                    if (!pc.block || pc.text.trimmed().isEmpty() ||
                        pc.rectMm.top() >= band.rectMm.bottom() - kTolerance)
                        continue;
                    const QRectF r = drawnTextRect(pc);
                    texts.emplace_back(&pc, r);
                    ++checked;
                    const QRectF inside = band.rectMm.intersected(QRectF(QPointF(0, 0), p.sizeMm));
                    EXPECT_TRUE(r.left() >= inside.left() - kTolerance &&
                                r.right() <= inside.right() + kTolerance &&
                                r.bottom() <= inside.bottom() + kTolerance)
                        << t.pdf.toStdString() << ": " << band.name.toStdString() << " ("
                        << inside.left() << ".." << inside.right() << ", bottom " << inside.bottom()
                        << ") cuts " << describe(pc, r).toStdString();
                }
                if (!summary)
                    continue;
                for (size_t i = 0; i < texts.size(); ++i)
                    for (size_t j = i + 1; j < texts.size(); ++j) {
                        const QRectF both = texts[i].second.intersected(texts[j].second);
                        EXPECT_FALSE(both.width() > kTolerance && both.height() > kTolerance)
                            << t.pdf.toStdString() << ": "
                            << describe(*texts[i].first, texts[i].second).toStdString() << " meets "
                            << describe(*texts[j].first, texts[j].second).toStdString();
                    }
                // The rule above the grand total runs between rows, through no text.
                if (const report::PlacedControl* rule = band.control(QStringLiteral("QRPShape3"))) {
                    for (const auto& [text, r] : texts)
                        EXPECT_FALSE(rule->rectMm.center().y() > r.top() &&
                                     rule->rectMm.center().y() < r.bottom() &&
                                     rule->rectMm.left() < r.right() &&
                                     rule->rectMm.right() > r.left())
                            << t.pdf.toStdString() << ": the rule at " << rule->rectMm.center().y()
                            << " crosses " << describe(*text, r).toStdString();
                }
                for (const auto& [text, r] : texts)
                    EXPECT_GE(text->state->font().size, 5) << describe(*text, r).toStdString();

                // The version line: whole, on one line where the paper allows, else broken at
                // its separators only, never leaving the user's number alone.
                const report::PlacedControl* version = band.control(QStringLiteral("QRPLabel54"));
                ASSERT_NE(version, nullptr) << t.pdf.toStdString();
                const QStringList lines = version->text.split(u'\n');
                EXPECT_TRUE(
                    QRegularExpression(
                        QStringLiteral(
                            "^  2024/12/15 - 20:15:00 \\| Version: \\S+ \\| مهماندار سیار \\| 3$"))
                        .match(lines.join(QStringLiteral(" | ")))
                        .hasMatch())
                    << version->text.toStdString();
                EXPECT_EQ(version->block->lineCount(), lines.size()) << version->text.toStdString();
                EXPECT_LE(lines.size(), c.versionLines) << version->text.toStdString();
                for (const QString& line : lines)
                    EXPECT_NE(line.trimmed(), QStringLiteral("3")) << version->text.toStdString();
            }
    }
    EXPECT_GT(checked, 10);
}

// The column captions and cells keep clear of the thin rules between the columns.
TEST_P(BandFitTest, NoTableTextCrossesAColumnRule) {
    std::vector<Ticket> tickets;
    ASSERT_NO_FATAL_FAILURE(printTickets(tickets));

    constexpr double kTolerance = 0.05;
    int checked = 0;
    for (const Ticket& t : tickets)
        for (const report::LaidOutPage& p : t.pages)
            for (const report::PlacedBand& band : p.bands) {
                if (band.name != QLatin1String("TitleBand1") &&
                    band.name != QLatin1String("DetailBand1"))
                    continue;
                std::vector<QRectF> rules;
                for (const report::PlacedControl& pc : band.controls)
                    if (pc.kind == report::ControlKind::Shape && pc.rectMm.width() < 1)
                        rules.push_back(pc.rectMm);
                for (const report::PlacedControl& pc : band.controls) {
                    if (!pc.block || pc.text.trimmed().isEmpty())
                        continue;
                    const QRectF r = drawnTextRect(pc);
                    for (const QRectF& rule : rules) {
                        ++checked;
                        EXPECT_FALSE(rule.left() < r.right() - kTolerance &&
                                     rule.right() > r.left() + kTolerance)
                            << t.pdf.toStdString() << ": " << band.name.toStdString()
                            << ": the rule at " << rule.left() << " crosses "
                            << describe(pc, r).toStdString();
                    }
                }
            }
    EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(
    DemoOrders, BandFitTest,
    ::testing::Values(EdgeCase{"Invoice56", 4, 56, 3, "invoice", -1, 2},
                      EdgeCase{"Invoice56Margin2", 4, 56, 3, "invoice", 2, 2},
                      EdgeCase{"Invoice78", 5, 78, 3, "invoice", -1, 1},
                      EdgeCase{"Invoice78Margin2", 5, 78, 3, "invoice", 2, 1},
                      EdgeCase{"InvoiceA5", 2, 148, 3, "invoice", -1, 1},
                      EdgeCase{"Kitchen56", 4, 56, 1, "kitchen", -1, 2},
                      EdgeCase{"Kitchen56Margin10", 4, 56, 1, "kitchen", 10, 2},
                      EdgeCase{"Kitchen78", 5, 78, 1, "kitchen", -1, 1},
                      EdgeCase{"KitchenA5", 2, 148, 1, "kitchen", -1, 1}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

struct AmountCase {
    const char* name;
    std::uint8_t paperType;
    double sideMarginMm = -1;
    // Whether the table needs its rows below the engine's smallest size, which is logged.
    bool tight = false;
};

void PrintTo(const AmountCase& c, std::ostream* os) {
    *os << c.name;
}

class AmountFitTest : public ::testing::TestWithParam<AmountCase> {};

// Order 3's invoice has seven columns; its tax and toll columns are the narrowest. By their
// weights alone they are narrower on a roll than any of its amounts at a legible size.
TEST_P(AmountFitTest, AnAmountInANarrowColumnPrintsWhole) {
    DemoTickets demo(GetParam().paperType, GetParam().sideMarginMm);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(3, QStringLiteral("invoice"));
    const QString logged = demo.logLines.join(u'\n');
    EXPECT_EQ(logged.contains(QLatin1String("the rows print at")), GetParam().tight)
        << logged.toStdString();
    ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();
    const Ticket& invoice = tickets.front();

    const QString text = report::test::pdfText(invoice.pdf);
    for (const char* amount : {"1850000", "55500", "111000", "500000", "15000", "30000", "250000"})
        EXPECT_TRUE(text.contains(QLatin1String(amount))) << amount << "\n" << text.toStdString();

    int cells = 0;
    for (const report::LaidOutPage& page : invoice.pages)
        for (const report::PlacedBand& band : page.bands) {
            if (band.name != QLatin1String("DetailBand1"))
                continue;
            for (const report::PlacedControl& c : band.controls) {
                if (c.kind != report::ControlKind::DataField || !c.block)
                    continue;
                ++cells;
                const qsizetype words = c.text.split(u' ', Qt::SkipEmptyParts).size();
                EXPECT_FALSE(c.block->splitsWord())
                    << c.name.toStdString() << " \"" << c.text.toStdString() << "\" is broken";
                EXPECT_LE(c.block->lineCount(), std::max<qsizetype>(1, words))
                    << c.name.toStdString() << " \"" << c.text.toStdString() << "\"";
                EXPECT_LE(report::pxToMm(c.block->naturalWidthPx()),
                          c.rectMm.width() - 2 * report::pxToMm(c.state->marginPx()) + 0.05)
                    << c.name.toStdString() << " \"" << c.text.toStdString() << "\" is cut";
            }
        }
    EXPECT_GE(cells, 12);
}

// The cash box's 10 mm margins on a 56 mm roll leave no room for six columns even at the
// tightest size: the invoice still prints, and the log tells the installer what is missing.
TEST(AmountFit, ABandTooNarrowForTheTableStillPrintsAndSaysWhatItNeeds) {
    DemoTickets demo(4);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(3, QStringLiteral("invoice"));
    ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(report::test::pdfText(tickets.front().pdf).contains(QStringLiteral("3,515,500")));
    const QStringList tight = demo.logLines.filter(QStringLiteral("the rows print at 4 pt"));
    ASSERT_FALSE(tight.isEmpty()) << demo.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(tight.front().contains(QLatin1String("mm at 5 pt and the band leaves")))
        << tight.front().toStdString();
    EXPECT_TRUE(tight.front().contains(QLatin1String("a word still too wide is broken")));
    EXPECT_TRUE(tight.front().contains(QLatin1String("narrower page margins")));
}

INSTANTIATE_TEST_SUITE_P(DemoInvoice, AmountFitTest,
                         ::testing::Values(AmountCase{"A5", 2}, AmountCase{"Roll78", 5},
                                           AmountCase{"Roll56", 4, 2, true}),
                         [](const ::testing::TestParamInfo<AmountCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kestrel
