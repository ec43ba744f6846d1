-- The restaurant database on SQL Server 2008, for a fresh demo install only (kestrelctl init
-- --demo into an empty database): an installation's database is the point-of-sale system's,
-- with its own tables and procedures, and is never changed. Texts are nvarchar (Persian under
-- any collation); money is in whole rials (bigint); flags are bit; dates and times are texts
-- as the point-of-sale programs write them. The agent keeps no claims or ticket ledger here.

CREATE TABLE "Lookup" (
    "LKP_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    -- 1 action types, 2 forms, 3 waiter devices, 4 receipt groups, 5 customer titles
    "LKP_Group" INT NOT NULL,
    "LKP_Caption" NVARCHAR(200) NOT NULL,
    "LKP_Title" NVARCHAR(MAX) NOT NULL DEFAULT N''
);
CREATE UNIQUE INDEX "IX_Lookup_Caption" ON "Lookup" ("LKP_Group", "LKP_Caption");
CREATE INDEX "IX_Lookup_CaptionOnly" ON "Lookup" ("LKP_Caption");

CREATE TABLE "UserAccount" (
    "UAC_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "UAC_UserName" NVARCHAR(MAX) NOT NULL,
    "UAC_Name" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    -- 1 manager, 2 cashier, 3 waiter, 4 courier
    "UAC_Role" INT NOT NULL DEFAULT 3
);

CREATE TABLE "SystemSetting" (
    "SST_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "SST_Title" NVARCHAR(200) NOT NULL,
    -- 0 for the installation's own settings, else the user the value belongs to
    "SST_UserID" INT NOT NULL DEFAULT 0,
    "SST_Value" NVARCHAR(MAX)
);
CREATE UNIQUE INDEX "IX_SystemSetting_Title" ON "SystemSetting" ("SST_Title", "SST_UserID");

CREATE TABLE "Quote" (
    "QTE_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "QTE_Type" BIT NOT NULL DEFAULT 1,
    "QTE_Value" NVARCHAR(MAX) NOT NULL,
    "QTE_SecondPart" NVARCHAR(MAX)
);

CREATE TABLE "ActionLog" (
    "ALG_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "ALG_UAC_ID" INT NOT NULL,
    "ALG_Date" NVARCHAR(MAX) NOT NULL,
    "ALG_Time" NVARCHAR(MAX) NOT NULL,
    "ALG_ActionType" INT NOT NULL,
    "ALG_LKP_Form" INT NOT NULL,
    "ALG_TBL_ID" INT NOT NULL,
    "ALG_ObjectID" INT NOT NULL,
    "ALG_Description" NVARCHAR(MAX),
    "ALG_ComputerName" NVARCHAR(MAX),
    "ALG_ComputerIP" NVARCHAR(MAX),
    "ALG_Section" INT NOT NULL DEFAULT 0
);

CREATE TABLE "PrintLine" (
    "PTL_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "PTL_Name" NVARCHAR(MAX) NOT NULL,
    "PTL_PrinterName" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "PTL_PrintCount" INT NOT NULL DEFAULT 1,
    -- paper: 0 A4, 1 A4 landscape, 2 A5, 3 A5 landscape, 4 roll 56 mm, 5 roll 78 mm
    "PTL_Type" INT NOT NULL DEFAULT 5,
    "PTL_TitleFont" NVARCHAR(MAX) NOT NULL DEFAULT N'B Titr',
    "PTL_Font" NVARCHAR(MAX) NOT NULL DEFAULT N'Tahoma',
    "PTL_FontStyle" NVARCHAR(MAX) NOT NULL DEFAULT N'[]',
    "PTL_FontSize" INT NOT NULL DEFAULT 9,
    "PTL_TitleFontSize" INT NOT NULL DEFAULT 12,
    "PTL_RightMargin" FLOAT NOT NULL DEFAULT 0,
    "PTL_LeftMargin" FLOAT NOT NULL DEFAULT 0,
    "PTL_TopMargin" FLOAT NOT NULL DEFAULT 0,
    "PTL_BottomMargin" FLOAT NOT NULL DEFAULT 0
);

CREATE TABLE "Commodity" (
    "CMD_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "CMD_Name" NVARCHAR(MAX) NOT NULL,
    "CMD_Price" BIGINT NOT NULL DEFAULT 0,
    "CMD_PTL_ID" INT REFERENCES "PrintLine" ("PTL_ID"),
    "CMD_LKP_RecGrpID" INT REFERENCES "Lookup" ("LKP_ID")
);

-- With advanced print lines a commodity may go to another kitchen for one order style.
CREATE TABLE "CommodityPrintLine" (
    "CPL_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "CPL_CMD_ID" INT NOT NULL REFERENCES "Commodity" ("CMD_ID"),
    "CPL_FCT_Style" INT NOT NULL,
    "CPL_PTL_ID" INT NOT NULL REFERENCES "PrintLine" ("PTL_ID")
);
CREATE UNIQUE INDEX "IX_CommodityPrintLine" ON "CommodityPrintLine" ("CPL_CMD_ID", "CPL_FCT_Style");

CREATE TABLE "Customer" (
    "CST_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "CST_Name" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_Code" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_LKP_TitleID" INT REFERENCES "Lookup" ("LKP_ID"),
    "CST_Address1" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_Mobile" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_Phone1" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_Fax" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_IsCredit" BIT NOT NULL DEFAULT 0,
    "CST_BirthDate" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_Description" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_NationCode" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_CommercialCode" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "CST_PostalCode" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    -- 0 natural person, 1 legal person
    "CST_HTypePersion" INT NOT NULL DEFAULT 0
);

CREATE TABLE "Account" (
    "ACN_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "ACN_CST_ID" INT NOT NULL UNIQUE REFERENCES "Customer" ("CST_ID"),
    -- negative: the customer owes the restaurant
    "ACN_CurrentAmount" BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE "Factor" (
    "FCT_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "FCT_No" NVARCHAR(MAX) NOT NULL,
    "FCT_Comment" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    -- 1 open, 2 deleted, 3 settled, 5 returned
    "FCT_Status" INT NOT NULL DEFAULT 1,
    "FCT_Date" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_Time" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_IsGuest" BIT NOT NULL DEFAULT 0,
    -- 1 dine-in, 2 take-out collected in person, 3 delivery by courier
    "FCT_Style" INT,
    "FCT_IsChanged" BIT NOT NULL DEFAULT 0,
    "FCT_IsCashPayment" BIT NOT NULL DEFAULT 1,
    "FCT_IsBankCard" BIT NOT NULL DEFAULT 0,
    "FCT_CST_ID" INT REFERENCES "Customer" ("CST_ID"),
    "FCT_CST_Name" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_CST_Code" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_CustomerCount" INT NOT NULL DEFAULT 0,
    "FCT_TempAddress" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_TempPhone" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "FCT_Hostess" INT REFERENCES "UserAccount" ("UAC_ID"),
    "FCT_Courier" INT REFERENCES "UserAccount" ("UAC_ID"),
    "FCT_Disount" BIGINT NOT NULL DEFAULT 0,
    "FCT_TransferCost" BIGINT NOT NULL DEFAULT 0,
    "FCT_ServiceCost" BIGINT NOT NULL DEFAULT 0,
    "FCT_Tax" BIGINT NOT NULL DEFAULT 0,
    "FCT_Toll" BIGINT NOT NULL DEFAULT 0,
    "FCT_Sum" BIGINT NOT NULL DEFAULT 0,
    "FCT_IsPrinted" BIT NOT NULL DEFAULT 0,
    "FCT_PrintCount" INT NOT NULL DEFAULT 0
);

-- Payments made ahead of the order (coupons, deposits).
CREATE TABLE "Prepayment" (
    "PPT_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "PPT_FCT_ID" INT NOT NULL REFERENCES "Factor" ("FCT_ID"),
    "PPT_CPN_ID" INT NOT NULL,
    "PPT_Amount" BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX "IX_Prepayment_Factor" ON "Prepayment" ("PPT_FCT_ID");

CREATE TABLE "FactorItem" (
    "FCI_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "FCI_FCT_ID" INT NOT NULL REFERENCES "Factor" ("FCT_ID"),
    "FCI_CMD_ID" INT NOT NULL REFERENCES "Commodity" ("CMD_ID"),
    -- 1 unchanged, 2 new, 3 deleted, 4 more, 5 fewer (since the kitchen last saw the order)
    "FCI_Status" INT NOT NULL DEFAULT 2,
    "FCI_Count" INT NOT NULL DEFAULT 1,
    -- the count the kitchen saw before the last change
    "FCI_PrevCount" INT NOT NULL DEFAULT 0,
    "FCI_Price" BIGINT NOT NULL DEFAULT 0,
    "FCI_TaxAmount" BIGINT NOT NULL DEFAULT 0,
    "FCI_TollAmount" BIGINT NOT NULL DEFAULT 0,
    "FCI_Total" BIGINT NOT NULL DEFAULT 0,
    "FCI_Comment" NVARCHAR(MAX) NOT NULL DEFAULT N''
);
CREATE INDEX "IX_FactorItem_Factor" ON "FactorItem" ("FCI_FCT_ID");

CREATE TABLE "RemoteAction" (
    "RMA_ID" INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    "RMA_FCT_ID" INT NOT NULL,
    -- 1 kitchen tickets, 2 customer invoice, 3 message to the kitchens
    "RMA_ActionType" INT NOT NULL,
    "RMA_Date" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "RMA_Time" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "RMA_isDraft" BIT NOT NULL DEFAULT 0,
    "RMA_Description" NVARCHAR(MAX) NOT NULL DEFAULT N'',
    "RMA_UAC_ID" INT NOT NULL DEFAULT 0,
    "RMA_LKP_PDA_ID" INT,
    "RMA_IsDone" BIT NOT NULL DEFAULT 0,
    "RMA_ActionDate" NVARCHAR(MAX),
    "RMA_ActionTime" NVARCHAR(MAX)
);

CREATE INDEX "IX_RemoteAction_Pending" ON "RemoteAction" ("RMA_IsDone", "RMA_ID");
