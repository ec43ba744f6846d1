#pragma once

#include "report/Report.h"

#include <array>

namespace kestrel {

class Clock;
struct AppState;

// The one report form every ticket, invoice and message is printed on: the bands and named
// controls with their design values, and the handlers that keep the page length, the row
// banding and the comment rows right while the engine runs. The builder makes a fresh form
// per print job and changes its controls through the pointers below, which stay valid for
// the form's life. Design geometry is for A4 landscape (bands 277 mm wide); every label and
// field reads right to left.
class TRep_Form final {
public:
    // Runs FormCreate.
    TRep_Form(AppState& state, const Clock& clock);
    TRep_Form(const TRep_Form&) = delete;
    TRep_Form& operator=(const TRep_Form&) = delete;

    report::Report Quickrep1;

    // Bands, in print order.
    report::Band* HeaderBand1 = nullptr;       // page header (title when HeaderBand2 is unused)
    report::Band* HeaderBand2 = nullptr;       // title: payment and order type
    report::Band* TitleBand1 = nullptr;        // column header
    report::Band* DetailBand1 = nullptr;       // one order line per row
    report::Band* ChildBand1 = nullptr;        // the line's comment, after DetailBand1
    report::Band* SummaryBand1 = nullptr;      // totals, description, footer texts
    report::Band* ChildBand_Summary = nullptr; // message of reports without lines
    report::Band* FooterBand1 = nullptr;       // page footer: the credit line

    // HeaderBand1 (the numbered labels are listed below).
    report::Image* ImageLogo = nullptr;
    report::Shape* QRShape_Title = nullptr;
    report::Shape* QRShape_SubTitle = nullptr;
    report::Shape* LineBottomTitle = nullptr;
    report::Shape* LineBottomSubTitle = nullptr;
    report::Expression* QRExpr1 = nullptr; // TIME
    report::Expression* QRExpr2 = nullptr; // PAGENUMBER, disabled
    report::Memo* QRPMemo_Address = nullptr;
    report::Memo* QRPMemo_Barcode = nullptr;

    // HeaderBand2.
    report::Shape* QRLineInTitle = nullptr;

    // TitleBand1 and DetailBand1: row-number separators and the column separators.
    report::Shape* QRPShape1 = nullptr;
    report::Shape* QRPShape2 = nullptr;
    report::SysData* QRSysData1 = nullptr; // running detail number
    report::Shape* top0 = nullptr;
    report::Shape* top1 = nullptr;
    report::Shape* top2 = nullptr;
    report::Shape* top3 = nullptr;
    report::Shape* top4 = nullptr;
    report::Shape* top5 = nullptr;
    report::Shape* top6 = nullptr;
    report::Shape* top7 = nullptr;
    report::Shape* top8 = nullptr;
    report::Shape* top9 = nullptr;
    report::Shape* top10 = nullptr;
    report::Shape* low0 = nullptr;
    report::Shape* low1 = nullptr;
    report::Shape* low2 = nullptr;
    report::Shape* low3 = nullptr;
    report::Shape* low4 = nullptr;
    report::Shape* low5 = nullptr;
    report::Shape* low6 = nullptr;
    report::Shape* low7 = nullptr;
    report::Shape* low8 = nullptr;
    report::Shape* low9 = nullptr;
    report::Shape* low10 = nullptr;

    // SummaryBand1.
    report::Shape* QRShape_Sum = nullptr;
    report::Shape* QRPShape3 = nullptr;
    report::Memo* QRPMemo_Desc = nullptr;
    report::Memo* QRPMemo_Barcode_Role = nullptr;
    report::Memo* QRPMemo_SpecialText = nullptr;
    report::Memo* QRPMemo_FirstAds = nullptr;
    report::Memo* QRPMemo_SecondAds = nullptr;
    report::Memo* QRPMemo_ThirdAds = nullptr;
    report::Memo* QRPMemo_FourthAds = nullptr;

    // ChildBand_Summary.
    report::Memo* QRPMemo_OtherMsg = nullptr;
    report::Shape* FooterLine2 = nullptr;
    report::Shape* FooterLine3 = nullptr;
    report::Shape* FooterLine4 = nullptr;

    // FooterBand1.
    report::Shape* QRShape_Kestrel = nullptr;
    report::Shape* FooterLine1 = nullptr;
    report::Shape* FooterBottomLine = nullptr;

    // The numbered labels: 1-12 column captions and 13 the row-number caption (TitleBand1);
    // 14-20, 22-32 and 46 the head (HeaderBand1); 47 and 49 HeaderBand2; 36-45, 48 and 50-54
    // the summary; 33-35 ChildBand_Summary; 21 the credit line (FooterBand1).
    report::Label* QRPLabel1 = nullptr;
    report::Label* QRPLabel2 = nullptr;
    report::Label* QRPLabel3 = nullptr;
    report::Label* QRPLabel4 = nullptr;
    report::Label* QRPLabel5 = nullptr;
    report::Label* QRPLabel6 = nullptr;
    report::Label* QRPLabel7 = nullptr;
    report::Label* QRPLabel8 = nullptr;
    report::Label* QRPLabel9 = nullptr;
    report::Label* QRPLabel10 = nullptr;
    report::Label* QRPLabel11 = nullptr;
    report::Label* QRPLabel12 = nullptr;
    report::Label* QRPLabel13 = nullptr;
    report::Label* QRPLabel14 = nullptr;
    report::Label* QRPLabel15 = nullptr;
    report::Label* QRPLabel16 = nullptr;
    report::Label* QRPLabel17 = nullptr;
    report::Label* QRPLabel18 = nullptr;
    report::Label* QRPLabel19 = nullptr;
    report::Label* QRPLabel20 = nullptr;
    report::Label* QRPLabel21 = nullptr;
    report::Label* QRPLabel22 = nullptr;
    report::Label* QRPLabel23 = nullptr;
    report::Label* QRPLabel24 = nullptr;
    report::Label* QRPLabel25 = nullptr;
    report::Label* QRPLabel26 = nullptr;
    report::Label* QRPLabel27 = nullptr;
    report::Label* QRPLabel28 = nullptr;
    report::Label* QRPLabel29 = nullptr;
    report::Label* QRPLabel30 = nullptr;
    report::Label* QRPLabel31 = nullptr;
    report::Label* QRPLabel32 = nullptr;
    report::Label* QRPLabel33 = nullptr;
    report::Label* QRPLabel34 = nullptr;
    report::Label* QRPLabel35 = nullptr;
    report::Label* QRPLabel36 = nullptr;
    report::Label* QRPLabel37 = nullptr;
    report::Label* QRPLabel38 = nullptr;
    report::Label* QRPLabel39 = nullptr;
    report::Label* QRPLabel40 = nullptr;
    report::Label* QRPLabel41 = nullptr;
    report::Label* QRPLabel42 = nullptr;
    report::Label* QRPLabel43 = nullptr;
    report::Label* QRPLabel44 = nullptr;
    report::Label* QRPLabel45 = nullptr;
    report::Label* QRPLabel46 = nullptr;
    report::Label* QRPLabel47 = nullptr;
    report::Label* QRPLabel48 = nullptr;
    report::Label* QRPLabel49 = nullptr;
    report::Label* QRPLabel50 = nullptr;
    report::Label* QRPLabel51 = nullptr;
    report::Label* QRPLabel52 = nullptr;
    report::Label* QRPLabel53 = nullptr;
    report::Label* QRPLabel54 = nullptr;

    // The data fields: 1-12 the cells of the columns (DetailBand1), 13 the comment (ChildBand1).
    report::DataField* QRPDBText1 = nullptr;
    report::DataField* QRPDBText2 = nullptr;
    report::DataField* QRPDBText3 = nullptr;
    report::DataField* QRPDBText4 = nullptr;
    report::DataField* QRPDBText5 = nullptr;
    report::DataField* QRPDBText6 = nullptr;
    report::DataField* QRPDBText7 = nullptr;
    report::DataField* QRPDBText8 = nullptr;
    report::DataField* QRPDBText9 = nullptr;
    report::DataField* QRPDBText10 = nullptr;
    report::DataField* QRPDBText11 = nullptr;
    report::DataField* QRPDBText12 = nullptr;
    report::DataField* QRPDBText13 = nullptr;

    // Numbered access as the design counts: index 0 is unused (null), MyQrtLabel[i] is
    // QRPLabel<i> (1..54), MyQrtDbText[i] is QRPDBText<i> (1..13). MyQrtLineTop[i] and
    // MyQrtLineLow[i] (1..12) are the separators on the right edge of column i: entries 1 and
    // 2 are both top0/low0, entry i >= 3 is top<i-2>/low<i-2>.
    std::array<report::Label*, 55> MyQrtLabel{};
    std::array<report::DataField*, 14> MyQrtDbText{};
    std::array<report::Shape*, 13> MyQrtLineTop{};
    std::array<report::Shape*, 13> MyQrtLineLow{};

    // Detail rows printed so far in the current pass.
    int RowNo = 0;
    // Comment rows printed (over all passes of this form).
    int CommentBandCount = 0;
    // Paper width in millimetres, set by the builder.
    double PrintPageWidth = 0;
    // Height in millimetres of everything but the detail rows, set by the builder.
    double ReportHeight = 0;
    // Comment rows are printed under the lines.
    bool ShowChildBand = false;
    // Rows are measured before they print (the setting WordWrapInPrintData at creation).
    bool DetailBand1PreCalculateBandHeight = false;

    // The form's handlers, attached to the report and its bands.
    void FormCreate();
    void Quickrep1BeforePrint(report::Report& Sender, bool& PrintReport);
    void DetailBand1BeforePrint(report::Band& Sender, bool& PrintBand);
    void ChildBand1BeforePrint(report::Band& Sender, bool& PrintBand);
    void Quickrep1AfterPrint();

    // Accumulated detail-row height of the passes so far (pixels when rows wrap).
    double sumDetailBandHeight() const { return SumDetailBandHeight; }

private:
    void designReport();
    void designHeader();
    void designTable();
    void designSummary();

    AppState& state_;
    // Expanded height of the detail row being printed, pixels.
    double DetailBand_Height = 0;
    double SumDetailBandHeight = 0;
};

} // namespace kestrel
