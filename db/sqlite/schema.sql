-- The restaurant database on SQLite. Columns carry the three-letter code of their table.
-- Money is held in whole rials (INTEGER); flags are 0/1; dates and times are texts as the
-- point-of-sale programs write them (orders and birth dates solar, "yyyy/MM/dd").

CREATE TABLE IF NOT EXISTS "Lookup" (
    "LKP_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    -- 1 action types, 2 forms, 3 waiter devices, 4 receipt groups, 5 customer titles
    "LKP_Group" INTEGER NOT NULL,
    "LKP_Caption" TEXT NOT NULL,
    "LKP_Title" TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS "IX_Lookup_Caption" ON "Lookup" ("LKP_Group", "LKP_Caption");
CREATE INDEX IF NOT EXISTS "IX_Lookup_CaptionOnly" ON "Lookup" ("LKP_Caption");

CREATE TABLE IF NOT EXISTS "UserAccount" (
    "UAC_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "UAC_UserName" TEXT NOT NULL,
    "UAC_Name" TEXT NOT NULL DEFAULT '',
    -- 1 manager, 2 cashier, 3 waiter, 4 courier
    "UAC_Role" INTEGER NOT NULL DEFAULT 3
);

CREATE TABLE IF NOT EXISTS "SystemSetting" (
    "SST_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "SST_Title" TEXT NOT NULL,
    -- 0 for the installation's own settings, else the user the value belongs to
    "SST_UserID" INTEGER NOT NULL DEFAULT 0,
    "SST_Value" TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS "IX_SystemSetting_Title" ON "SystemSetting" ("SST_Title", "SST_UserID");

CREATE TABLE IF NOT EXISTS "Quote" (
    "QTE_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "QTE_Type" INTEGER NOT NULL DEFAULT 1,
    "QTE_Value" TEXT NOT NULL,
    "QTE_SecondPart" TEXT
);

CREATE TABLE IF NOT EXISTS "ActionLog" (
    "ALG_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "ALG_UAC_ID" INTEGER NOT NULL,
    "ALG_Date" TEXT NOT NULL,
    "ALG_Time" TEXT NOT NULL,
    "ALG_ActionType" INTEGER NOT NULL,
    "ALG_LKP_Form" INTEGER NOT NULL,
    "ALG_TBL_ID" INTEGER NOT NULL,
    "ALG_ObjectID" INTEGER NOT NULL,
    "ALG_Description" TEXT,
    "ALG_ComputerName" TEXT,
    "ALG_ComputerIP" TEXT,
    "ALG_Section" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS "PrintLine" (
    "PTL_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "PTL_Name" TEXT NOT NULL,
    "PTL_PrinterName" TEXT NOT NULL DEFAULT '',
    "PTL_PrintCount" INTEGER NOT NULL DEFAULT 1,
    -- paper: 0 A4, 1 A4 landscape, 2 A5, 3 A5 landscape, 4 roll 56 mm, 5 roll 78 mm
    "PTL_Type" INTEGER NOT NULL DEFAULT 5,
    "PTL_TitleFont" TEXT NOT NULL DEFAULT 'B Titr',
    "PTL_Font" TEXT NOT NULL DEFAULT 'Tahoma',
    "PTL_FontStyle" TEXT NOT NULL DEFAULT '[]',
    "PTL_FontSize" INTEGER NOT NULL DEFAULT 9,
    "PTL_TitleFontSize" INTEGER NOT NULL DEFAULT 12,
    "PTL_RightMargin" REAL NOT NULL DEFAULT 0,
    "PTL_LeftMargin" REAL NOT NULL DEFAULT 0,
    "PTL_TopMargin" REAL NOT NULL DEFAULT 0,
    "PTL_BottomMargin" REAL NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS "Commodity" (
    "CMD_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CMD_Name" TEXT NOT NULL,
    "CMD_Price" INTEGER NOT NULL DEFAULT 0,
    "CMD_PTL_ID" INTEGER REFERENCES "PrintLine" ("PTL_ID"),
    "CMD_LKP_RecGrpID" INTEGER REFERENCES "Lookup" ("LKP_ID")
);

-- With advanced print lines a commodity may go to another kitchen for one order style.
CREATE TABLE IF NOT EXISTS "CommodityPrintLine" (
    "CPL_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CPL_CMD_ID" INTEGER NOT NULL REFERENCES "Commodity" ("CMD_ID"),
    "CPL_FCT_Style" INTEGER NOT NULL,
    "CPL_PTL_ID" INTEGER NOT NULL REFERENCES "PrintLine" ("PTL_ID")
);
CREATE UNIQUE INDEX IF NOT EXISTS "IX_CommodityPrintLine" ON "CommodityPrintLine" ("CPL_CMD_ID", "CPL_FCT_Style");

CREATE TABLE IF NOT EXISTS "Customer" (
    "CST_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CST_Name" TEXT NOT NULL DEFAULT '',
    "CST_Code" TEXT NOT NULL DEFAULT '',
    "CST_LKP_TitleID" INTEGER REFERENCES "Lookup" ("LKP_ID"),
    "CST_Address1" TEXT NOT NULL DEFAULT '',
    "CST_Mobile" TEXT NOT NULL DEFAULT '',
    "CST_Phone1" TEXT NOT NULL DEFAULT '',
    "CST_Fax" TEXT NOT NULL DEFAULT '',
    "CST_IsCredit" INTEGER NOT NULL DEFAULT 0,
    "CST_BirthDate" TEXT NOT NULL DEFAULT '',
    "CST_Description" TEXT NOT NULL DEFAULT '',
    "CST_NationCode" TEXT NOT NULL DEFAULT '',
    "CST_CommercialCode" TEXT NOT NULL DEFAULT '',
    "CST_PostalCode" TEXT NOT NULL DEFAULT '',
    -- 0 natural person, 1 legal person
    "CST_HTypePersion" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS "Account" (
    "ACN_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "ACN_CST_ID" INTEGER NOT NULL UNIQUE REFERENCES "Customer" ("CST_ID"),
    -- negative: the customer owes the restaurant
    "ACN_CurrentAmount" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS "Factor" (
    "FCT_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "FCT_No" TEXT NOT NULL,
    "FCT_Comment" TEXT NOT NULL DEFAULT '',
    -- 1 open, 2 deleted, 3 settled, 5 returned
    "FCT_Status" INTEGER NOT NULL DEFAULT 1,
    "FCT_Date" TEXT NOT NULL DEFAULT '',
    "FCT_Time" TEXT NOT NULL DEFAULT '',
    "FCT_IsGuest" INTEGER NOT NULL DEFAULT 0,
    -- 1 dine-in, 2 take-out collected in person, 3 delivery by courier
    "FCT_Style" INTEGER,
    "FCT_IsChanged" INTEGER NOT NULL DEFAULT 0,
    "FCT_IsCashPayment" INTEGER NOT NULL DEFAULT 1,
    "FCT_IsBankCard" INTEGER NOT NULL DEFAULT 0,
    "FCT_CST_ID" INTEGER REFERENCES "Customer" ("CST_ID"),
    "FCT_CST_Name" TEXT NOT NULL DEFAULT '',
    "FCT_CST_Code" TEXT NOT NULL DEFAULT '',
    "FCT_CustomerCount" INTEGER NOT NULL DEFAULT 0,
    "FCT_TempAddress" TEXT NOT NULL DEFAULT '',
    "FCT_TempPhone" TEXT NOT NULL DEFAULT '',
    "FCT_Hostess" INTEGER REFERENCES "UserAccount" ("UAC_ID"),
    "FCT_Courier" INTEGER REFERENCES "UserAccount" ("UAC_ID"),
    "FCT_Disount" INTEGER NOT NULL DEFAULT 0,
    "FCT_TransferCost" INTEGER NOT NULL DEFAULT 0,
    "FCT_ServiceCost" INTEGER NOT NULL DEFAULT 0,
    "FCT_Tax" INTEGER NOT NULL DEFAULT 0,
    "FCT_Toll" INTEGER NOT NULL DEFAULT 0,
    "FCT_Sum" INTEGER NOT NULL DEFAULT 0,
    "FCT_IsPrinted" INTEGER NOT NULL DEFAULT 0,
    "FCT_PrintCount" INTEGER NOT NULL DEFAULT 0
);

-- Payments made ahead of the order (coupons, deposits).
CREATE TABLE IF NOT EXISTS "Prepayment" (
    "PPT_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "PPT_FCT_ID" INTEGER NOT NULL REFERENCES "Factor" ("FCT_ID"),
    "PPT_CPN_ID" INTEGER NOT NULL,
    "PPT_Amount" INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS "IX_Prepayment_Factor" ON "Prepayment" ("PPT_FCT_ID");

CREATE TABLE IF NOT EXISTS "FactorItem" (
    "FCI_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "FCI_FCT_ID" INTEGER NOT NULL REFERENCES "Factor" ("FCT_ID"),
    "FCI_CMD_ID" INTEGER NOT NULL REFERENCES "Commodity" ("CMD_ID"),
    -- 1 unchanged, 2 new, 3 deleted, 4 more, 5 fewer (since the kitchen last saw the order)
    "FCI_Status" INTEGER NOT NULL DEFAULT 2,
    "FCI_Count" INTEGER NOT NULL DEFAULT 1,
    -- the count the kitchen saw before the last change
    "FCI_PrevCount" INTEGER NOT NULL DEFAULT 0,
    "FCI_Price" INTEGER NOT NULL DEFAULT 0,
    "FCI_TaxAmount" INTEGER NOT NULL DEFAULT 0,
    "FCI_TollAmount" INTEGER NOT NULL DEFAULT 0,
    "FCI_Total" INTEGER NOT NULL DEFAULT 0,
    "FCI_Comment" TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS "IX_FactorItem_Factor" ON "FactorItem" ("FCI_FCT_ID");

CREATE TABLE IF NOT EXISTS "RemoteAction" (
    "RMA_ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "RMA_FCT_ID" INTEGER NOT NULL,
    -- 1 kitchen tickets, 2 customer invoice, 3 message to the kitchens
    "RMA_ActionType" INTEGER NOT NULL,
    "RMA_Date" TEXT NOT NULL DEFAULT '',
    "RMA_Time" TEXT NOT NULL DEFAULT '',
    "RMA_isDraft" INTEGER NOT NULL DEFAULT 0,
    "RMA_Description" TEXT NOT NULL DEFAULT '',
    "RMA_UAC_ID" INTEGER NOT NULL DEFAULT 0,
    "RMA_LKP_PDA_ID" INTEGER,
    "RMA_IsDone" INTEGER NOT NULL DEFAULT 0,
    "RMA_ActionDate" TEXT,
    "RMA_ActionTime" TEXT,
    -- The agent RMA_Select last handed the action to (host, process id, data folder), when
    -- (seconds since 1970, UTC), how often, and the holder before it.
    "RMA_ClaimHolder" TEXT,
    "RMA_ClaimTime" REAL,
    "RMA_ClaimCount" INTEGER NOT NULL DEFAULT 0,
    "RMA_PrevClaimHolder" TEXT
);
CREATE INDEX IF NOT EXISTS "IX_RemoteAction_Pending" ON "RemoteAction" ("RMA_IsDone", "RMA_ID");

-- The tickets of a request, numbered in the order the request prints them: the installed
-- printer, the agent that started the output (a claim holder) and when, and when the printer
-- confirmed it (seconds since 1970, UTC; NULL until then). A request handed out again prints
-- only what may be missing. The rows go when the request is marked done.
CREATE TABLE IF NOT EXISTS "RemoteActionTicket" (
    "RAT_RMA_ID" INTEGER NOT NULL REFERENCES "RemoteAction" ("RMA_ID") ON DELETE CASCADE,
    "RAT_No" INTEGER NOT NULL,
    "RAT_Printer" TEXT NOT NULL DEFAULT '',
    "RAT_Holder" TEXT NOT NULL DEFAULT '',
    "RAT_StartTime" REAL,
    "RAT_ConfirmTime" REAL,
    PRIMARY KEY ("RAT_RMA_ID", "RAT_No")
);
