#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrel {

// One remote action as "RMA_Select" hands it out. A value: DoAction works on its own copy.
struct TRemoteActionDetails {
    // -1: none; above 0: an action to handle.
    std::int32_t RMA_ID = -1;
    std::int32_t RMA_FCT_ID = 0;
    // 1 kitchen tickets, 2 customer invoice, 3 text message to the order's kitchen printers.
    std::uint8_t RMA_ActionType = 0;
    // The type as the device stored it, for the log: 257 or -1 must not read as type 0.
    std::optional<std::int64_t> RMA_ActionTypeAsStored;
    QString RMA_Date;
    QString RMA_Time;
    bool RMA_isDraft = false;
    std::uint8_t RMA_FCT_Style = 0;
    QString RMA_Description;
    std::int32_t RMA_UAC_ID = 0;
    std::int32_t RMA_LKP_PDA_ID = 0;
    QString RMA_PDA_Title;

    // Handed out again because an earlier agent's claim on it ran out (that agent may have
    // printed it before it stopped): every report of it carries the repeat mark.
    bool IsRepeat = false;
    // That earlier claim's holder, for the log.
    QString EarlierClaimHolder;
};

} // namespace kestrel
