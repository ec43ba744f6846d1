-- The stored procedures on PostgreSQL: one SQL function per procedure, named exactly like it
-- and called with named arguments (parameter names without the at-sign). Results are tables
-- whose columns keep their exact case. Where a result column has the name of an input
-- parameter (FCT_ID, PTL_ID, RMA_ID) the function returns a row type instead of a TABLE,
-- since a TABLE's columns would clash with the inputs. Lists of codes ("4,2,5,3") are split
-- inside the function, never spliced into a statement.

SET LOCAL client_min_messages = warning;

DROP TYPE IF EXISTS "RMA_Row" CASCADE;
CREATE TYPE "RMA_Row" AS (
    "RMA_ID" integer, "RMA_FCT_ID" integer, "RMA_ActionType" integer, "RMA_Date" text,
    "RMA_Time" text, "RMA_isDraft" boolean, "RMA_Description" text, "RMA_UAC_ID" integer,
    "RMA_LKP_PDA_ID" integer, "RMA_PDA_Title" text, "RMA_IsDone" boolean,
    "RMA_ActionDate" text, "RMA_ActionTime" text);

DROP TYPE IF EXISTS "FCT_DetailsRow" CASCADE;
CREATE TYPE "FCT_DetailsRow" AS (
    "FCT_ID" integer, "FCT_No" text, "FCT_Comment" text, "FCT_Status" integer, "FCT_Date" text,
    "FCT_Time" text, "FCT_IsGuest" boolean, "FCT_Style" integer, "FCT_IsChanged" boolean,
    "FCT_IsCashPayment" boolean, "FCT_IsBankCard" boolean, "FCT_CST_Name" text,
    "FCT_CST_Code" text, "PPT_CPN_ID" integer, "CST_Name" text, "CST_Code" text,
    "CST_LKP_Title" text, "CST_Address1" text, "CST_Mobile" text, "CST_Phone1" text,
    "CST_IsCredit" boolean, "CST_BirthDate" text, "CST_Description" text, "CST_Fax" text,
    "ACN_CurrentAmount" bigint, "FCT_Disount" bigint, "FCT_TransferCost" bigint,
    "FCT_ServiceCost" bigint, "FCT_Tax" bigint, "FCT_Toll" bigint, "FCT_Sum" bigint,
    "FCT_CustomerCount" integer, "FCT_TempAddress" text, "FCT_TempPhone" text,
    "FCT_Hostess" integer, "FCT_HostessName" text, "CourierName" text, "CST_NationCode" text,
    "CST_CommercialCode" text, "CST_PostalCode" text, "CST_HTypePersion" integer);

DROP TYPE IF EXISTS "FCI_Line" CASCADE;
CREATE TYPE "FCI_Line" AS (
    "FCI_ID" integer, "FCI_FCT_ID" integer, "FCI_CMD_ID" integer, "CMD_Name" text,
    "FCI_Count" integer, "FCI_PrintableCount" integer, "FCI_Status" integer,
    "FCI_StatusText" text, "FCI_Price" bigint, "FCI_TaxAmount" bigint, "FCI_TollAmount" bigint,
    "FCI_Total" bigint, "FCI_Comment" text, "CMD_PTL_ID" integer, "CMD_LKP_RecGrpID" integer,
    "CMD_RecGrpName" text);

DROP TYPE IF EXISTS "PTL_Row" CASCADE;
CREATE TYPE "PTL_Row" AS (
    "PTL_ID" integer, "PTL_Name" text, "PTL_PrinterName" text, "PTL_PrintCount" integer);

DROP TYPE IF EXISTS "PTL_Profile" CASCADE;
CREATE TYPE "PTL_Profile" AS (
    "PTL_ID" integer, "PTL_Name" text, "PTL_PrinterName" text, "PTL_TitleFont" text,
    "PTL_Font" text, "PTL_FontStyle" text, "PTL_FontSize" integer, "PTL_Type" integer,
    "PTL_TitleFontSize" integer, "PTL_RightMargin" double precision,
    "PTL_LeftMargin" double precision, "PTL_TopMargin" double precision,
    "PTL_BottomMargin" double precision);

-- Splits "4,2,5,3" into its codes; blanks and empty entries are dropped.
CREATE OR REPLACE FUNCTION "SYS_StatusList"("List" text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
    SELECT COALESCE(array_agg(trim(x)) FILTER (WHERE trim(x) <> ''), '{}')
    FROM unnest(string_to_array(COALESCE($1, ''), ',')) AS x
$$;

-- Claims the lowest pending action for this session's agent (the settings kestrel.claim_holder
-- and kestrel.claim_lease, made when the connection opens) and hands it out; an action
-- another agent holds is passed over until its lease has run out.
CREATE OR REPLACE FUNCTION "RMA_Select"()
RETURNS TABLE("RMA_ID" integer, "RMA_FCT_ID" integer, "RMA_ActionType" integer,
              "RMA_Date" text, "RMA_Time" text, "RMA_isDraft" boolean, "FCT_Style" integer,
              "RMA_Description" text, "RMA_UAC_ID" integer, "RMA_LKP_PDA_ID" integer,
              "RMA_PDA_Title" text)
LANGUAGE plpgsql VOLATILE AS $$
#variable_conflict use_column
DECLARE
    holder text := COALESCE(current_setting('kestrel.claim_holder', true), '');
    lease double precision :=
        COALESCE(NULLIF(current_setting('kestrel.claim_lease', true), '')::double precision, 120);
BEGIN
    -- A claim stamped after now means the clock went back: its lease counts from now instead.
    UPDATE "RemoteAction" a SET "RMA_ClaimTime" = now()
    WHERE a."RMA_ID" IN (SELECT b."RMA_ID" FROM "RemoteAction" b
                         WHERE NOT b."RMA_IsDone" AND b."RMA_ClaimTime" > now()
                         FOR UPDATE SKIP LOCKED);
    RETURN QUERY
    WITH next AS (
        SELECT q."RMA_ID"
        FROM "RemoteAction" q
        WHERE NOT q."RMA_IsDone" AND q."RMA_ID" > 0
          AND (q."RMA_ClaimTime" IS NULL
               OR q."RMA_ClaimTime" <= now() - make_interval(secs => lease))
        ORDER BY q."RMA_ID"
        LIMIT 1
        FOR UPDATE SKIP LOCKED),
    claimed AS (
        UPDATE "RemoteAction" c
        SET "RMA_PrevClaimHolder" = c."RMA_ClaimHolder", "RMA_ClaimHolder" = holder,
            "RMA_ClaimTime" = now(),
            -- Saturates: a counter at the top of its range must not stop the queue.
            "RMA_ClaimCount" = LEAST(c."RMA_ClaimCount", 2147483646) + 1
        FROM next
        WHERE c."RMA_ID" = next."RMA_ID"
        RETURNING c.*)
    SELECT r."RMA_ID", r."RMA_FCT_ID", r."RMA_ActionType", r."RMA_Date", r."RMA_Time",
           r."RMA_isDraft", f."FCT_Style", r."RMA_Description", r."RMA_UAC_ID",
           r."RMA_LKP_PDA_ID", COALESCE(d."LKP_Title", '')
    FROM claimed r
    LEFT JOIN "Factor" f ON f."FCT_ID" = r."RMA_FCT_ID"
    LEFT JOIN "Lookup" d ON d."LKP_ID" = r."RMA_LKP_PDA_ID";
END
$$;

-- The claim on one action: a count above 1 means an earlier holder's lease ran out.
CREATE OR REPLACE FUNCTION "RMA_SelectClaim"("RMA_ID" integer)
RETURNS TABLE("RMA_ClaimHolder" text, "RMA_PrevClaimHolder" text,
              "RMA_ClaimCount" integer, "RMA_ClaimTime" text)
LANGUAGE sql STABLE AS $$
    SELECT r."RMA_ClaimHolder", r."RMA_PrevClaimHolder", r."RMA_ClaimCount",
           to_char(r."RMA_ClaimTime" AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')
    FROM "RemoteAction" r
    WHERE r."RMA_ID" = $1
$$;

-- The pending rows RMA_Select passes over; typed columns leave only the identifier to check.
CREATE OR REPLACE FUNCTION "RMA_SelectUnreadable"()
RETURNS TABLE("RMA_ID" integer, "RMA_Column" text, "RMA_Value" text)
LANGUAGE sql STABLE AS $$
    SELECT r."RMA_ID", 'RMA_ID'::text, r."RMA_ID"::text
    FROM "RemoteAction" r
    WHERE NOT r."RMA_IsDone" AND r."RMA_ID" <= 0
    ORDER BY r."RMA_ID"
    LIMIT 100
$$;

CREATE OR REPLACE FUNCTION "RMA_Active"("RMA_ID" integer, "RMA_ActionDate" text,
                                        "RMA_ActionTime" text)
RETURNS void LANGUAGE sql AS $$
    UPDATE "RemoteAction"
    SET "RMA_IsDone" = true, "RMA_ActionDate" = $2, "RMA_ActionTime" = $3
    WHERE "RMA_ID" = $1;
    -- After the mark: a ticket started meanwhile waited for it (RAT_Start) and goes too.
    DELETE FROM "RemoteActionTicket" t WHERE t."RAT_RMA_ID" = $1
$$;

CREATE OR REPLACE FUNCTION "RMA_SelectPending"()
RETURNS TABLE("RMA_ID" integer, "RMA_FCT_ID" integer, "RMA_ActionType" integer,
              "RMA_Date" text, "RMA_Time" text, "RMA_isDraft" boolean, "FCT_Style" integer,
              "RMA_Description" text, "RMA_UAC_ID" integer, "RMA_LKP_PDA_ID" integer,
              "RMA_PDA_Title" text)
LANGUAGE sql STABLE AS $$
    SELECT r."RMA_ID", r."RMA_FCT_ID", r."RMA_ActionType", r."RMA_Date", r."RMA_Time",
           r."RMA_isDraft", f."FCT_Style", r."RMA_Description", r."RMA_UAC_ID",
           r."RMA_LKP_PDA_ID", COALESCE(d."LKP_Title", '')
    FROM "RemoteAction" r
    LEFT JOIN "Factor" f ON f."FCT_ID" = r."RMA_FCT_ID"
    LEFT JOIN "Lookup" d ON d."LKP_ID" = r."RMA_LKP_PDA_ID"
    WHERE NOT r."RMA_IsDone"
    ORDER BY r."RMA_ID"
$$;

CREATE OR REPLACE FUNCTION "RMA_SelectByID"("RMA_ID" integer)
RETURNS SETOF "RMA_Row" LANGUAGE sql STABLE AS $$
    SELECT r."RMA_ID", r."RMA_FCT_ID", r."RMA_ActionType", r."RMA_Date", r."RMA_Time",
           r."RMA_isDraft", r."RMA_Description", r."RMA_UAC_ID", r."RMA_LKP_PDA_ID",
           COALESCE(d."LKP_Title", ''), r."RMA_IsDone", r."RMA_ActionDate", r."RMA_ActionTime"
    FROM "RemoteAction" r
    LEFT JOIN "Lookup" d ON d."LKP_ID" = r."RMA_LKP_PDA_ID"
    WHERE r."RMA_ID" = $1
$$;

CREATE OR REPLACE FUNCTION "RMA_Insert"("RMA_FCT_ID" integer, "RMA_ActionType" integer,
                                        "RMA_UAC_ID" integer, "RMA_PDA_Title" text,
                                        "RMA_Description" text, "RMA_Date" text,
                                        "RMA_Time" text)
RETURNS TABLE("RMA_ID" integer) LANGUAGE sql AS $$
    INSERT INTO "RemoteAction" ("RMA_FCT_ID", "RMA_ActionType", "RMA_Date", "RMA_Time",
                                "RMA_isDraft", "RMA_Description", "RMA_UAC_ID", "RMA_LKP_PDA_ID")
    VALUES ($1, $2, $6, $7, false, COALESCE($5, ''), COALESCE($3, 0),
            (SELECT MIN(l."LKP_ID") FROM "Lookup" l WHERE l."LKP_Group" = 3 AND l."LKP_Title" = $4))
    RETURNING "RMA_ID"
$$;

CREATE OR REPLACE FUNCTION "LKP_AddDevice"("LKP_Title" text)
RETURNS void LANGUAGE sql AS $$
    INSERT INTO "Lookup" ("LKP_Group", "LKP_Caption", "LKP_Title")
    SELECT 3, $1, $1
    WHERE NOT EXISTS (SELECT 1 FROM "Lookup" l WHERE l."LKP_Group" = 3 AND l."LKP_Title" = $1)
    ON CONFLICT DO NOTHING
$$;

CREATE OR REPLACE FUNCTION "SST_SelectByTitle"("SST_Title" text, "SST_UserID" integer)
RETURNS TABLE("SST_Value" text, "SST_ID" integer) LANGUAGE sql STABLE AS $$
    SELECT s."SST_Value", s."SST_ID"
    FROM "SystemSetting" s
    WHERE s."SST_Title" = $1 AND s."SST_UserID" = $2
$$;

CREATE OR REPLACE FUNCTION "LKP_GetIDByCaption"("LKP_Caption" text)
RETURNS TABLE("LKP_ID" integer, "LKP_Group" integer, "LKP_Title" text)
LANGUAGE sql STABLE AS $$
    SELECT l."LKP_ID", l."LKP_Group", l."LKP_Title"
    FROM "Lookup" l
    WHERE l."LKP_Caption" = $1
    ORDER BY l."LKP_ID"
    LIMIT 1
$$;

CREATE OR REPLACE FUNCTION "LKP_SelectForm"("LKP_Caption" text)
RETURNS TABLE("LKP_ID" integer, "LKP_Group" integer, "LKP_Title" text)
LANGUAGE sql STABLE AS $$
    SELECT l."LKP_ID", l."LKP_Group", l."LKP_Title"
    FROM "Lookup" l
    WHERE l."LKP_Group" = 2 AND l."LKP_Caption" = $1
$$;

CREATE OR REPLACE FUNCTION "QTE_SelectRandom"("QTE_Type" boolean)
RETURNS TABLE("QTE_ID" integer, "QTE_Value" text, "QTE_SecondPart" text)
LANGUAGE sql VOLATILE AS $$
    SELECT q."QTE_ID", q."QTE_Value", q."QTE_SecondPart"
    FROM "Quote" q
    WHERE q."QTE_Type" = COALESCE($1, false)
    ORDER BY random()
    LIMIT 1
$$;

CREATE OR REPLACE FUNCTION "ALG_Insert"("ALG_UAC_ID" integer, "ALG_Date" text, "ALG_Time" text,
                                        "ALG_ActionType" integer, "ALG_LKP_Form" integer,
                                        "ALG_TBL_ID" integer, "ALG_ObjectID" integer,
                                        "ALG_Description" text, "ALG_ComputerName" text,
                                        "ALG_ComputerIP" text, "ALG_Section" integer)
RETURNS void LANGUAGE sql AS $$
    INSERT INTO "ActionLog" ("ALG_UAC_ID", "ALG_Date", "ALG_Time", "ALG_ActionType",
                             "ALG_LKP_Form", "ALG_TBL_ID", "ALG_ObjectID", "ALG_Description",
                             "ALG_ComputerName", "ALG_ComputerIP", "ALG_Section")
    VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)
$$;

CREATE OR REPLACE FUNCTION "ALG_SelectLast"("Count" integer)
RETURNS TABLE("ALG_ID" integer, "ALG_UAC_ID" integer, "ALG_Date" text, "ALG_Time" text,
              "ALG_ActionType" integer, "ALG_LKP_Form" integer, "ALG_TBL_ID" integer,
              "ALG_ObjectID" integer, "ALG_Description" text, "ALG_ComputerName" text,
              "ALG_ComputerIP" text, "ALG_Section" integer)
LANGUAGE sql STABLE AS $$
    SELECT a."ALG_ID", a."ALG_UAC_ID", a."ALG_Date", a."ALG_Time", a."ALG_ActionType",
           a."ALG_LKP_Form", a."ALG_TBL_ID", a."ALG_ObjectID", a."ALG_Description",
           a."ALG_ComputerName", a."ALG_ComputerIP", a."ALG_Section"
    FROM "ActionLog" a
    ORDER BY a."ALG_ID" DESC
    LIMIT GREATEST(COALESCE($1, 10), 0)
$$;

CREATE OR REPLACE FUNCTION "FCT_Details"("FCT_ID" integer)
RETURNS SETOF "FCT_DetailsRow" LANGUAGE sql STABLE AS $$
    SELECT f."FCT_ID", f."FCT_No", f."FCT_Comment", f."FCT_Status", f."FCT_Date", f."FCT_Time",
           f."FCT_IsGuest", f."FCT_Style", f."FCT_IsChanged", f."FCT_IsCashPayment",
           f."FCT_IsBankCard", f."FCT_CST_Name", f."FCT_CST_Code",
           (SELECT MAX(p."PPT_CPN_ID") FROM "Prepayment" p WHERE p."PPT_FCT_ID" = f."FCT_ID"),
           c."CST_Name", c."CST_Code", t."LKP_Title", c."CST_Address1", c."CST_Mobile",
           c."CST_Phone1", c."CST_IsCredit", c."CST_BirthDate", c."CST_Description", c."CST_Fax",
           (SELECT a."ACN_CurrentAmount" FROM "Account" a WHERE a."ACN_CST_ID" = f."FCT_CST_ID"),
           f."FCT_Disount", f."FCT_TransferCost", f."FCT_ServiceCost", f."FCT_Tax", f."FCT_Toll",
           f."FCT_Sum", f."FCT_CustomerCount", f."FCT_TempAddress", f."FCT_TempPhone",
           f."FCT_Hostess", h."UAC_Name", k."UAC_Name", c."CST_NationCode",
           c."CST_CommercialCode", c."CST_PostalCode", c."CST_HTypePersion"
    FROM "Factor" f
    LEFT JOIN "Customer" c ON c."CST_ID" = f."FCT_CST_ID"
    LEFT JOIN "Lookup" t ON t."LKP_ID" = c."CST_LKP_TitleID"
    LEFT JOIN "UserAccount" h ON h."UAC_ID" = f."FCT_Hostess"
    LEFT JOIN "UserAccount" k ON k."UAC_ID" = f."FCT_Courier"
    WHERE f."FCT_ID" = $1
$$;

-- The wording of a line's state on kitchen tickets.
CREATE OR REPLACE FUNCTION "SYS_LineStatusText"("Status" integer) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE $1 WHEN 1 THEN 'بدون تغییر' WHEN 2 THEN 'جدید' WHEN 3 THEN 'حذف شده'
                   WHEN 4 THEN 'اضافه شده' WHEN 5 THEN 'کم شده' ELSE '' END
$$;

CREATE OR REPLACE FUNCTION "FCI_SelectFactorID"("FCI_FCT_ID" integer, "FCI_Status" text,
                                                "CMD_PTL_ID" integer,
                                                "CMD_LKP_RecGrpID" integer, "FCT_Style" integer)
RETURNS SETOF "FCI_Line" LANGUAGE sql STABLE AS $$
    SELECT l."FCI_ID", l."FCI_FCT_ID", l."FCI_CMD_ID", l."CMD_Name", l."FCI_Count",
           CASE l."FCI_Status" WHEN 4 THEN l."FCI_Count" - l."FCI_PrevCount"
                               WHEN 5 THEN l."FCI_PrevCount" - l."FCI_Count"
                               ELSE l."FCI_Count" END,
           l."FCI_Status", "SYS_LineStatusText"(l."FCI_Status"), l."FCI_Price",
           l."FCI_TaxAmount", l."FCI_TollAmount", l."FCI_Total", l."FCI_Comment",
           l."EffectivePrintLine", l."CMD_LKP_RecGrpID", COALESCE(g."LKP_Title", '')
    FROM (
        SELECT i.*, c."CMD_Name", c."CMD_LKP_RecGrpID",
               COALESCE((SELECT s."CPL_PTL_ID" FROM "CommodityPrintLine" s
                         WHERE s."CPL_CMD_ID" = c."CMD_ID" AND s."CPL_FCT_Style" = $5),
                        c."CMD_PTL_ID") AS "EffectivePrintLine"
        FROM "FactorItem" i
        JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
        WHERE i."FCI_FCT_ID" = $1
          AND i."FCI_Status"::text = ANY ("SYS_StatusList"($2))
    ) l
    LEFT JOIN "Lookup" g ON g."LKP_ID" = l."CMD_LKP_RecGrpID"
    WHERE ($3 IS NULL OR l."EffectivePrintLine" = $3)
      AND ($4 IS NULL OR l."CMD_LKP_RecGrpID" = $4)
    ORDER BY l."FCI_ID"
$$;

CREATE OR REPLACE FUNCTION "FCI_SelectFactorIDForCustomer"("FCI_FCT_ID" integer,
                                                           "FCI_Status" text,
                                                           "CMD_PTL_ID" integer,
                                                           "CMD_LKP_RecGrpID" integer)
RETURNS SETOF "FCI_Line" LANGUAGE sql STABLE AS $$
    SELECT i."FCI_ID", i."FCI_FCT_ID", i."FCI_CMD_ID", c."CMD_Name", i."FCI_Count",
           CASE i."FCI_Status" WHEN 4 THEN i."FCI_Count" - i."FCI_PrevCount"
                               WHEN 5 THEN i."FCI_PrevCount" - i."FCI_Count"
                               ELSE i."FCI_Count" END,
           i."FCI_Status", "SYS_LineStatusText"(i."FCI_Status"), i."FCI_Price",
           i."FCI_TaxAmount", i."FCI_TollAmount", i."FCI_Total", i."FCI_Comment",
           c."CMD_PTL_ID", c."CMD_LKP_RecGrpID", COALESCE(g."LKP_Title", '')
    FROM "FactorItem" i
    JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
    LEFT JOIN "Lookup" g ON g."LKP_ID" = c."CMD_LKP_RecGrpID"
    WHERE i."FCI_FCT_ID" = $1
      AND i."FCI_Status"::text = ANY ("SYS_StatusList"($2))
      AND ($3 IS NULL OR c."CMD_PTL_ID" = $3)
      AND ($4 IS NULL OR c."CMD_LKP_RecGrpID" = $4)
    ORDER BY i."FCI_ID"
$$;

CREATE OR REPLACE FUNCTION "FCI_GetPrinters"("FCT_ID" integer, "FCT_Style" integer,
                                             "FCI_Status" text, "IsAdvanced" boolean)
RETURNS TABLE("CMD_PTL_ID" integer, "PTL_PrinterName" text, "PTL_Name" text)
LANGUAGE sql STABLE AS $$
    SELECT e."PrintLine", p."PTL_PrinterName", p."PTL_Name"
    FROM (
        SELECT DISTINCT
               CASE WHEN COALESCE($4, false) THEN
                   COALESCE((SELECT s."CPL_PTL_ID" FROM "CommodityPrintLine" s
                             WHERE s."CPL_CMD_ID" = c."CMD_ID" AND s."CPL_FCT_Style" = $2),
                            c."CMD_PTL_ID")
               ELSE c."CMD_PTL_ID" END AS "PrintLine"
        FROM "FactorItem" i
        JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
        WHERE i."FCI_FCT_ID" = $1
          AND i."FCI_Status"::text = ANY ("SYS_StatusList"($3))
    ) e
    JOIN "PrintLine" p ON p."PTL_ID" = e."PrintLine"
    ORDER BY p."PTL_ID"
$$;

CREATE OR REPLACE FUNCTION "FCI_GetRecGroup"("FCT_ID" integer)
RETURNS TABLE("CMD_LKP_RecGrpID" integer, "CMD_RecGrpName" text)
LANGUAGE sql STABLE AS $$
    SELECT DISTINCT c."CMD_LKP_RecGrpID", COALESCE(g."LKP_Title", '')
    FROM "FactorItem" i
    JOIN "Commodity" c ON c."CMD_ID" = i."FCI_CMD_ID"
    LEFT JOIN "Lookup" g ON g."LKP_ID" = c."CMD_LKP_RecGrpID"
    WHERE i."FCI_FCT_ID" = $1 AND i."FCI_Status" IN (1, 2, 4, 5)
      AND c."CMD_LKP_RecGrpID" IS NOT NULL
    ORDER BY 1
$$;

CREATE OR REPLACE FUNCTION "FCT_SetPrinted"("FCT_ID" integer)
RETURNS void LANGUAGE sql AS $$
    UPDATE "Factor"
    SET "FCT_IsPrinted" = true, "FCT_PrintCount" = "FCT_PrintCount" + 1
    WHERE "FCT_ID" = $1
$$;

CREATE OR REPLACE FUNCTION "PTL_Select"("PTL_ID" integer)
RETURNS SETOF "PTL_Row" LANGUAGE sql STABLE AS $$
    SELECT p."PTL_ID", p."PTL_Name", p."PTL_PrinterName", p."PTL_PrintCount"
    FROM "PrintLine" p
    WHERE p."PTL_ID" = $1
$$;

CREATE OR REPLACE FUNCTION "PTL_SearchID"("PTL_ID" integer)
RETURNS SETOF "PTL_Profile" LANGUAGE sql STABLE AS $$
    SELECT p."PTL_ID", p."PTL_Name", p."PTL_PrinterName", p."PTL_TitleFont", p."PTL_Font",
           p."PTL_FontStyle", p."PTL_FontSize", p."PTL_Type", p."PTL_TitleFontSize",
           p."PTL_RightMargin", p."PTL_LeftMargin", p."PTL_TopMargin", p."PTL_BottomMargin"
    FROM "PrintLine" p
    WHERE p."PTL_ID" = $1
$$;

CREATE OR REPLACE FUNCTION "PTL_SelectAll"()
RETURNS TABLE("PTL_ID" integer, "PTL_Name" text, "PTL_PrinterName" text,
              "PTL_PrintCount" integer, "PTL_Type" integer)
LANGUAGE sql STABLE AS $$
    SELECT p."PTL_ID", p."PTL_Name", p."PTL_PrinterName", p."PTL_PrintCount", p."PTL_Type"
    FROM "PrintLine" p
    ORDER BY p."PTL_ID"
$$;

CREATE OR REPLACE FUNCTION "SYS_Nothing"()
RETURNS TABLE("Nothing" integer) LANGUAGE sql STABLE AS $$
    SELECT NULL::integer WHERE false
$$;

-- The tickets of one request that have a record, in print order.
CREATE OR REPLACE FUNCTION "RAT_Select"("RMA_ID" integer)
RETURNS TABLE("RAT_No" integer, "RAT_Printer" text, "RAT_Started" integer,
              "RAT_Confirmed" integer, "RAT_Holder" text, "RAT_StartTime" text,
              "RAT_ConfirmTime" text)
LANGUAGE sql STABLE AS $$
    SELECT t."RAT_No", t."RAT_Printer", (t."RAT_StartTime" IS NOT NULL)::integer,
           (t."RAT_ConfirmTime" IS NOT NULL)::integer, t."RAT_Holder",
           to_char(t."RAT_StartTime" AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'),
           to_char(t."RAT_ConfirmTime" AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')
    FROM "RemoteActionTicket" t
    WHERE t."RAT_RMA_ID" = $1
    ORDER BY t."RAT_No"
$$;

-- This session's agent starts a ticket's output now, for the first time or again. A confirmed
-- ticket keeps its record as it is; a request marked done gets none. The request's row is
-- locked so that a concurrent RMA_Active is waited for rather than outrun.
CREATE OR REPLACE FUNCTION "RAT_Start"("RMA_ID" integer, "RAT_No" integer, "RAT_Printer" text)
RETURNS void LANGUAGE sql AS $$
    INSERT INTO "RemoteActionTicket" AS t ("RAT_RMA_ID", "RAT_No", "RAT_Printer", "RAT_Holder",
                                           "RAT_StartTime")
    SELECT r."RMA_ID", $2, COALESCE($3, ''),
           COALESCE(current_setting('kestrel.claim_holder', true), ''), now()
    FROM "RemoteAction" r
    WHERE r."RMA_ID" = $1 AND NOT r."RMA_IsDone"
    FOR SHARE
    ON CONFLICT ("RAT_RMA_ID", "RAT_No") DO UPDATE
    SET "RAT_Printer" = excluded."RAT_Printer", "RAT_Holder" = excluded."RAT_Holder",
        "RAT_StartTime" = excluded."RAT_StartTime"
    WHERE t."RAT_ConfirmTime" IS NULL
$$;

-- The printer confirmed the ticket; the first confirmation stands. A confirmation without a
-- recorded start is kept too, so that the ticket is never printed again.
CREATE OR REPLACE FUNCTION "RAT_Confirm"("RMA_ID" integer, "RAT_No" integer)
RETURNS void LANGUAGE sql AS $$
    INSERT INTO "RemoteActionTicket" AS t ("RAT_RMA_ID", "RAT_No", "RAT_Holder",
                                           "RAT_StartTime", "RAT_ConfirmTime")
    SELECT r."RMA_ID", $2, COALESCE(current_setting('kestrel.claim_holder', true), ''), now(),
           now()
    FROM "RemoteAction" r
    WHERE r."RMA_ID" = $1 AND NOT r."RMA_IsDone"
    FOR SHARE
    ON CONFLICT ("RAT_RMA_ID", "RAT_No") DO UPDATE
    SET "RAT_ConfirmTime" = excluded."RAT_ConfirmTime"
    WHERE t."RAT_ConfirmTime" IS NULL
$$;

-- Keeps the claim of this session's agent on a request it still holds from running out (its
-- tickets wait for a printer); a claim another agent took is left alone. Answers 1 while the
-- request is still ours, else 0.
CREATE OR REPLACE FUNCTION "RMA_Renew"("RMA_ID" integer)
RETURNS TABLE("RMA_IsOurs" integer) LANGUAGE sql AS $$
    WITH renewed AS (
        UPDATE "RemoteAction" r
        SET "RMA_ClaimTime" = now()
        WHERE r."RMA_ID" = $1 AND NOT r."RMA_IsDone"
          AND r."RMA_ClaimHolder" = COALESCE(current_setting('kestrel.claim_holder', true), '')
        RETURNING 1)
    SELECT COUNT(*)::integer FROM renewed
$$;

-- Hands out again, at once, the requests an agent of this host and data folder held when it
-- died: the starting agent holds the folder's lock, so no live agent can be their holder.
-- Holders are "host pid N folder"; the start and end given must leave only the process id
-- between them. Their count is answered. Another holder's claims wait for their lease.
CREATE OR REPLACE FUNCTION "RMA_Release"("RMA_HolderStart" text, "RMA_HolderEnd" text)
RETURNS TABLE("RMA_Released" integer) LANGUAGE sql AS $$
    WITH released AS (
        UPDATE "RemoteAction" r
        SET "RMA_ClaimTime" = NULL
        WHERE NOT r."RMA_IsDone" AND r."RMA_ClaimTime" IS NOT NULL
          AND length(r."RMA_ClaimHolder") > length($1) + length($2)
          AND left(r."RMA_ClaimHolder", length($1)) = $1
          AND right(r."RMA_ClaimHolder", length($2)) = $2
          AND substr(r."RMA_ClaimHolder", length($1) + 1,
                     length(r."RMA_ClaimHolder") - length($1) - length($2)) ~ '^[0-9]+$'
        RETURNING 1)
    SELECT COUNT(*)::integer FROM released
$$;

-- Tells listening agents that a request was queued, so they need not wait for their next
-- poll. One notice per statement; the server folds equal notices of one transaction into one.
CREATE OR REPLACE FUNCTION "RMA_NotifyInsert"() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('kestrel_remote_action', '');
    RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER "RMA_Inserted" AFTER INSERT ON "RemoteAction"
FOR EACH STATEMENT EXECUTE FUNCTION "RMA_NotifyInsert"();
