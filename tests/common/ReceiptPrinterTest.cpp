// A receipt printer's address and options as agent.ini gives them: every refusal says what the
// option or the port takes, and a number is digits only.

#include "common/ReceiptPrinter.h"

#include <gtest/gtest.h>

using kestrel::ReceiptPrinter;

namespace {

TEST(ReceiptPrinter, ABadValueIsRefusedWithWhatItMayBe) {
    // Some rows differ from a good value in one respect only: 576 is 72 times 8 and in range, so
    // "+576" can be refused for its sign alone, while 580 leaves a remainder of 4. Others lie one
    // step outside a range, such as 121 seconds, 51 millimetres or port 65536.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"tcp://10.0.0.7?dots=580", "dots must be a multiple of 8 from 64 to 4096, not '580'"},
        {"tcp://10.0.0.7?dots=+576", "dots must be a multiple of 8 from 64 to 4096, not '+576'"},
        {"tcp://10.0.0.7?dpi=72", "dpi must be dots per inch from 100 to 600, not '72'"},
        {"tcp://10.0.0.7?dpi=0x100", "dpi must be dots per inch from 100 to 600, not '0x100'"},
        {"tcp://10.0.0.7?timeout=0", "timeout must be seconds from 1 to 120, not '0'"},
        {"tcp://10.0.0.7?timeout=121", "timeout must be seconds from 1 to 120, not '121'"},
        {"tcp://10.0.0.7?timeout=-5", "timeout must be seconds from 1 to 120, not '-5'"},
        {"tcp://10.0.0.7?feed=51", "feed must be millimetres from 0 to 50, not '51'"},
        {"tcp://10.0.0.7?feed=4.5", "feed must be millimetres from 0 to 50, not '4.5'"},
        {"tcp://10.0.0.7?feed=", "feed must be millimetres from 0 to 50, not ''"},
        {"tcp://10.0.0.7?drawer=3", "drawer must be the connector pin, 2 or 5, not '3'"},
        {"tcp://10.0.0.7?drawer=+2", "drawer must be the connector pin, 2 or 5, not '+2'"},
        {"tcp://10.0.0.7?cut=half", "cut must be partial, full or none, not 'half'"},
        {"tcp://10.0.0.7?status=off", "status must be auto or none, not 'off'"},
        {"tcp://127.0.0.1:+9100", "bad port '+9100' (1 to 65535)"},
        {"tcp://127.0.0.1: 9100", "bad port ' 9100' (1 to 65535)"},
        {"tcp://127.0.0.1:9100 ", ""},
        {"tcp://127.0.0.1:0", "bad port '0' (1 to 65535)"},
        {"tcp://127.0.0.1:65536", "bad port '65536' (1 to 65535)"},
        {"tcp://[::1]:-1", "bad port '-1' (1 to 65535)"},
        {"tcp://127.0.0.1:09100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Printer and error are new in each round, so nothing from an earlier row can satisfy the
        // checks.
        ReceiptPrinter printer;
        QString error;
        const bool ok = ReceiptPrinter::parse(QString::fromUtf8(c.text), &printer, &error);
        // A row without error text is one that must be accepted.
        EXPECT_EQ(ok, *c.error == '\0');
        EXPECT_EQ(error.toStdString(), c.error);
        // Every accepted row has to come to port 9100, so "09100" is read as decimal. A new good
        // row with another port would fail here.
        if (ok) {
            EXPECT_EQ(printer.port, 9100);
        }
    }
}

TEST(ReceiptPrinter, GoodValuesAtTheEdgesOfTheirRanges) {
    ReceiptPrinter printer;
    QString error;
    // The fields mean nothing after a refused address, so the test ends here if parsing fails.
    ASSERT_TRUE(ReceiptPrinter::parse(
        QStringLiteral("tcp://10.0.0.7:1?dots=4096&dpi=600&timeout=120&feed=0&drawer=5"), &printer,
        &error))
        << error.toStdString();
    EXPECT_EQ(printer.port, 1);
    EXPECT_EQ(printer.dots, 4096);
    EXPECT_EQ(printer.dpi, 600);
    EXPECT_EQ(printer.timeoutSecs, 120);
    // Zero is a valid feed and must be kept, not taken for a missing value.
    EXPECT_EQ(printer.feedMm, 0);
    EXPECT_EQ(printer.drawerPin, 5);
}

} // namespace
