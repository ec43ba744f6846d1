/*
 * Turns one set of print inputs into a laid-out report. The profile of the print line is read and
 * its gaps filled, the texts are fitted on a copy of the inputs, and the rows are wrapped so that
 * their texts go through the same fitter. All of it is gathered in one context for LayoutReport,
 * whose result is the return value. The order matters: the title needs fitted texts, the default
 * face needs the form, and the fitter reports only after the layout has read the rows.
 */
#include "layout/ReportBuilder.h"

#include "common/AppState.h"
#include "common/Log.h"
#include "common/Text.h"
#include "db/Command.h"
#include "layout/CommandDataSource.h"
#include "layout/LayoutReport.h"
#include "layout/PrintableRows.h"
#include "layout/ReportServices.h"
#include "layout/TRep_Form.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace kestrel {

ReportBuilder::ReportBuilder(AppState& state, ReportServices& services, Operator& op,
                             const Clock& clock, const RegionalSettings& regional, const Log& log,
                             ReportPrintStep print)
    : state_(state), services_(services), op_(op), clock_(clock), regional_(regional), log_(log),
      print_(std::move(print)) {}

// Trim only decides whether there is a number; the number itself is appended as it came. A blank
// one gives the report title alone, without the label.
QString ReportBuilder::WindowTitle(const QString& ReportTitle, const QString& NumberText) {
    if (Trim(NumberText).isEmpty())
        return ReportTitle;
    return ReportTitle + QStringLiteral(" شماره: ") + NumberText;
}

// Adapts a database command to the row interface. The adapter lives here until the inner call
// returns, and without a DataSet the report gets null rows that count as not open.
bool ReportBuilder::PrintReport(const PrintReportInputs& Inputs) {
    std::unique_ptr<print::CommandDataSource> rows;
    if (Inputs.DataSet)
        rows = std::make_unique<print::CommandDataSource>(*Inputs.DataSet);
    return PrintReport(Inputs, rows.get(), Inputs.DataSet && Inputs.DataSet->isOpen());
}

bool ReportBuilder::PrintReport(const PrintReportInputs& Inputs, report::DataSource* Rows,
                                bool RowsOpen) {
    TMyReport profile;
    services_.ReadPrintProfile(Inputs.PrintLineID, profile);
    if (const QString problem = services_.lastError(); !problem.isEmpty())
        log_.write(QStringLiteral("Print line %1: its profile could not be read in full (%2); "
                                  "it prints on paper type %3 with defaults for the rest")
                       .arg(Inputs.PrintLineID)
                       .arg(problem)
                       .arg(profile.PaperType));

    // Sizes of 0 would print the table's rows 0 mm high and the texts unreadably small.
    if (profile.FontName.isEmpty() || profile.FontSize == 0 || profile.Title_FontName.isEmpty() ||
        profile.TitleFontSize == 0) {
        // Logged before anything is replaced, so the line shows the sizes and faces as they were
        // read.
        log_.write(QStringLiteral("Print line %1 has no usable font in its profile (face \"%2\" "
                                  "size %3, title face \"%4\" size %5); printing in the "
                                  "default face at %6/%7 pt")
                       .arg(Inputs.PrintLineID)
                       .arg(profile.FontName)
                       .arg(profile.FontSize)
                       .arg(profile.Title_FontName)
                       .arg(profile.TitleFontSize)
                       .arg(DefaultFontSize)
                       .arg(DefaultTitleFontSize));
        // Each size is replaced on its own: a profile with size 0 and title size 14 keeps the 14.
        // Empty faces have to wait until the form exists, since the default face comes from it.
        if (profile.FontSize == 0)
            profile.FontSize = DefaultFontSize;
        if (profile.TitleFontSize == 0)
            profile.TitleFontSize = DefaultTitleFontSize;
    }
    // The page takes its margins in single precision.
    profile.LeftMargin = static_cast<float>(profile.LeftMargin);
    profile.RightMargin = static_cast<float>(profile.RightMargin);
    profile.TopMargin = static_cast<float>(profile.TopMargin);
    profile.BottomMargin = static_cast<float>(profile.BottomMargin);

    // What the ticket prints of each text: cut to what it can hold, without what no font can
    // draw.
    PrintReportInputs fitted = Inputs;
    // The pointers lead into the copy, so the caller's Inputs keep their full texts. The second
    // value of each pair tells the fitter which text it is handling. Fields not listed here, such
    // as the sums, the date and the ticket name, go on unchanged.
    for (auto [text, what] : std::initializer_list<std::pair<QString*, const char*>>{
             {&fitted.HeaderTitle, "the heading"},
             {&fitted.ReportTitle, "the title"},
             {&fitted.OrderTypeText, "the order type"},
             {&fitted.NumberText, "the order number"},
             {&fitted.CustomerText, "the customer"},
             {&fitted.OrderLabel, "the order label"},
             {&fitted.CustomerCode, "the customer code"},
             {&fitted.AddressText, "the address"},
             {&fitted.NoteText, "the note"},
             {&fitted.PaymentText, "the payment"},
             {&fitted.PDA_Title, "the device title"}})
        *text = texts_.fit(*text, QString::fromLatin1(what));
    const QString title = WindowTitle(fitted.ReportTitle, fitted.NumberText);
    // Left empty when there is no source, so the context gets a null pointer instead of a wrapper
    // around nothing. It must outlive the LayoutReport call, which receives its address.
    std::optional<print::PrintableRows> rows;
    if (Rows)
        rows.emplace(*Rows, texts_);

    auto form = std::make_unique<TRep_Form>(state_, clock_);
    if (profile.FontName.isEmpty())
        profile.FontName = form->Quickrep1.defaultFont().name;
    if (profile.Title_FontName.isEmpty())
        profile.Title_FontName = form->Quickrep1.defaultFont().name;

    // The values are matched by position, so their order has to follow LayoutContext. Two
    // neighbouring flags swapped here would still compile.
    const LayoutContext context{fitted,
                                rows ? &*rows : nullptr,
                                RowsOpen,
                                profile,
                                title,
                                state_.SoftwareName,
                                QStringLiteral("ساعت:"),
                                QStringLiteral("تاریخ:"),
                                state_.ImgPositionInFactor,
                                state_.ShowRowNumColumn,
                                state_.ShowCompanyImg,
                                state_.ShowFamousSentence,
                                state_.ShowRapport,
                                state_.ShowAds,
                                state_,
                                services_,
                                op_,
                                clock_,
                                regional_,
                                log_,
                                print_,
                                failureWaits_};
    const bool printed = LayoutReport(*form, context);
    // Must follow the layout: fieldText fits the row texts only when they are read, so an earlier
    // report would miss them.
    texts_.report(log_, Trim(title));
    // Called for a failed print too, with the result as its second argument. The form is destroyed
    // when this function returns, so an observer must not keep a reference to it.
    if (observer_)
        observer_(*form, printed);
    return printed;
}

} // namespace kestrel
