-- The stored procedures on SQLite: each is one statement after its marker line, parameters
-- written as at-names and bound by name. Lists of codes ("4,2,5,3") are matched inside the
-- statement, never spliced into it.

-- procedure: RMA_Select
-- Claims the lowest pending action for this connection's agent (temp."RMA_ClaimSession", made
-- when the connection opens) and hands it out; an action another agent holds is passed over
-- until its lease has run out. The statements run as one immediate transaction.
-- A claim stamped after now means the clock went back: its lease counts from now instead.
UPDATE "RemoteAction"
SET "RMA_ClaimTime" = (julianday('now') - 2440587.5) * 86400.0
WHERE "RMA_IsDone" = 0 AND "RMA_ClaimTime" > (julianday('now') - 2440587.5) * 86400.0
;
UPDATE "RemoteAction" AS c
SET "RMA_PrevClaimHolder" = c."RMA_ClaimHolder",
    "RMA_ClaimHolder" = COALESCE((SELECT s."Holder" FROM temp."RMA_ClaimSession" s), ''),
    "RMA_ClaimTime" = (julianday('now') - 2440587.5) * 86400.0,
    -- Saturates as on PostgreSQL, where the column is 32 bits: only "more than once" counts.
    "RMA_ClaimCount" = MIN(c."RMA_ClaimCount", 2147483646) + 1
WHERE c."RMA_ID" = (
    SELECT r."RMA_ID"
    FROM "RemoteAction" r
    WHERE r."RMA_IsDone" = 0
      AND r."RMA_ID" > 0
      -- Rows the agent could not read stay for whoever wrote them (RMA_SelectUnreadable
      -- lists them) instead of blocking every row behind them.
      AND typeof(r."RMA_ActionType") = 'integer'
      AND typeof(r."RMA_FCT_ID") = 'integer'
      AND r."RMA_FCT_ID" BETWEEN -2147483648 AND 2147483647
      AND typeof(r."RMA_UAC_ID") = 'integer'
      AND r."RMA_UAC_ID" BETWEEN -2147483648 AND 2147483647
      AND (r."RMA_LKP_PDA_ID" IS NULL OR (typeof(r."RMA_LKP_PDA_ID") = 'integer'
           AND r."RMA_LKP_PDA_ID" BETWEEN -2147483648 AND 2147483647))
      AND typeof(r."RMA_isDraft") = 'integer'
      AND (r."RMA_ClaimTime" IS NULL
           OR r."RMA_ClaimTime" <= (julianday('now') - 2440587.5) * 86400.0
                                   - COALESCE((SELECT s."LeaseSecs"
                                               FROM temp."RMA_ClaimSession" s), 120))
    ORDER BY r."RMA_ID"
    LIMIT 1)
RETURNING "RMA_ID", "RMA_FCT_ID", "RMA_ActionType", "RMA_Date", "RMA_Time", "RMA_isDraft",
          (SELECT f."FCT_Style" FROM "Factor" f WHERE f."FCT_ID" = "RMA_FCT_ID") AS "FCT_Style",
          "RMA_Description", "RMA_UAC_ID", "RMA_LKP_PDA_ID",
          COALESCE((SELECT d."LKP_Title" FROM "Lookup" d WHERE d."LKP_ID" = "RMA_LKP_PDA_ID"),
                   '') AS "RMA_PDA_Title"

-- procedure: RMA_SelectClaim
-- The claim on one action: a count above 1 means an earlier holder's lease ran out.
SELECT "RMA_ClaimHolder", "RMA_PrevClaimHolder", "RMA_ClaimCount",
       datetime("RMA_ClaimTime", 'unixepoch') AS "RMA_ClaimTime"
FROM "RemoteAction"
WHERE "RMA_ID" = @RMA_ID

-- procedure: RMA_SelectUnreadable
-- The pending rows RMA_Select passes over, with the first offending column and its value.
SELECT "RMA_ID", "RMA_Column", substr(CAST("RMA_Value" AS TEXT), 1, 60) AS "RMA_Value"
FROM (
    SELECT r."RMA_ID",
           CASE
               WHEN r."RMA_ID" <= 0 THEN 'RMA_ID'
               WHEN typeof(r."RMA_ActionType") <> 'integer' THEN 'RMA_ActionType'
               WHEN typeof(r."RMA_FCT_ID") <> 'integer'
                    OR r."RMA_FCT_ID" NOT BETWEEN -2147483648 AND 2147483647 THEN 'RMA_FCT_ID'
               WHEN typeof(r."RMA_UAC_ID") <> 'integer'
                    OR r."RMA_UAC_ID" NOT BETWEEN -2147483648 AND 2147483647 THEN 'RMA_UAC_ID'
               WHEN r."RMA_LKP_PDA_ID" IS NOT NULL AND (typeof(r."RMA_LKP_PDA_ID") <> 'integer'
                    OR r."RMA_LKP_PDA_ID" NOT BETWEEN -2147483648 AND 2147483647)
                   THEN 'RMA_LKP_PDA_ID'
               WHEN typeof(r."RMA_isDraft") <> 'integer' THEN 'RMA_isDraft'
           END AS "RMA_Column",
           CASE
               WHEN r."RMA_ID" <= 0 THEN r."RMA_ID"
               WHEN typeof(r."RMA_ActionType") <> 'integer' THEN r."RMA_ActionType"
               WHEN typeof(r."RMA_FCT_ID") <> 'integer'
                    OR r."RMA_FCT_ID" NOT BETWEEN -2147483648 AND 2147483647 THEN r."RMA_FCT_ID"
               WHEN typeof(r."RMA_UAC_ID") <> 'integer'
                    OR r."RMA_UAC_ID" NOT BETWEEN -2147483648 AND 2147483647 THEN r."RMA_UAC_ID"
               WHEN r."RMA_LKP_PDA_ID" IS NOT NULL AND (typeof(r."RMA_LKP_PDA_ID") <> 'integer'
                    OR r."RMA_LKP_PDA_ID" NOT BETWEEN -2147483648 AND 2147483647)
                   THEN r."RMA_LKP_PDA_ID"
               ELSE r."RMA_isDraft"
           END AS "RMA_Value"
    FROM "RemoteAction" r
    WHERE r."RMA_IsDone" = 0
)
WHERE "RMA_Column" IS NOT NULL
ORDER BY "RMA_ID"
LIMIT 100

-- procedure: RMA_Active
-- The records of its tickets go with the mark.
UPDATE "RemoteAction"
SET "RMA_IsDone" = 1, "RMA_ActionDate" = @RMA_ActionDate, "RMA_ActionTime" = @RMA_ActionTime
WHERE "RMA_ID" = @RMA_ID
;
DELETE FROM "RemoteActionTicket" WHERE "RAT_RMA_ID" = @RMA_ID

-- procedure: RMA_SelectPending
SELECT r."RMA_ID", r."RMA_FCT_ID", r."RMA_ActionType", r."RMA_Date", r."RMA_Time",
       r."RMA_isDraft", f."FCT_Style", r."RMA_Description", r."RMA_UAC_ID",
       r."RMA_LKP_PDA_ID", COALESCE(d."LKP_Title", '') AS "RMA_PDA_Title"
FROM "RemoteAction" r
LEFT JOIN "Factor" f ON f."FCT_ID" = r."RMA_FCT_ID"
LEFT JOIN "Lookup" d ON d."LKP_ID" = r."RMA_LKP_PDA_ID"
WHERE r."RMA_IsDone" = 0
ORDER BY r."RMA_ID"

-- procedure: RMA_SelectByID
SELECT r."RMA_ID", r."RMA_FCT_ID", r."RMA_ActionType", r."RMA_Date", r."RMA_Time",
       r."RMA_isDraft", r."RMA_Description", r."RMA_UAC_ID", r."RMA_LKP_PDA_ID",
       COALESCE(d."LKP_Title", '') AS "RMA_PDA_Title", r."RMA_IsDone", r."RMA_ActionDate",
       r."RMA_ActionTime"
FROM "RemoteAction" r
LEFT JOIN "Lookup" d ON d."LKP_ID" = r."RMA_LKP_PDA_ID"
WHERE r."RMA_ID" = @RMA_ID

-- procedure: RMA_Insert
INSERT INTO "RemoteAction" ("RMA_FCT_ID", "RMA_ActionType", "RMA_Date", "RMA_Time",
                            "RMA_isDraft", "RMA_Description", "RMA_UAC_ID", "RMA_LKP_PDA_ID")
VALUES (@RMA_FCT_ID, @RMA_ActionType, @RMA_Date, @RMA_Time, 0, COALESCE(@RMA_Description, ''),
        COALESCE(@RMA_UAC_ID, 0),
        (SELECT MIN("LKP_ID") FROM "Lookup" WHERE "LKP_Group" = 3 AND "LKP_Title" = @RMA_PDA_Title))
RETURNING "RMA_ID"

-- procedure: LKP_AddDevice
INSERT OR IGNORE INTO "Lookup" ("LKP_Group", "LKP_Caption", "LKP_Title")
SELECT 3, @LKP_Title, @LKP_Title
WHERE NOT EXISTS (SELECT 1 FROM "Lookup" WHERE "LKP_Group" = 3 AND "LKP_Title" = @LKP_Title)

-- procedure: SST_SelectByTitle
SELECT "SST_Value", "SST_ID"
FROM "SystemSetting"
WHERE "SST_Title" = @SST_Title AND "SST_UserID" = @SST_UserID

-- procedure: LKP_GetIDByCaption
SELECT "LKP_ID", "LKP_Group", "LKP_Title"
FROM "Lookup"
WHERE "LKP_Caption" = @LKP_Caption
ORDER BY "LKP_ID"
LIMIT 1

-- procedure: LKP_SelectForm
SELECT "LKP_ID", "LKP_Group", "LKP_Title"
FROM "Lookup"
WHERE "LKP_Group" = 2 AND "LKP_Caption" = @LKP_Caption

-- procedure: QTE_SelectRandom
SELECT "QTE_ID", "QTE_Value", "QTE_SecondPart"
FROM "Quote"
WHERE "QTE_Type" = (CASE WHEN @QTE_Type THEN 1 ELSE 0 END)
ORDER BY random()
LIMIT 1

-- procedure: ALG_Insert
INSERT INTO "ActionLog" ("ALG_UAC_ID", "ALG_Date", "ALG_Time", "ALG_ActionType", "ALG_LKP_Form",
                         "ALG_TBL_ID", "ALG_ObjectID", "ALG_Description", "ALG_ComputerName",
                         "ALG_ComputerIP", "ALG_Section")
VALUES (@ALG_UAC_ID, @ALG_Date, @ALG_Time, @ALG_ActionType, @ALG_LKP_Form, @ALG_TBL_ID,
        @ALG_ObjectID, @ALG_Description, @ALG_ComputerName, @ALG_ComputerIP, @ALG_Section)

-- procedure: ALG_SelectLast
SELECT "ALG_ID", "ALG_UAC_ID", "ALG_Date", "ALG_Time", "ALG_ActionType", "ALG_LKP_Form",
       "ALG_TBL_ID", "ALG_ObjectID", "ALG_Description", "ALG_ComputerName", "ALG_ComputerIP",
       "ALG_Section"
FROM "ActionLog"
ORDER BY "ALG_ID" DESC
LIMIT MAX(COALESCE(@Count, 10), 0)

-- procedure: FCT_Details
SELECT f."FCT_ID", f."FCT_No", f."FCT_Comment", f."FCT_Status", f."FCT_Date", f."FCT_Time",
       f."FCT_IsGuest", f."FCT_Style", f."FCT_IsChanged", f."FCT_IsCashPayment",
       f."FCT_IsBankCard", f."FCT_CST_Name", f."FCT_CST_Code",
       (SELECT MAX(p."PPT_CPN_ID") FROM "Prepayment" p WHERE p."PPT_FCT_ID" = f."FCT_ID") AS "PPT_CPN_ID",
       c."CST_Name", c."CST_Code", t."LKP_Title" AS "CST_LKP_Title", c."CST_Address1",
       c."CST_Mobile", c."CST_Phone1", c."CST_IsCredit", c."CST_BirthDate", c."CST_Description",
       c."CST_Fax",
       (SELECT a."ACN_CurrentAmount" FROM "Account" a WHERE a."ACN_CST_ID" = f."FCT_CST_ID") AS "ACN_CurrentAmount",
       f."FCT_Disount", f."FCT_TransferCost", f."FCT_ServiceCost", f."FCT_Tax", f."FCT_Toll",
       f."FCT_Sum", f."FCT_CustomerCount", f."FCT_TempAddress", f."FCT_TempPhone",
       f."FCT_Hostess", h."UAC_Name" AS "FCT_HostessName", k."UAC_Name" AS "CourierName",
       c."CST_NationCode", c."CST_CommercialCode", c."CST_PostalCode", c."CST_HTypePersion"
FROM "Factor" f
LEFT JOIN "Customer" c ON c."CST_ID" = f."FCT_CST_ID"
LEFT JOIN "Lookup" t ON t."LKP_ID" = c."CST_LKP_TitleID"
LEFT JOIN "UserAccount" h ON h."UAC_ID" = f."FCT_Hostess"
LEFT JOIN "UserAccount" k ON k."UAC_ID" = f."FCT_Courier"
WHERE f."FCT_ID" = @FCT_ID

-- procedure: FCI_SelectFactorID
SELECT l."FCI_ID", l."FCI_FCT_ID", l."FCI_CMD_ID", l."CMD_Name", l."FCI_Count",
       CASE l."FCI_Status" WHEN 4 THEN l."FCI_Count" - l."FCI_PrevCount"
                           WHEN 5 THEN l."FCI_PrevCount" - l."FCI_Count"
                           ELSE l."FCI_Count" END AS "FCI_PrintableCount",
       l."FCI_Status",
       CASE l."FCI_Status" WHEN 1 THEN 'بدون تغییر' WHEN 2 THEN 'جدید' WHEN 3 THEN 'حذف شده'
                           WHEN 4 THEN 'اضافه شده' WHEN 5 THEN 'کم شده' ELSE '' END AS "FCI_StatusText",
       l."FCI_Price", l."FCI_TaxAmount", l."FCI_TollAmount", l."FCI_Total", l."FCI_Comment",
       l."EffectivePrintLine" AS "CMD_PTL_ID", l."CMD_LKP_RecGrpID",
       COALESCE(g."LKP_Title", '') AS "CMD_RecGrpName"
FROM (
    SELECT i.*, c."CMD_Name", c."CMD_LKP_RecGrpID",
           COALESCE((SELECT s."CPL_PTL_ID" FROM "CommodityPrintLine" s
                     WHERE s."CPL_CMD_ID" = c."CMD_ID" AND s."CPL_FCT_Style" = @FCT_Style),
                    c."CMD_PTL_ID") AS "EffectivePrintLine"
    FROM "FactorItem" i
    JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
    WHERE i."FCI_FCT_ID" = @FCI_FCT_ID
      AND instr(',' || replace(@FCI_Status, ' ', '') || ',', ',' || i."FCI_Status" || ',') > 0
) l
LEFT JOIN "Lookup" g ON g."LKP_ID" = l."CMD_LKP_RecGrpID"
WHERE (@CMD_PTL_ID IS NULL OR l."EffectivePrintLine" = @CMD_PTL_ID)
  AND (@CMD_LKP_RecGrpID IS NULL OR l."CMD_LKP_RecGrpID" = @CMD_LKP_RecGrpID)
ORDER BY l."FCI_ID"

-- procedure: FCI_SelectFactorIDForCustomer
SELECT i."FCI_ID", i."FCI_FCT_ID", i."FCI_CMD_ID", c."CMD_Name", i."FCI_Count",
       CASE i."FCI_Status" WHEN 4 THEN i."FCI_Count" - i."FCI_PrevCount"
                           WHEN 5 THEN i."FCI_PrevCount" - i."FCI_Count"
                           ELSE i."FCI_Count" END AS "FCI_PrintableCount",
       i."FCI_Status",
       CASE i."FCI_Status" WHEN 1 THEN 'بدون تغییر' WHEN 2 THEN 'جدید' WHEN 3 THEN 'حذف شده'
                           WHEN 4 THEN 'اضافه شده' WHEN 5 THEN 'کم شده' ELSE '' END AS "FCI_StatusText",
       i."FCI_Price", i."FCI_TaxAmount", i."FCI_TollAmount", i."FCI_Total", i."FCI_Comment",
       c."CMD_PTL_ID", c."CMD_LKP_RecGrpID", COALESCE(g."LKP_Title", '') AS "CMD_RecGrpName"
FROM "FactorItem" i
JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
LEFT JOIN "Lookup" g ON g."LKP_ID" = c."CMD_LKP_RecGrpID"
WHERE i."FCI_FCT_ID" = @FCI_FCT_ID
  AND instr(',' || replace(@FCI_Status, ' ', '') || ',', ',' || i."FCI_Status" || ',') > 0
  AND (@CMD_PTL_ID IS NULL OR c."CMD_PTL_ID" = @CMD_PTL_ID)
  AND (@CMD_LKP_RecGrpID IS NULL OR c."CMD_LKP_RecGrpID" = @CMD_LKP_RecGrpID)
ORDER BY i."FCI_ID"

-- procedure: FCI_GetPrinters
SELECT e."PrintLine" AS "CMD_PTL_ID", p."PTL_PrinterName", p."PTL_Name"
FROM (
    SELECT DISTINCT
           CASE WHEN @IsAdvanced THEN
               COALESCE((SELECT s."CPL_PTL_ID" FROM "CommodityPrintLine" s
                         WHERE s."CPL_CMD_ID" = c."CMD_ID" AND s."CPL_FCT_Style" = @FCT_Style),
                        c."CMD_PTL_ID")
           ELSE c."CMD_PTL_ID" END AS "PrintLine"
    FROM "FactorItem" i
    JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
    WHERE i."FCI_FCT_ID" = @FCT_ID
      AND instr(',' || replace(@FCI_Status, ' ', '') || ',', ',' || i."FCI_Status" || ',') > 0
) e
JOIN "PrintLine" p ON p."PTL_ID" = e."PrintLine"
ORDER BY p."PTL_ID"

-- procedure: FCI_GetRecGroup
SELECT DISTINCT c."CMD_LKP_RecGrpID", COALESCE(g."LKP_Title", '') AS "CMD_RecGrpName"
FROM "FactorItem" i
JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
LEFT JOIN "Lookup" g ON g."LKP_ID" = c."CMD_LKP_RecGrpID"
WHERE i."FCI_FCT_ID" = @FCT_ID AND i."FCI_Status" IN (1, 2, 4, 5)
  AND c."CMD_LKP_RecGrpID" IS NOT NULL
ORDER BY c."CMD_LKP_RecGrpID"

-- procedure: FCT_SetPrinted
UPDATE "Factor"
SET "FCT_IsPrinted" = 1, "FCT_PrintCount" = "FCT_PrintCount" + 1
WHERE "FCT_ID" = @FCT_ID

-- procedure: PTL_Select
SELECT "PTL_ID", "PTL_Name", "PTL_PrinterName", "PTL_PrintCount"
FROM "PrintLine"
WHERE "PTL_ID" = @PTL_ID

-- procedure: PTL_SearchID
SELECT "PTL_ID", "PTL_Name", "PTL_PrinterName", "PTL_TitleFont", "PTL_Font", "PTL_FontStyle",
       "PTL_FontSize", "PTL_Type", "PTL_TitleFontSize", "PTL_RightMargin", "PTL_LeftMargin",
       "PTL_TopMargin", "PTL_BottomMargin"
FROM "PrintLine"
WHERE "PTL_ID" = @PTL_ID

-- procedure: PTL_SelectAll
SELECT "PTL_ID", "PTL_Name", "PTL_PrinterName", "PTL_PrintCount", "PTL_Type"
FROM "PrintLine"
ORDER BY "PTL_ID"

-- procedure: SYS_Nothing
SELECT NULL AS "Nothing" WHERE 0

-- procedure: RAT_Select
-- The tickets of one request that have a record, in print order.
SELECT "RAT_No", "RAT_Printer",
       CASE WHEN "RAT_StartTime" IS NULL THEN 0 ELSE 1 END AS "RAT_Started",
       CASE WHEN "RAT_ConfirmTime" IS NULL THEN 0 ELSE 1 END AS "RAT_Confirmed",
       "RAT_Holder",
       datetime("RAT_StartTime", 'unixepoch') AS "RAT_StartTime",
       datetime("RAT_ConfirmTime", 'unixepoch') AS "RAT_ConfirmTime"
FROM "RemoteActionTicket"
WHERE "RAT_RMA_ID" = @RMA_ID
ORDER BY "RAT_No"

-- procedure: RAT_Start
-- This connection's agent starts a ticket's output now, for the first time or again. A
-- confirmed ticket keeps its record as it is; a request marked done gets none.
INSERT INTO "RemoteActionTicket" ("RAT_RMA_ID", "RAT_No", "RAT_Printer", "RAT_Holder",
                                  "RAT_StartTime")
SELECT r."RMA_ID", @RAT_No, COALESCE(@RAT_Printer, ''),
       COALESCE((SELECT s."Holder" FROM temp."RMA_ClaimSession" s), ''),
       (julianday('now') - 2440587.5) * 86400.0
FROM "RemoteAction" r
WHERE r."RMA_ID" = @RMA_ID AND r."RMA_IsDone" = 0
ON CONFLICT ("RAT_RMA_ID", "RAT_No") DO UPDATE
SET "RAT_Printer" = excluded."RAT_Printer", "RAT_Holder" = excluded."RAT_Holder",
    "RAT_StartTime" = excluded."RAT_StartTime"
WHERE "RemoteActionTicket"."RAT_ConfirmTime" IS NULL

-- procedure: RAT_Confirm
-- The printer confirmed the ticket; the first confirmation stands. A confirmation without a
-- recorded start is kept too, so that the ticket is never printed again.
INSERT INTO "RemoteActionTicket" ("RAT_RMA_ID", "RAT_No", "RAT_Holder", "RAT_StartTime",
                                  "RAT_ConfirmTime")
SELECT r."RMA_ID", @RAT_No, COALESCE((SELECT s."Holder" FROM temp."RMA_ClaimSession" s), ''),
       (julianday('now') - 2440587.5) * 86400.0, (julianday('now') - 2440587.5) * 86400.0
FROM "RemoteAction" r
WHERE r."RMA_ID" = @RMA_ID AND r."RMA_IsDone" = 0
ON CONFLICT ("RAT_RMA_ID", "RAT_No") DO UPDATE
SET "RAT_ConfirmTime" = excluded."RAT_ConfirmTime"
WHERE "RemoteActionTicket"."RAT_ConfirmTime" IS NULL

-- procedure: RMA_Renew
-- Keeps the claim of this connection's agent on a request it still holds from running out
-- (its tickets wait for a printer); a claim another agent took is left alone. Answers 1 while
-- the request is still ours, else 0.
UPDATE "RemoteAction"
SET "RMA_ClaimTime" = (julianday('now') - 2440587.5) * 86400.0
WHERE "RMA_ID" = @RMA_ID AND "RMA_IsDone" = 0
  AND "RMA_ClaimHolder" = COALESCE((SELECT s."Holder" FROM temp."RMA_ClaimSession" s), '')
;
SELECT COUNT(*) AS "RMA_IsOurs"
FROM "RemoteAction"
WHERE "RMA_ID" = @RMA_ID AND "RMA_IsDone" = 0
  AND "RMA_ClaimHolder" = COALESCE((SELECT s."Holder" FROM temp."RMA_ClaimSession" s), '')

-- procedure: RMA_Release
-- Hands out again, at once, the requests an agent of this host and data folder held when it
-- died: the starting agent holds the folder's lock, so no live agent can be their holder.
-- Holders are "host pid N folder"; the start and end given must leave only the process id
-- between them. Their count is answered. Another holder's claims wait for their lease.
UPDATE "RemoteAction"
SET "RMA_ClaimTime" = NULL
WHERE "RMA_IsDone" = 0 AND "RMA_ClaimTime" IS NOT NULL
  AND length("RMA_ClaimHolder") > length(@RMA_HolderStart) + length(@RMA_HolderEnd)
  AND substr("RMA_ClaimHolder", 1, length(@RMA_HolderStart)) = @RMA_HolderStart
  AND substr("RMA_ClaimHolder", length("RMA_ClaimHolder") - length(@RMA_HolderEnd) + 1)
      = @RMA_HolderEnd
  AND substr("RMA_ClaimHolder", length(@RMA_HolderStart) + 1,
             length("RMA_ClaimHolder") - length(@RMA_HolderStart) - length(@RMA_HolderEnd))
      NOT GLOB '*[^0-9]*'
;
SELECT changes() AS "RMA_Released"
