// The factory is the one place that tells the kinds apart: each line of agent.ini's
// [Printers], and each queue of the spooler, becomes the printer of its kind.
#include "printer/MakePrinter.h"
#include "db/AgentConfig.h"
#include "platform/InstalledPrinters.h"
#include "platform/fake/FakePrintSpooler.h"
#include "printer/EscPosPrinter.h"
#include "printer/FilePrinter.h"
#include "printer/QueuePrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::print {
namespace {

// Each case writes a one-line agent.ini into a fresh folder, loads it, lists the result together
// with the one queue of a fake spooler, and gives both listed entries to MakePrinter. Entry 0 is
// always the queue and entry 1 the configured printer, so every case checks both sources. A
// printer is judged by its dynamic type, through madeOf, and by what describe() reports.
enum class Made { Queue, File, EscPos };

// A type that is none of the three fails the test through the EXPECT yet still comes back as
// EscPos, because an ASSERT cannot be used in a function that returns a value. A further kind
// needs its own cast and enumerator.
Made madeOf(const Printer& printer) {
    if (dynamic_cast<const QueuePrinter*>(&printer))
        return Made::Queue;
    if (dynamic_cast<const FilePrinter*>(&printer))
        return Made::File;
    EXPECT_NE(dynamic_cast<const EscPosPrinter*>(&printer), nullptr);
    return Made::EscPos;
}

TEST(MakePrinter, EachConfigurationLineGivesThePrinterOfItsKind) {
    const struct {
        const char* line;
        Made made;
        // What kestrelctl printers says of it, "%1" the data folder.
        const char* summary;
        // 576 dots at 203 dpi is expected wherever the line names neither, file printers included;
        // Counter's "dots=384&dpi=180" replaces both.
        int dots;
        int dpi;
    } cases[] = {
        {"Kitchen=pdf:out/kitchen", Made::File, "PDF files in %1out/kitchen", 576, 203},
        {"Bar=PNG:/srv/bar", Made::File, "PNG files in /srv/bar", 576, 203},
        {"Grill=escpos:tcp://10.0.0.7", Made::EscPos,
         "ESC/POS receipt printer at tcp://10.0.0.7:9100, 576 (80 mm) or 384 (58 mm) dots at 203 "
         "dpi",
         576, 203},
        {"Counter=escpos:/dev/usb/lp0?dots=384&dpi=180", Made::EscPos,
         "ESC/POS receipt printer at /dev/usb/lp0, 384 dots at 180 dpi", 384, 180},
        {"Terrace=escpos:cups:Terrace_Raw", Made::EscPos,
         "ESC/POS receipt printer at cups:Terrace_Raw, 576 (80 mm) or 384 (58 mm) dots at 203 dpi",
         576, 203},
    };
    platform::FakePrintSpooler spooler;
    platform::PrintSpooler::QueueState hall;
    hall.found = true;
    spooler.setQueue(QStringLiteral("Hall"), hall);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QFile ini(folder + QStringLiteral("agent.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Printers]\n") + c.line + "\n");
        // Closing flushes the buffered text, without which load() could read an empty file.
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const AgentConfig config = AgentConfig::load(folder);
        ASSERT_TRUE(config.warnings.isEmpty()) << config.warnings.join(u'\n').toStdString();

        // The spooler's queues first, then agent.ini's printers.
        const platform::PrinterSnapshot snapshot =
            platform::InstalledPrinters(config.printers, &spooler).snapshot();
        // Guards the two indexes below; a failed ASSERT leaves the whole test, so later cases do
        // not run.
        ASSERT_EQ(snapshot.entries.size(), 2);
        const std::unique_ptr<Printer> queue = MakePrinter(snapshot.entries[0], &spooler);
        EXPECT_EQ(madeOf(*queue), Made::Queue);
        EXPECT_EQ(queue->describe().summary, QStringLiteral("CUPS"));

        const std::unique_ptr<Printer> printer = MakePrinter(snapshot.entries[1], &spooler);
        EXPECT_EQ(madeOf(*printer), c.made);
        // Field 0 ends at the first '=', so Counter's line gives "Counter" although its options
        // hold more of them.
        EXPECT_EQ(printer->name(), QString::fromLatin1(c.line).section(u'=', 0, 0));
        const Printer::Description description = printer->describe();
        // The folder already ends in a slash, which is why Kitchen's text reads "%1out/kitchen".
        EXPECT_EQ(description.summary, QString::fromLatin1(c.summary).arg(folder));
        EXPECT_EQ(description.dots, c.dots);
        EXPECT_EQ(description.dpi, c.dpi);
    }
}

} // namespace
} // namespace kestrel::print
