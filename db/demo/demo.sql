-- The demo restaurant "دلیجه": two kitchens and a cash box, a menu in three receipt groups,
-- customers of every kind and orders of every style and state. Portable SQL: it loads into
-- SQLite and PostgreSQL alike (quoted names, TRUE/FALSE, explicit identifiers).

-- Lookups: 1 action types, 2 forms, 3 waiter devices, 4 receipt groups, 5 customer titles.
INSERT INTO "Lookup" ("LKP_ID", "LKP_Group", "LKP_Caption", "LKP_Title") VALUES
    (1, 1, 'ac_Print', 'چاپ'),
    (2, 1, 'ac_Insert', 'ثبت'),
    (3, 1, 'ac_Edit', 'ویرایش'),
    (4, 1, 'ac_Delete', 'حذف'),
    (10, 2, 'Frm_SalesInvoice', 'فاکتور فروش'),
    (11, 2, 'Frm_Kitchen', 'سفارش آشپزخانه'),
    (12, 2, 'Frm_HourlyBackup', 'پشتیبان ساعتی'),
    (20, 3, 'PDA-01', 'تبلت سالن ۱'),
    (21, 3, 'PDA-02', 'تبلت سالن ۲'),
    (22, 3, 'PDA-03', 'تبلت حیاط'),
    (30, 4, 'rg_Food', 'غذا'),
    (31, 4, 'rg_Drink', 'نوشیدنی'),
    (32, 4, 'rg_Dessert', 'دسر'),
    (40, 5, 'ttl_Mr', 'آقای'),
    (41, 5, 'ttl_Mrs', 'خانم'),
    (42, 5, 'ttl_Company', 'شرکت');

-- Users: 3 is the print agent itself (CurrentUserID), 4 and 5 waiters, 6 and 7 couriers.
INSERT INTO "UserAccount" ("UAC_ID", "UAC_UserName", "UAC_Name", "UAC_Role") VALUES
    (1, 'admin', 'مدیر سیستم', 1),
    (2, 'cashier', 'نرگس صالحی', 2),
    (3, 'printagent', 'سرور چاپ', 1),
    (4, 'waiter1', 'علی رضایی', 3),
    (5, 'waiter2', 'مریم احمدی', 3),
    (6, 'courier1', 'حسن کریمی', 4),
    (7, 'courier2', 'رضا نوری', 4);

-- Print lines: a 78 mm roll, a 56 mm roll (two copies), an A5 sheet, and the hall waiters' 78 mm printer.
-- The rolls' side margins leave what a receipt printer prints of them: 72 mm of an 80 mm roll,
-- 48 mm of a 58 mm one.
INSERT INTO "PrintLine" ("PTL_ID", "PTL_Name", "PTL_PrinterName", "PTL_PrintCount", "PTL_Type", "PTL_TitleFont", "PTL_Font", "PTL_FontStyle", "PTL_FontSize", "PTL_TitleFontSize", "PTL_RightMargin", "PTL_LeftMargin", "PTL_TopMargin", "PTL_BottomMargin") VALUES
    (1, 'آشپزخانه گرم', 'Kitchen-Hot', 1, 5, 'B Titr', 'Tahoma', '[fsBold]', 9, 12, 3.0, 3.0, 0.0, 0.0),
    (2, 'آشپزخانه سرد و بار', 'Kitchen-Cold', 2, 4, 'B Titr', 'Tahoma', '[]', 8, 11, 4.0, 4.0, 0.0, 0.0),
    (3, 'صندوق', 'CashBox', 1, 2, 'Titr', 'Tahoma', '[]', 10, 14, 10.0, 10.0, 8.0, 8.0),
    (4, 'چاپگر سالن', 'Hall', 1, 5, 'B Titr', 'Tahoma', '[]', 9, 12, 3.0, 3.0, 0.0, 0.0);

-- The menu: food (receipt group 30), drinks (31), desserts (32); hot dishes to print line 1, the rest to 2.
INSERT INTO "Commodity" ("CMD_ID", "CMD_Name", "CMD_Price", "CMD_PTL_ID", "CMD_LKP_RecGrpID") VALUES
    (1, 'چلو کباب کوبیده', 1850000, 1, 30),
    (2, 'جوجه کباب', 1650000, 1, 30),
    (3, 'قورمه سبزی', 1200000, 1, 30),
    (4, 'زرشک پلو با مرغ', 1400000, 1, 30),
    (5, 'سالاد شیرازی', 250000, 2, 30),
    (6, 'ماست و خیار', 200000, 2, 30),
    (7, 'دوغ محلی', 150000, 2, 31),
    (8, 'نوشابه', 120000, 2, 31),
    (9, 'چای', 80000, 2, 31),
    (10, 'بستنی سنتی', 300000, 2, 32),
    (11, 'فالوده شیرازی', 280000, 2, 32),
    (12, 'کشک بادمجان', 450000, 1, 30);

-- With advanced print lines, salad and doogh of delivery orders are packed by the hot kitchen.
INSERT INTO "CommodityPrintLine" ("CPL_ID", "CPL_CMD_ID", "CPL_FCT_Style", "CPL_PTL_ID") VALUES
    (1, 5, 3, 1),
    (2, 7, 3, 1);

-- Customers: 1 buys on credit and owes money, 2 has a birth date (month set to the current one at load), 3 is a legal person, 4 orders to a temporary address.
INSERT INTO "Customer" ("CST_ID", "CST_Name", "CST_Code", "CST_LKP_TitleID", "CST_Address1", "CST_Mobile", "CST_Phone1", "CST_Fax", "CST_IsCredit", "CST_BirthDate", "CST_Description", "CST_NationCode", "CST_CommercialCode", "CST_PostalCode", "CST_HTypePersion") VALUES
    (1, 'محمد حسینی', '1001', 40, 'تهران، خیابان ولیعصر، کوچه بهار، پلاک ۱۲', '09121234567', '021-88776655', '', TRUE, '', 'مشتری اعتباری - تسویه ماهانه', '0012345678', '', '1415678901', 0),
    (2, 'سارا محمدی', '1002', 41, 'تهران، خیابان شریعتی، کوچه یاس، پلاک ۳', '09187654321', '021-22334455', '', FALSE, '1370/06/15', '', '0098765432', '', '1913456789', 0),
    (3, 'نوآوران پارس', '2001', 42, 'تهران، شهرک غرب، بلوار فرحزادی، برج آریا، طبقه ۵', '09120001122', '021-88990011', '021-66554433', TRUE, '', 'ناهار کارکنان - فاکتور رسمی', '', '411-1234-5678', '1991734567', 1),
    (4, 'رضا کاظمی', '1003', 40, 'کرج، عظیمیه، خیابان مطهری', '09351112233', '026-34445566', '', FALSE, '', '', '0023456789', '', '3158765432', 0);

INSERT INTO "Account" ("ACN_ID", "ACN_CST_ID", "ACN_CurrentAmount") VALUES
    (1, 1, -5000000),
    (2, 2, 0),
    (3, 3, 12500000);

-- Orders: 1001 dine-in, 1002 take-out on credit and edited, 1003 delivery to a temporary address, 1004 deleted delivery, 1005 returned guest order, 1006 drinks only without a waiter.
INSERT INTO "Factor" ("FCT_ID", "FCT_No", "FCT_Comment", "FCT_Status", "FCT_Date", "FCT_Time", "FCT_IsGuest", "FCT_Style", "FCT_IsChanged", "FCT_IsCashPayment", "FCT_IsBankCard", "FCT_CST_ID", "FCT_CST_Name", "FCT_CST_Code", "FCT_CustomerCount", "FCT_TempAddress", "FCT_TempPhone", "FCT_Hostess", "FCT_Courier", "FCT_Disount", "FCT_TransferCost", "FCT_ServiceCost", "FCT_Tax", "FCT_Toll", "FCT_Sum", "FCT_IsPrinted", "FCT_PrintCount") VALUES
    (1, '1001', 'میز ۵ - کنار پنجره', 1, '1403/09/25', '12:30:00', FALSE, 1, FALSE, TRUE, FALSE, 2, '', '', 4, '', '', 4, NULL, 200000, 0, 0, 328200, 164100, 5762300, FALSE, 0),
    (2, '1002', '', 1, '1403/09/25', '13:05:00', FALSE, 2, TRUE, FALSE, FALSE, 1, '', '', 0, '', '', 5, NULL, 0, 0, 0, 411600, 205800, 7477400, FALSE, 0),
    (3, '1003', 'زنگ واحد ۸ خراب است، تماس بگیرید', 1, '1403/09/25', '19:40:00', FALSE, 3, FALSE, TRUE, TRUE, 4, '', '', 0, 'تهران، سعادت آباد، میدان کاج، ساختمان نگین، واحد ۸', '09129998877', NULL, 6, 0, 300000, 0, 177000, 88500, 3515500, FALSE, 0),
    (4, '1004', 'سفارش لغو شد', 2, '1403/09/24', '20:15:00', FALSE, 3, FALSE, FALSE, FALSE, 3, '', '', 12, '', '', NULL, 7, 500000, 450000, 0, 1112400, 556200, 20158600, FALSE, 0),
    (5, '1005', '', 5, '1403/09/24', '14:00:00', TRUE, 1, FALSE, TRUE, TRUE, NULL, ' مهمان ویژه ', ' G-7 ', 2, '', '', 4, NULL, 0, 0, 150000, 231600, 115800, 4357400, FALSE, 0),
    (6, '1006', '', 1, '1403/09/25', '21:10:00', FALSE, 1, FALSE, TRUE, FALSE, NULL, '', '', 0, '', '', NULL, NULL, 0, 0, 0, 16800, 8400, 305200, FALSE, 0);

-- Order lines in every state (1 unchanged, 2 new, 3 deleted, 4 more, 5 fewer), with and without comments.
INSERT INTO "FactorItem" ("FCI_ID", "FCI_FCT_ID", "FCI_CMD_ID", "FCI_Status", "FCI_Count", "FCI_PrevCount", "FCI_Price", "FCI_TaxAmount", "FCI_TollAmount", "FCI_Total", "FCI_Comment") VALUES
    (1, 1, 1, 2, 2, 0, 1850000, 222000, 111000, 3700000, 'بدون پیاز'),
    (2, 1, 5, 1, 1, 1, 250000, 15000, 7500, 250000, ''),
    (3, 1, 7, 4, 3, 1, 150000, 27000, 13500, 450000, ''),
    (4, 1, 9, 2, 4, 0, 80000, 19200, 9600, 320000, 'کم رنگ'),
    (5, 1, 10, 5, 1, 2, 300000, 18000, 9000, 300000, ''),
    (6, 1, 3, 3, 1, 1, 1200000, 72000, 36000, 1200000, 'مشتری منصرف شد'),
    (7, 1, 12, 2, 1, 0, 450000, 27000, 13500, 450000, ''),
    (8, 2, 2, 1, 2, 0, 1650000, 198000, 99000, 3300000, ''),
    (9, 2, 4, 4, 2, 1, 1400000, 168000, 84000, 2800000, 'سس جدا'),
    (10, 2, 6, 1, 1, 1, 200000, 12000, 6000, 200000, ''),
    (11, 2, 8, 3, 1, 1, 120000, 7200, 3600, 120000, ''),
    (12, 2, 11, 2, 2, 0, 280000, 33600, 16800, 560000, ''),
    (13, 3, 1, 2, 1, 0, 1850000, 111000, 55500, 1850000, 'نان اضافه'),
    (14, 3, 5, 2, 2, 0, 250000, 30000, 15000, 500000, ''),
    (15, 3, 7, 2, 2, 0, 150000, 18000, 9000, 300000, ''),
    (16, 3, 10, 2, 1, 0, 300000, 18000, 9000, 300000, ''),
    (17, 4, 2, 2, 6, 0, 1650000, 594000, 297000, 9900000, ''),
    (18, 4, 3, 2, 6, 0, 1200000, 432000, 216000, 7200000, ''),
    (19, 4, 8, 2, 12, 0, 120000, 86400, 43200, 1440000, ''),
    (20, 5, 1, 2, 2, 0, 1850000, 222000, 111000, 3700000, ''),
    (21, 5, 9, 2, 2, 0, 80000, 9600, 4800, 160000, ''),
    (22, 6, 9, 1, 2, 2, 80000, 9600, 4800, 160000, ''),
    (23, 6, 8, 1, 1, 1, 120000, 7200, 3600, 120000, '');

INSERT INTO "Prepayment" ("PPT_ID", "PPT_FCT_ID", "PPT_CPN_ID", "PPT_Amount") VALUES
    (1, 3, 5501, 500000);

-- Settings: every key the agent reads (user 0 for the installation, 3 for the agent), and the waiters' own printers.
INSERT INTO "SystemSetting" ("SST_ID", "SST_Title", "SST_UserID", "SST_Value") VALUES
    (1, 'CashBoxPriterName', 3, 'CashBox'),
    (2, 'CashBoxPriterName2', 3, ''),
    (3, 'FactorPrintLineID', 3, '3'),
    (4, 'FactorPrintLineID2', 3, '0'),
    (5, 'PrintFishGroupInBaseFactor', 3, 'False'),
    (6, 'UsePDAPrintLine', 3, 'False'),
    (7, 'PDAPrinterName', 3, ''),
    (8, 'PDAPrintLineID', 3, '4'),
    (9, 'NumberOfPrintFactor', 3, '1'),
    (10, 'NumberOfPrintKitchen', 3, '1'),
    (11, 'UsePrintLineCountForKitchenPrint', 3, 'True'),
    (12, 'PrintDescritizeFactor', 0, 'True'),
    (13, 'BasicRecGroup', 0, '30'),
    (14, 'KitchenSameAsCustomer', 3, 'False'),
    (15, 'PrintKitchenLinesHaveCommodity', 0, 'True'),
    (16, 'ShowDeletedItemInKitchen', 3, 'True'),
    (17, 'ShowUnchangedItemInKitchen', 3, 'True'),
    (18, 'AdvancedPrintLinesForCommodity', 3, 'False'),
    (19, 'ShowEditedFactorToCustomer', 3, 'True'),
    (20, 'FactorTitle', 0, 'رستوران دلیجه'),
    (21, 'StaticTextBeforeFactorNumber', 0, 'د-'),
    (22, 'CurrencySymbol', 0, 'ریال'),
    (23, 'ShowCSTPhoneInFactor', 0, 'True'),
    (24, 'PrintAddressInFactor', 0, 'True'),
    (25, 'PrintCustomerDetailInFactor', 3, 'True'),
    (26, 'PrintCourierInCAssignFactor', 3, 'True'),
    (27, 'RemainAmountCreditPerson', 0, 'True'),
    (28, 'ShowHappyBirthDay', 0, 'True'),
    (29, 'FactorOnlyPrintAmount', 3, 'False'),
    (30, 'PrintCommentRowsInCustomerFactor', 0, 'True'),
    (31, 'ShowUnitPriceColumn', 0, 'True'),
    (32, 'TitleCofficent', 0, '4'),
    (33, 'CountCofficent', 0, '1'),
    (34, 'PriceCofficent', 0, '1.5'),
    (35, 'TaxCofficient', 0, '1'),
    (36, 'TollCofficent', 0, '1'),
    (37, 'TotalPriceCofficent', 0, '2'),
    (38, 'TaxPercent', 0, '6'),
    (39, 'TollPercent', 0, '3'),
    (40, 'ShowRowNumColumn', 0, 'True'),
    (41, 'ShowFactorBorder', 0, 'True'),
    (42, 'WordWrapInPrintData', 0, 'True'),
    (43, 'ReverseColorInFactorPrint', 3, 'True'),
    (44, 'PrintFactorWithoutHeader', 3, 'False'),
    (45, 'PrintPaymentMethodInFactor', 3, 'True'),
    (46, 'PrintFactorTypeInFactor', 3, 'True'),
    (47, 'PrintBarcodeInFactor', 3, 'True'),
    (48, 'PrintSubscriptionCodeInFactor', 3, 'True'),
    (49, 'ShowCompanyImg', 0, 'False'),
    (50, 'CompanyImgPath', 3, ''),
    (51, 'ImgPositionInFactor', 0, '0'),
    (52, 'ShowFamousSentence', 0, 'True'),
    (53, 'FamousSentence', 0, 'True'),
    (54, 'ShowRapport', 0, 'True'),
    (55, 'RapportText', 0, 'از انتخاب شما سپاسگزاریم'),
    (56, 'ShowAds', 0, 'True'),
    (57, 'AdsText', 0, 'سفارش تلفنی و ارسال رایگان: 021-88001122'),
    (58, 'ShowThirdFooter', 0, 'True'),
    (59, 'ThirdFooterText', 0, 'ساعات کار: هر روز از ۱۲ تا ۲۳'),
    (60, 'ShowFourthFooter', 0, 'True'),
    (61, 'FourthFooterText', 0, 'اینترنت بی‌سیم مهمانان: Delijeh-Guest'),
    (62, 'SoftwareName', 0, 'Kestrel POS'),
    (63, 'UsePDAPrintLine', 4, 'False'),
    (64, 'PDAPrinterName', 4, ''),
    (65, 'PDAPrintLineID', 4, '0'),
    (66, 'UsePDAPrintLine', 5, 'True'),
    (67, 'PDAPrinterName', 5, 'Hall'),
    (68, 'PDAPrintLineID', 5, '4');

-- Quotes for the foot of the invoice: famous sentences (TRUE) and others, with and without a second part.
INSERT INTO "Quote" ("QTE_ID", "QTE_Type", "QTE_Value", "QTE_SecondPart") VALUES
    (1, TRUE, 'توانا بود هر که دانا بود', 'ز دانش دل پیر برنا بود'),
    (2, TRUE, 'غذای خوب، حال خوب', NULL),
    (3, TRUE, 'مهمان حبیب خداست', ''),
    (4, FALSE, 'بنی آدم اعضای یکدیگرند', 'که در آفرینش ز یک گوهرند'),
    (5, FALSE, 'سفره‌ای که دل در آن باشد، نان و پنیرش هم گواراست', NULL);

-- Handled remote actions of yesterday; none is pending.
INSERT INTO "RemoteAction" ("RMA_ID", "RMA_FCT_ID", "RMA_ActionType", "RMA_Date", "RMA_Time", "RMA_isDraft", "RMA_Description", "RMA_UAC_ID", "RMA_LKP_PDA_ID", "RMA_IsDone", "RMA_ActionDate", "RMA_ActionTime") VALUES
    (1, 4, 1, '2024/12/14', '20:16:10', FALSE, '', 4, 20, TRUE, '2024/12/14', '20:16:13'),
    (2, 4, 2, '2024/12/14', '20:40:02', FALSE, '', 4, 20, TRUE, '2024/12/14', '20:40:06');

INSERT INTO "ActionLog" ("ALG_ID", "ALG_UAC_ID", "ALG_Date", "ALG_Time", "ALG_ActionType", "ALG_LKP_Form", "ALG_TBL_ID", "ALG_ObjectID", "ALG_Description", "ALG_ComputerName", "ALG_ComputerIP", "ALG_Section") VALUES
    (1, 3, '2024/12/14', '20:16:12', 1, 10, 1, 4, '  (** حـذف شـده **) - شماره: 1004', 'KITCHEN-PC', '192.168.1.20', 0),
    (2, 3, '2024/12/14', '20:40:05', 1, 10, 1, 4, 'صورتحساب  (** حـذف شـده **) - شماره: 1004', 'KITCHEN-PC', '192.168.1.20', 0);
