// "kestrelctl preview --order": the real binary runs the agent's print operation on a demo
// database and writes the tickets to files, leaving the order and the action log as they were.

#include "report/ReportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the built kestrelctl as a child process on a demo database and judges it from outside, by
// exit code, output streams, files left on disk and database contents. The fixture gives each test
// its own temporary folder and initialises the demo data there, so edits to the data or
// configuration do not reach another test. Test bodies go through preview(), which adds the
// subcommand and hands over to run(). Written files are then listed from the same folder that
// serves as the child's working directory.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

class OrderPreview : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so googletest skips the test body; no test runs against a
    // folder or database that was not set up.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        data_ = dir_.filePath(QStringLiteral("Kestrel"));
        const Outcome init = run({QStringLiteral("init"), QStringLiteral("--demo")});
        ASSERT_EQ(init.code, 0) << init.err.toStdString();
    }

    Outcome run(const QStringList& args) {
        QProcess process;
        // Relative --out names resolve against this folder, which is also where written() looks.
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"),
                      QStringList{QStringLiteral("--data-folder"), data_} + args);
        Outcome outcome;
        // False after 60 seconds, and also when the binary could not be started. Either way the
        // outcome goes back with code -1 and empty texts, which matches no expected exit code.
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed child to end before the QProcess goes out of scope.
            process.waitForFinished();
            return outcome;
        }
        // exitCode() means something only after a normal exit, so a crash is mapped to -1 and
        // cannot pass for a 0, 1 or 2.
        outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    Outcome preview(const QStringList& args) {
        return run(QStringList{QStringLiteral("preview")} + args);
    }

    QString out(const QString& name) const { return dir_.filePath(name); }

    QStringList written(const QString& filter) const {
        // Sorted by name, so results can be compared with a literal list. QDir matches name
        // filters without regard to case, so "k*" also fits the data folder "Kestrel"; QDir::Files
        // keeps that folder out.
        return QDir(dir_.path()).entryList({filter}, QDir::Files, QDir::Name);
    }

    // FCT_PrintCount of every order and the number of action-log rows.
    QString databaseState() {
        QString state;
        {
            // The inner scope destroys the query and the database handle before removeDatabase(),
            // which Qt requires to be called with no handle still open. Removing the name lets the
            // next call register it again.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("preview-test"));
            db.setDatabaseName(data_ + QStringLiteral("/kestrel.db"));
            if (db.open()) {
                QSqlQuery q(db);
                // Joins the counts with commas, so two orders printed 0 and 1 times, with 5 log
                // rows, give "0,1 / 5".
                q.exec(QStringLiteral("SELECT group_concat(FCT_PrintCount) FROM Factor"));
                if (q.next())
                    state += q.value(0).toString();
                q.exec(QStringLiteral("SELECT COUNT(*) FROM ActionLog"));
                if (q.next())
                    state += QStringLiteral(" / ") + q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("preview-test"));
        return state;
    }

    QTemporaryDir dir_;
    QString data_;
};

TEST_F(OrderPreview, WritesOneFilePerTicketAndLeavesTheOrderAsItWas) {
    // Taken before the first preview and compared once after the last, so a change made by any of
    // the cases shows up.
    const QString before = databaseState();
    struct Case {
        const char* name;
        QStringList args;
        // Wildcard for this case's files. The cases share one folder, so each needs its own first
        // letter, or it would pick up files of an earlier case.
        QString stem;
        QStringList files;
        QStringList words;
    };
    // A single ticket keeps the name given, as h.pdf does; several get -1, -2 and so on before the
    // extension. One hot and two cold kitchen tickets therefore make k-1.pdf to k-3.pdf. The
    // lower-case kitchen-hot also checks that the printer name is accepted in another case.
    const Case cases[] = {
        {"kitchen: hot once, cold twice",
         {"--order", "1", "--kind", "kitchen", "--out", out("k.pdf")},
         "k*",
         {"k-1.pdf", "k-2.pdf", "k-3.pdf"},
         {"1001"}},
        {"one printer's tickets alone",
         {"--order", "1", "--kind", "kitchen", "--printer", "kitchen-hot", "--out", out("h.pdf")},
         "h*",
         {"h.pdf"},
         {"1001", "کوبیده"}},
        {"split invoice",
         {"--order", "1", "--kind", "invoice", "--out", out("i.pdf")},
         "i*",
         {"i-1.pdf", "i-2.pdf", "i-3.pdf"},
         {"1001"}},
        {"message on the cold kitchen",
         {"--order", "1", "--kind", "message", "--text", "میز پنج آماده است", "--printer",
          "Kitchen-Cold", "--out", out("m.pdf")},
         "m*",
         {"m-1.pdf", "m-2.pdf"},
         {"ارسال پیام", "میز پنج آماده است"}},
        {"delivery invoice as PNG",
         {"--order", "3", "--kind", "invoice", "--out", out("d.png")},
         "d*",
         {"d-1.png", "d-2.png", "d-3.png"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = preview(c.args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(written(c.stem), c.files) << r.out.toStdString() << r.err.toStdString();
        for (const QString& word : c.words) {
            // Only the first file is searched. The PNG case lists no words, so the PDF reader is
            // never called on an image.
            const QString text = kestrel::report::test::pdfText(out(c.files.first()));
            EXPECT_TRUE(text.contains(word)) << word.toStdString() << "\n" << text.toStdString();
        }
    }
    EXPECT_EQ(databaseState(), before);
}

TEST_F(OrderPreview, WrongRequestsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        QStringList args;
        // 2 when the options themselves are refused, 1 when they are well formed but the request
        // cannot be carried out, as with a missing folder or order.
        int code;
        QString err;
    };
    const Case cases[] = {
        {"unknown kind", {"--order", "1", "--kind", "bill", "--out", out("x.pdf")}, 2, "--kind"},
        {"no output", {"--order", "1", "--kind", "kitchen"}, 2, "--out is required"},
        {"output not pdf or png",
         {"--order", "1", "--kind", "kitchen", "--out", out("x.txt")},
         2,
         ".pdf or .png"},
        {"order 0", {"--order", "0", "--kind", "kitchen", "--out", out("x.pdf")}, 2, "--order"},
        {"text without message",
         {"--order", "1", "--kind", "kitchen", "--text", "t", "--out", out("x.pdf")},
         2,
         "--text"},
        {"message without its text",
         {"--order", "1", "--kind", "message", "--out", out("x.pdf")},
         2,
         "--kind message needs the --text"},
        {"a folder that does not exist",
         {"--order", "1", "--kind", "kitchen", "--out", out("none/x.pdf")},
         1,
         "does not exist; it is not created"},
        {"order that does not exist",
         {"--order", "999", "--kind", "invoice", "--out", out("x.pdf")},
         1,
         "order 999 cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = preview(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // Checks a fragment naming the option or reason, leaving the rest of the wording free.
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    // The file names given in the cases begin with x, so one listing after the loop covers what
    // they could have left in the top folder.
    EXPECT_TRUE(written(QStringLiteral("x*")).isEmpty());
}

// The files written are named as --out was written, for an order as for a sample.
TEST_F(OrderPreview, WrittenFilesAreNamedAsTheOutWasGiven) {
    // A bare name, unlike the absolute paths from out(), so the printed lines must stay relative
    // too.
    const Outcome order = preview({"--order", "1", "--kind", "kitchen", "--out", "k.pdf"});
    EXPECT_EQ(order.code, 0) << order.err.toStdString();
    EXPECT_EQ(order.out, QStringLiteral("k-1.pdf\nk-2.pdf\nk-3.pdf\n"));
    const Outcome sample = preview({"--sample", "kitchen", "--out", "s.pdf"});
    EXPECT_EQ(sample.code, 0) << sample.err.toStdString();
    EXPECT_EQ(sample.out, QStringLiteral("s.pdf\n"));
    // Both commands wrote to the same folder, so the list holds the three order tickets and the
    // one sample.
    EXPECT_EQ(written(QStringLiteral("*.pdf")),
              (QStringList{"k-1.pdf", "k-2.pdf", "k-3.pdf", "s.pdf"}));
}

TEST_F(OrderPreview, APrinterThatIsNotInstalledShowsTheDialogOnStandardError) {
    QFile ini(data_ + QStringLiteral("/agent.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keeps the database settings so that the order can still be read, and configures only the
    // cold kitchen printer, leaving the hot one without an entry.
    ini.write(
        "[Database]\nEngine=sqlite\nFile=kestrel.db\n[Printers]\nKitchen-Cold=pdf:out/cold\n");
    // Closing flushes the buffered text to disk before the child process reads it.
    ini.close();
    const Outcome r = preview({"--order", "1", "--kind", "kitchen", "--out", out("k.pdf")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("چاپگر آشپزخانه(Kitchen-Hot) در دسترس نمی باشد.")))
        << r.err.toStdString();
    // The cold tickets have a configured printer, yet they are not written either: one missing
    // printer stops the whole order.
    EXPECT_TRUE(written(QStringLiteral("k*")).isEmpty());
}

} // namespace
