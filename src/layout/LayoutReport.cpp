/*
 * Takes one report from inputs to paper on a form that is reused, so settings left from an earlier
 * report are reset before new ones go on. Layout() fills the form and hands it to Finish(), which
 * fixes the band heights, prepares, prints and logs. The steps share the form and the AppState,
 * where Finish() leaves the row count and tail for the report. A failure at any step is logged and
 * ends the run with false; only a failed print can also raise a dialog.
 */
#include "layout/LayoutReport.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "layout/LineTable.h"
#include "layout/ReportHead.h"
#include "layout/ReportServices.h"
#include "layout/ReportSummary.h"
#include "layout/TRep_Form.h"
#include "report/DataSource.h"

#include <exception>

namespace kestrel {

using report::Orientation;
using report::Paper;

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
constexpr double kRuleInset = 0.7;

void SetUpPage(TRep_Form& f, const LayoutContext& c) {
    const TMyReport& p = c.Profile;
    report::PageSetup& page = f.Quickrep1.page();
    // Detaches the rows while page and controls are reset; Layout() attaches them again
    // afterwards.
    f.Quickrep1.setDataSource(nullptr);
    page.setLeftMargin(p.LeftMargin);
    page.setRightMargin(p.RightMargin);
    page.setTopMargin(p.TopMargin);
    page.setBottomMargin(p.BottomMargin);
    switch (p.PaperType) {
    case 0:
        page.setPaper(Paper::A4);
        page.setOrientation(Orientation::Portrait);
        break;
    case 1:
        page.setPaper(Paper::A4);
        page.setOrientation(Orientation::Landscape);
        break;
    case 2:
        page.setPaper(Paper::A5);
        page.setOrientation(Orientation::Portrait);
        break;
    case 3:
        page.setPaper(Paper::A5);
        page.setOrientation(Orientation::Landscape);
        break;
    default:
        // The orientation first: turning custom paper swaps its width and length.
        page.setPaper(Paper::Custom);
        page.setOrientation(Orientation::Portrait);
        // PaperType 4 is the 56 mm roll; any value not listed above falls to 78 mm.
        page.setWidth(p.PaperType == 4 ? 56 : 78);
        break;
    }
    // Read once paper, orientation and width are set, or it would hold the width of the page
    // before.
    f.PrintPageWidth = page.width();
    f.QRLineInTitle->setWidth(f.HeaderBand1->width() - kRuleInset);
    page.frame().setAll(c.state.ShowFactorBorder);
}

// Brings the numbered controls back to a known state. The arrays count from 1. Caption labels,
// cells and separators all start disabled, and the line table enables just those its columns use,
// so a report with four columns shows nothing of an earlier one with nine.
void ResetNumberedControls(TRep_Form& f, const LayoutContext& c) {
    const TMyReport& p = c.Profile;
    const PrintReportInputs& in = c.Inputs;
    const double size = p.FontSize;
    for (int i = 1; i <= 54; ++i) {
        report::Label& l = *f.MyQrtLabel[i];
        if (i < 13)
            l.setEnabled(false);
        if (i >= 14)
            l.setHeight(4.5);
        // Replaces the whole font but carries the label's own colour over.
        l.setFont(report::Font{p.FontName, size, report::FontStyleFlag::Bold, l.font().color});
    }
    for (int i = 1; i <= 13; ++i) {
        report::DataField& cell = *f.MyQrtDbText[i];
        cell.setDataSource(nullptr);
        cell.setColumn(QString());
        cell.setEnabled(false);
        cell.setFontName(p.FontName);
        // Kitchen rows print five points larger: a FontSize of 9 gives 14.
        cell.setFontSize(in.IsKitchen ? size + 5 : size);
    }
    for (int i = 1; i <= 12; ++i) {
        f.MyQrtLineTop[i]->setEnabled(false);
        f.MyQrtLineLow[i]->setEnabled(false);
    }

    f.QRShape_Sum->setBrushColor(kSilver);
    f.TitleBand1->setColor(kSilver);

    f.QRSysData1->setFontName(p.FontName);
    f.QRSysData1->setFontSize(size);
    f.QRExpr1->setFontName(p.FontName);
    f.QRExpr1->setFontSize(size);
    f.QRExpr2->setFontName(p.FontName);
    f.QRExpr2->setFontSize(size);
    f.QRPLabel46->setFontName(p.FontName);
    f.QRPLabel46->setFontSize(size);
    f.QRPLabel22->setFontName(p.Title_FontName);
    f.QRPLabel22->setFontSize(p.TitleFontSize + 2);
    f.QRPLabel16->setFontName(p.Title_FontName);
    f.QRPLabel16->setFontSize(p.TitleFontSize);
    const QString titr = QStringLiteral("B Titr");
    f.QRPLabel25->setFontName(titr);
    f.QRPLabel26->setFontName(titr);
    f.QRPLabel26->setFontSize(size + 5);
    f.QRPLabel28->setFontSize(size + 2);
    f.QRPLabel42->setFontName(titr);
    f.QRPLabel43->setFontName(titr);
    f.QRPLabel43->setFontSize(size + 1);
    // The step shrinks at 10, so sizes 9 and 10 both give 14 and size 12 gives 16.
    const double typeSize = p.FontSize < 10 ? size + 5 : size + 4;
    f.QRPLabel47->setFontName(titr);
    f.QRPLabel47->setFontSize(typeSize);
    f.QRPLabel49->setFontName(titr);
    f.QRPLabel49->setFontSize(typeSize);
}

// Counts the comments that will take a band of their own; a null list counts as none.
int NonEmptyComments(const AppState& s) {
    int n = 0;
    if (s.LineComments)
        for (const QString& comment : *s.LineComments)
            if (!comment.isEmpty())
                ++n;
    return n;
}

// Runs last, since it measures the bands as the head, table and summary left them. Prepares before
// it prints, and writes the action-log row only after the print step reported success.
bool Finish(TRep_Form& f, const LayoutContext& c) {
    const PrintReportInputs& in = c.Inputs;
    AppState& s = c.state;

    f.QRPLabel32->setEnabled(false);
    f.QRPLabel48->setEnabled(false);

    // These two kinds have no rows to count, even when a data set is open.
    if (in.ReportKind == ReportKind::Message || in.ReportKind == ReportKind::AmountOnly)
        s.ReportRowCount = 0;
    else
        s.ReportRowCount = c.RowsOpen && c.Rows ? c.Rows->recordCount() : 0;

    if (in.ShowLines) {
        s.ReportTailExtra = 5;
    } else {
        s.ReportTailExtra = 0;
        f.TitleBand1->setHeight(0);
        f.DetailBand1->setHeight(0);
        f.SummaryBand1->setHeight(0);
        f.ChildBand1->setHeight(0);
        // The version line stays: under the message, in the room the empty summary band
        // leaves to its child.
        report::Label& version = *f.QRPLabel54;
        // The top is taken from the child band's height before that band grows: at a height of 10
        // the label starts at 11, and the band then stretches to the label's bottom.
        version.setTop(f.ChildBand_Summary->height() + 1);
        f.ChildBand_Summary->setHeight(version.bottom());
        // The summary band is now zero high, so clipping to it would cut off what it still draws.
        f.SummaryBand1->setClipControls(false);
    }

    const int comments = f.ShowChildBand ? NonEmptyComments(s) : 0;
    const report::PageSetup& page = f.Quickrep1.page();
    // A band that does not print takes no paper: the type band of a ticket without a time
    // keeps its design height, which would stand as a blank above the footer.
    auto paper = [](const report::Band& band) { return band.enabled() ? band.height() : 0.0; };
    // Must follow the collapse above, or bands set to zero would still count. Detail rows are not
    // in this sum. The comment band counts once for each non-empty comment: three comments at 6 mm
    // add 18 mm.
    f.ReportHeight = paper(*f.HeaderBand1) + paper(*f.HeaderBand2) + paper(*f.TitleBand1) +
                     comments * paper(*f.ChildBand1) + paper(*f.SummaryBand1) +
                     paper(*f.ChildBand_Summary) + paper(*f.FooterBand1) + page.topMargin() +
                     page.bottomMargin();

    if (!f.Quickrep1.prepare()) {
        c.log.write(QStringLiteral("Report \"%1\" could not be prepared: %2")
                        .arg(Trim(c.WindowTitle), f.Quickrep1.lastError()));
        return false;
    }
    s.CommentRowIndex = 0;

    f.Quickrep1.setPrintQuality(300);
    f.Quickrep1.setOpensCashDrawer(in.OpensCashDrawer);
    f.HeaderBand1->setTransparent(true);
    f.SummaryBand1->setTransparent(true);
    QString error;
    bool printed = false;
    try {
        // An empty print step is never called; it leaves printed false and gets its own reason
        // below. An exception is caught here too, so that it takes the same path as a printer's
        // refusal and the operator hears of it.
        printed = c.print && c.print(f.Quickrep1, in.PrinterIndex, &error);
        if (!c.print)
            error = QStringLiteral("no printer output is set up");
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!printed) {
        // A printer that said what is wrong gives the operator's text on a line of its own.
        const qsizetype line = error.indexOf(u'\n');
        // Copied before the cut below: "offline\nText" gives the operator "Text" and leaves
        // "offline" for the log.
        const QString operatorText = line < 0 ? QString() : error.mid(line + 1);
        if (line >= 0)
            error.truncate(line);
        c.log.write(QStringLiteral("Report \"%1\" was not printed on printer %2: %3")
                        .arg(Trim(c.WindowTitle))
                        .arg(in.PrinterIndex)
                        .arg(error));
        // Asked after the log entry is written, so a waiting ticket skips the dialog but not the
        // log.
        if (c.failureWaits && c.failureWaits())
            return false;
        c.op.ShowMsg(operatorText.isEmpty() ? QStringLiteral("چاپگر ") : operatorText,
                     MsgKind::Error, MsgButtons::Ok, MsgLayout::CentredRightToLeft);
        return false;
    }

    // The paper is already out, so a row reported as not written is logged and the result stays
    // true.
    if (!c.services.InsertActionLog(s.ac_PrintID, c.services.LookupFormID(in.FormName),
                                    c.WindowTitle, 1, in.FactorID))
        c.log.write(QStringLiteral("Report \"%1\" was printed but its action-log row was not "
                                   "written: %2")
                        .arg(Trim(c.WindowTitle), c.services.lastError().isEmpty()
                                                      ? QStringLiteral("no reason given")
                                                      : c.services.lastError()));
    return true;
}

// Order matters here: page and reset come before the table and head, which build on them, and
// Finish() comes last.
bool Layout(TRep_Form& f, const LayoutContext& c) {
    const PrintReportInputs& in = c.Inputs;
    AppState& s = c.state;

    // Decides whether Finish() counts comment bands into the report's height.
    f.ShowChildBand = in.IsKitchen || s.PrintCommentRowsInCustomerFactor;
    f.CommentBandCount = 0;

    ReportHead head(f, c);
    // Runs before the reset, so a font name or size it gave a numbered label would be overwritten
    // there.
    head.LayoutDateTimeAndTypes();

    f.QRPLabel22->setText(in.HeaderTitle);
    f.QRPLabel16->setText(in.ReportTitle);
    f.QRPLabel21->setText(c.SoftwareName);
    f.QRPLabel18->setText(c.TimeCaption);
    f.QRPLabel19->setText(c.DateCaption);
    f.HeaderBand1->setColor(Qt::white);
    f.QRPLabel16->setEnabled(true);
    f.QRPLabel22->setEnabled(true);

    f.Quickrep1.setTitle(QStringLiteral("Kestrel System"));
    f.Quickrep1.setFileName(in.TicketName);
    f.Quickrep1.setSource(QStringLiteral("print line %1").arg(in.PrintLineID));

    SetUpPage(f, c);
    ResetNumberedControls(f, c);

    f.SummaryBand1->setEnabled(true);
    f.Quickrep1.setDataSource(c.Rows);

    if (in.ShowLines) {
        f.DetailBand1->setEnabled(true);
        f.TitleBand1->setEnabled(true);
        QString error;
        // A table that cannot be laid out ends the report before anything is prepared or printed,
        // with a log entry and no dialog.
        if (!LayoutLineTable(f, c, &error)) {
            c.log.write(
                QStringLiteral("Report \"%1\" not printed: %2").arg(Trim(c.WindowTitle), error));
            return false;
        }
    } else {
        f.DetailBand1->setEnabled(false);
        f.TitleBand1->setEnabled(false);
    }

    head.LayoutHead();
    // Gets the same head object that laid out the types and the head, so the summary can build on
    // its results.
    ReportSummary summary(f, c, head);
    summary.Layout();

    return Finish(f, c);
}

} // namespace

// Turns an exception from the layout into a log entry and false, so that one faulty report does
// not stop its caller.
bool LayoutReport(TRep_Form& Form, const LayoutContext& Context) {
    try {
        return Layout(Form, Context);
    } catch (const std::exception& e) {
        Context.log.write(QStringLiteral("Report \"%1\" could not be laid out: %2")
                              .arg(Trim(Context.WindowTitle), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Context.log.write(
            QStringLiteral("Report \"%1\" could not be laid out").arg(Trim(Context.WindowTitle)));
    }
    return false;
}

} // namespace kestrel
