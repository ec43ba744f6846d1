#pragma once

#include "layout/PrintReportInputs.h"
#include "layout/ReportServices.h"
#include "layout/TMyReport.h"
#include "report/TableDataSource.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace kestrel {

struct AppState;

// Built-in reports of every kind, to look at a layout without a database or a printer
// (kestrelctl preview, benchmarks, tests).
enum class SampleKind { Kitchen, Invoice, Message, Amount };

struct SampleReport {
    PrintReportInputs Inputs;
    report::TableDataSource Rows;
    TMyReport Profile;
    std::array<double, 12> ColumnWeights{};
    std::array<std::uint8_t, 12> ColumnAlign{};
    QStringList LineComments;
    // The rates the invoice's tax and toll amounts were worked out at.
    double TaxPercent = 9;
    double TollPercent = 1;
};

// "kitchen", "invoice", "message", "amount"; nullopt for anything else.
std::optional<SampleKind> SampleKindByName(const QString& name);
QStringList SampleKindNames();

// The sample on paper of the given type (0-5), with rows Persian names.
SampleReport MakeSampleReport(SampleKind kind, std::uint8_t PaperType = 5, int rowCount = 6);

// Puts the sample's columns, comments, tax and toll rates and the credit line into the
// process-wide values.
void ApplySample(AppState& state, const SampleReport& sample);

// Answers with one profile and one quote, and keeps the action-log rows it was given.
class SampleReportServices final : public ReportServices {
public:
    struct LogRow {
        std::int32_t ActionTypeID = 0;
        std::int32_t FormID = 0;
        QString Description;
        std::int32_t TableID = 0;
        std::int32_t ObjectID = 0;
    };

    explicit SampleReportServices(TMyReport profile) : profile_(std::move(profile)) {}

    void ReadPrintProfile(std::int32_t PrintLineID, TMyReport& Profile) override;
    void SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart) override;
    std::int32_t LookupFormID(const QString& Caption) override;
    bool InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID, const QString& Description,
                         std::int32_t TableID, std::int32_t ObjectID) override;

    const QList<LogRow>& logRows() const { return rows_; }

private:
    TMyReport profile_;
    QList<LogRow> rows_;
};

} // namespace kestrel
