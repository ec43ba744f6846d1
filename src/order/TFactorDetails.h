#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// The header of one order as the printers need it: texts display-ready, money amounts
// already grouped in thousands (or empty). FCT_ID -1 means the header was not loaded.
struct TFactorDetails {
    std::int32_t FCT_ID = 0;
    QString FCT_No;
    QString FCT_Comment;
    std::uint8_t FCT_Status = 0; // 2 deleted, 5 returned
    QString FCT_Date;
    QString FCT_Time;
    bool FCT_IsGuest = false;
    std::uint8_t FCT_Style = 0; // 1 dine-in, 2 collected in person, else by courier
    bool FCT_IsChanged = false;
    bool FCT_IsCashPayment = false;
    bool FCT_IsBankCard = false;
    QString FCT_CST_Name; // as stored, not trimmed
    QString FCT_CST_Code; // as stored, not trimmed
    std::int32_t PPT_CPN_ID = 0;
    QString CST_Name;
    QString CST_Code;
    QString CST_LKP_Title;
    QString CST_Address1;
    QString CST_Mobile;
    QString CST_Phone1;
    bool CST_IsCredit = false;
    QString CST_BirthDate;
    QString CST_Description;
    QString CST_Fax;
    QString ACN_CurrentAmount; // empty when the balance is 0; a debt ends with "-"
    QString FCT_Disount;       // the amounts below are empty when not positive
    QString FCT_TransferCost;
    QString FCT_ServiceCost;
    QString FCT_Tax;
    QString FCT_Toll;
    QString FCT_Sum;
    QString FCT_CustomerCount; // as stored, not trimmed
    QString FCT_TempAddress;
    QString FCT_TempPhone;
    std::int32_t FCT_Hostess = 0;
    QString FCT_HostessName;
    QString FCT_CourierName; // from the column CourierName
    QString CST_NationCode;
    QString CST_CommercialCode;
    QString CST_PostalCode;
    std::int32_t CST_HTypePersion = 0; // 0 natural person, 1 legal person
};

} // namespace kestrel
