#pragma once

#include "print/PrintOperations.h"

#include <QString>

#include <functional>
#include <vector>

namespace kestrel {

class Log;

// Stands in for the print operations: every call is logged and kept.
class RecordingPrintOperations final : public PrintOperations {
public:
    struct Call {
        enum class Kind { Kitchen, Customer };
        Kind kind = Kind::Kitchen;
        std::int32_t FactorID = 0;
        std::uint8_t FactorStyle = 0;
        std::int32_t UserID = 0;
        QString PDA_Title;
        bool IsChangedTable = false;
        QString Description;
    };

    // Without a log the calls are only kept.
    explicit RecordingPrintOperations(const Log* log = nullptr);

    void KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                  const QString& PDA_Title, bool IsChangedTable,
                                  const QString& Description) override;
    void CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                   const QString& PDA_Title) override;

    std::vector<Call> Calls;
    // Runs after a call is kept, where the printing would happen; tests make it fail.
    std::function<void(const Call&)> OnCall;

private:
    QString repeatNote() const;

    const Log* log_;
};

} // namespace kestrel
