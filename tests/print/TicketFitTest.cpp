// The demo restaurant's real tickets on every roll and sheet width: the head's texts never
// print over each other, and an amount in a narrow column is never split over two lines.
#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/SystemSettings.h"
#include "layout/DatabaseReportServices.h"
#include "layout/ReportBuilder.h"
#include "layout/TRep_Form.h"
#include "order/FactorHeader.h"
#include "platform/PrinterSnapshot.h"
#include "print/OrderPrintOperations.h"
#include "print/PrintEnvironment.h"
#include "printer/RequestPrinters.h"
#include "report/FontResolver.h"
#include "report/PdfTarget.h"
#include "report/ReportTestSupport.h"
#include "report/Shape.h"
#include "report/TextBlock.h"
#include "support/RecordingOperator.h"
#include "support/TestDatabase.h"

#include <QImage>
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

    // kind: "kitchen", "invoice" or "message" (a waiter's message to the order's kitchens).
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
            operations.KitchenPrintSameAsButton(order, header.FCT_Style, device,
                                                kind == QLatin1String("message"),
                                                QStringLiteral("میز ۵ را به میز ۷ منتقل کنید"));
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
                // its separators only, its lines starting at one edge, never leaving the
                // user's number alone; the footer's bar stays clear of its last line.
                const report::PlacedControl* version = band.control(QStringLiteral("QRPLabel54"));
                ASSERT_NE(version, nullptr) << t.pdf.toStdString();
                const QStringList lines = version->text.split(u'\n');
                EXPECT_TRUE(
                    QRegularExpression(QStringLiteral("^(  )?2024/12/15 - 20:15:00 \\| Version: "
                                                      "\\S+ \\| مهماندار سیار \\| 3$"))
                        .match(lines.join(QStringLiteral(" | ")))
                        .hasMatch())
                    << version->text.toStdString();
                EXPECT_EQ(version->block->lineCount(), lines.size()) << version->text.toStdString();
                EXPECT_LE(lines.size(), c.versionLines) << version->text.toStdString();
                for (const QString& line : lines) {
                    EXPECT_NE(line.trimmed(), QStringLiteral("3")) << version->text.toStdString();
                    if (lines.size() > 1) {
                        EXPECT_FALSE(line.startsWith(u' ')) << version->text.toStdString();
                    }
                }
                EXPECT_LE(drawnTextRect(*version).bottom(), band.rectMm.bottom() - 0.4)
                    << describe(*version, drawnTextRect(*version)).toStdString();
            }
    }
    EXPECT_GT(checked, 10);
}

// Where a placed text's letters stand: its lines' width inside the control's margins, placed
// by its alignment, as high as its lines.
QRectF lettersRect(const report::PlacedControl& c) {
    const double margin = report::pxToMm(c.state->marginPx());
    const QRectF inner = c.rectMm.adjusted(margin, 0, -margin, 0);
    const double width = std::min(inner.width(), report::pxToMm(c.block->naturalWidthPx()));
    double left = inner.left();
    if (c.state->alignment() == report::Alignment::Right)
        left = inner.right() - width;
    else if (c.state->alignment() == report::Alignment::Center)
        left += (inner.width() - width) / 2;
    return QRectF(left, c.rectMm.top(), width, report::pxToMm(c.block->heightPx()));
}

// The column captions and cells keep clear of the thin rules between the columns: their
// letters stand half a millimetre or more from a rule, an amount as wide as its column too.
TEST_P(BandFitTest, NoTableTextCrossesAColumnRule) {
    std::vector<Ticket> tickets;
    ASSERT_NO_FATAL_FAILURE(printTickets(tickets));

    constexpr double kClearance = 0.45;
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
                    const QRectF r = lettersRect(pc);
                    for (const QRectF& rule : rules) {
                        ++checked;
                        EXPECT_FALSE(rule.left() < r.right() + kClearance &&
                                     rule.right() > r.left() - kClearance)
                            << t.pdf.toStdString() << ": " << band.name.toStdString()
                            << ": the rule at " << rule.left() << " is within " << kClearance
                            << " mm of " << describe(pc, r).toStdString();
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
    // Whether the table needs its rows below the smallest legible size, which is logged.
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
    EXPECT_TRUE(tight.front().contains(QLatin1String("mm at 6 pt and the band leaves")))
        << tight.front().toStdString();
    EXPECT_TRUE(tight.front().contains(QLatin1String("a word still too wide is broken")));
    EXPECT_TRUE(tight.front().contains(QLatin1String("narrower page margins")));
}

class NarrowRollTest : public ::testing::TestWithParam<const char*> {};

// The narrow roll's kitchen ticket and invoice: the customer's "(4 نفر)" stays whole, the
// head's last row keeps clear of the black type band under it, the black status boxes of
// consecutive rows stand apart, and no caption or row prints below 6 pt.
TEST_P(NarrowRollTest, BracketsStayWholeAndNothingTouchesOrShrinksUnreadably) {
    DemoTickets demo(4, 1);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(1, QString::fromLatin1(GetParam()));
    ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();
    for (const Ticket& t : tickets) {
        SCOPED_TRACE(t.pdf.toStdString());
        const QString text = report::test::pdfText(t.pdf);
        const QStringList persons =
            text.split(u'\n').filter(report::test::normalisedText(QStringLiteral("نفر")));
        ASSERT_FALSE(persons.isEmpty()) << text.toStdString();
        for (const QString& line : persons)
            EXPECT_TRUE(line.contains(u'4')) << text.toStdString();
        const report::LaidOutPage& page = t.pages.front();
        const report::PlacedBand* head = page.band(QStringLiteral("HeaderBand1"));
        ASSERT_NE(head, nullptr);
        for (const report::PlacedControl& c : head->controls)
            if (c.block && !c.text.trimmed().isEmpty() && c.rectMm.top() < head->rectMm.bottom()) {
                EXPECT_LE(drawnTextRect(c).bottom(), head->rectMm.bottom() - 0.5)
                    << describe(c, drawnTextRect(c)).toStdString();
            }
        // 6 pt at least; a table too wide for the roll even then (the invoice's seven
        // columns) prints smaller, as the log says, its captions never below its rows.
        const bool tight = !demo.logLines.filter(QStringLiteral("the rows print at")).isEmpty();
        double captionSize = 1e9;
        double rowSize = 1e9;
        const report::PlacedControl* previousBox = nullptr;
        for (const report::PlacedBand& band : page.bands) {
            if (band.name == QLatin1String("TitleBand1"))
                for (const report::PlacedControl& c : band.controls)
                    if (c.block && !c.text.trimmed().isEmpty())
                        captionSize = std::min(captionSize, c.state->font().size);
            if (band.name != QLatin1String("DetailBand1")) {
                if (band.name != QLatin1String("ChildBand1"))
                    previousBox = nullptr;
                continue;
            }
            for (const report::PlacedControl& c : band.controls) {
                if (c.block)
                    rowSize = std::min(rowSize, c.state->font().size);
                if (c.kind != report::ControlKind::DataField || c.state->transparent())
                    continue;
                // A filled box: the next row's starts clearly below this one's end.
                if (previousBox) {
                    EXPECT_GE(c.rectMm.top() - previousBox->rectMm.bottom(), 0.4)
                        << previousBox->text.toStdString() << " / " << c.text.toStdString();
                }
                previousBox = &c;
            }
        }
        EXPECT_GE(rowSize, tight ? 4 : 6);
        EXPECT_GE(captionSize, std::min(6.0, rowSize));
        EXPECT_LT(captionSize, 1e9);
    }
}

INSTANTIATE_TEST_SUITE_P(DemoOrder1, NarrowRollTest, ::testing::Values("kitchen", "invoice"));

struct DemoMessageCase {
    const char* name;
    std::uint8_t paperType;
    double widthMm;
};

void PrintTo(const DemoMessageCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoMessageTest : public ::testing::TestWithParam<DemoMessageCase> {};

// A waiter's message: the rule under the heading runs across the band, and the ticket ends
// where its footer does, with no blank above it.
TEST_P(DemoMessageTest, RuleSpansTheBandAndTheTicketIsAsLongAsItsContent) {
    const DemoMessageCase& c = GetParam();
    DemoTickets demo(c.paperType);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(1, QStringLiteral("message"));
    ASSERT_FALSE(tickets.empty()) << demo.logLines.join(u'\n').toStdString();
    for (const Ticket& t : tickets) {
        SCOPED_TRACE(t.pdf.toStdString());
        ASSERT_EQ(t.pages.size(), 1u);
        const report::LaidOutPage& page = t.pages.front();
        const QSizeF size = report::test::pdfPageSizeMm(t.pdf);
        EXPECT_NEAR(size.width(), c.widthMm, 0.3);
        const report::PlacedBand& footer = page.bands.back();
        ASSERT_EQ(footer.name, QLatin1String("FooterBand1"));
        double content = 0;
        for (const report::PlacedBand& band : page.bands)
            if (&band != &footer && band.rectMm.height() > 0)
                content = std::max(content, band.rectMm.bottom());
        EXPECT_NEAR(footer.rectMm.top(), content, 0.3);
        EXPECT_NEAR(size.height(), footer.rectMm.bottom(), 0.3);

        // On paper: the row of the heading's rule is dark across the band, and nothing else
        // draws a rule of its own under the heading.
        const report::PlacedBand* head = page.band(QStringLiteral("HeaderBand1"));
        ASSERT_NE(head, nullptr);
        const report::PlacedControl* rule = head->control(QStringLiteral("LineBottomTitle"));
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(page.band(QStringLiteral("SummaryBand1"))->control(QStringLiteral("QRShape_Sum")),
                  nullptr);
        const QString prefix = t.pdf.chopped(4);
        report::test::runTool(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QStringLiteral("203"), QStringLiteral("-gray"),
                               QStringLiteral("-png"), QStringLiteral("-singlefile"), t.pdf,
                               prefix});
        const QImage picture =
            QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(picture.isNull());
        const double dotsPerMm = picture.width() / size.width();
        const int y = int(rule->rectMm.center().y() * dotsPerMm);
        const int from = int(head->rectMm.left() * dotsPerMm) + 2;
        const int to = int(head->rectMm.right() * dotsPerMm) - 2;
        int dark = 0;
        for (int x = from; x < to; ++x) {
            int darkest = 255;
            for (int dy = -1; dy <= 1; ++dy)
                darkest = std::min<int>(darkest, picture.constScanLine(y + dy)[x]);
            dark += darkest < 100;
        }
        EXPECT_GE(dark, 0.95 * (to - from))
            << "the heading's rule covers " << dark << " of " << to - from << " dots";
    }
}

INSTANTIATE_TEST_SUITE_P(DemoOrder1, DemoMessageTest,
                         ::testing::Values(DemoMessageCase{"Roll56", 4, 56},
                                           DemoMessageCase{"Roll78", 5, 78}),
                         [](const ::testing::TestParamInfo<DemoMessageCase>& info) {
                             return std::string(info.param.name);
                         });

// Order 1 on the cash box's A5 sheets: the food receipt and the drinks and dessert receipts
// of the split invoice. A receipt without totals draws no empty totals box (a stray rule
// under its table), every receipt's captions print at one size, and the restaurant's and the
// customer's phone numbers read in their own order.
TEST(SplitInvoice, ReceiptsMatchAndPhoneNumbersReadInOrder) {
    DemoTickets demo(2);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    const std::vector<Ticket> tickets = demo.print(1, QStringLiteral("invoice"));
    ASSERT_EQ(tickets.size(), 3u) << demo.logLines.join(u'\n').toStdString();
    std::optional<double> tollCaption;
    for (const Ticket& t : tickets) {
        SCOPED_TRACE(t.pdf.toStdString());
        for (const report::LaidOutPage& page : t.pages)
            for (const report::PlacedBand& band : page.bands)
                for (const report::PlacedControl& c : band.controls) {
                    if (c.kind == report::ControlKind::Shape &&
                        static_cast<const report::Shape&>(*c.state).shape() ==
                            report::ShapeKind::Rectangle) {
                        EXPECT_GT(c.rectMm.height(), 1) << c.name.toStdString();
                    }
                    if (band.name == QLatin1String("TitleBand1") &&
                        c.text == QStringLiteral("عوارض")) {
                        if (!tollCaption)
                            tollCaption = c.state->font().size;
                        EXPECT_EQ(c.state->font().size, *tollCaption);
                    }
                }
    }
    ASSERT_TRUE(tollCaption.has_value());
    const QString food = report::test::pdfText(tickets.front().pdf);
    for (const char* number : {"021-22334455", "021-88001122"})
        EXPECT_TRUE(food.contains(QLatin1String(number))) << number << "\n" << food.toStdString();
}

INSTANTIATE_TEST_SUITE_P(DemoInvoice, AmountFitTest,
                         ::testing::Values(AmountCase{"A5", 2}, AmountCase{"Roll78", 5, -1, true},
                                           AmountCase{"Roll56", 4, 2, true}),
                         [](const ::testing::TestParamInfo<AmountCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kestrel
