/*
 * Exercises TicketSpool, a SQLite file that keeps print requests and their tickets across
 * restarts. Requests are built by entry(), added under their id, marked and finished by id, and
 * what is still pending is compared as text from describe(). Ticket calls carry no request id:
 * load() picks the request that start(), confirm() and state() then work on, so it has to come
 * first. Each test has its own temporary folder, and a second spool or a raw SQLite connection on
 * the same file plays the restarted agent, the reader or the rival writer.
 */
#include "db/TicketSpool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrel::db;

namespace {

// Passed in wherever a time is needed, so results do not hang on the wall clock and the one-day
// limit can be tested by adding seconds.
const QDateTime kNoon(QDate(2024, 3, 20), QTime(12, 0, 0));

// Fields follow from the id, so id 7 gives order 70 and the request {"RMA_ID":7}. The queue time
// can be changed because id and queue time together tell one request from another.
TicketSpool::Entry entry(int id, const QString& queued = QStringLiteral("2024/03/20 12:00:00")) {
    TicketSpool::Entry e;
    e.requestId = id;
    e.queued = queued;
    e.orderId = id * 10;
    e.request = QByteArray("{\"RMA_ID\":") + QByteArray::number(id) + '}';
    e.spooled = kNoon;
    return e;
}

// One line per request, with flags only where they are set, such as "7 order 70 marked [1
// Kitchen-Cold confirmed]". A request counts as finished when its finish time is a valid date.
QString describe(const QList<TicketSpool::Entry>& entries) {
    QStringList out;
    for (const TicketSpool::Entry& e : entries) {
        QString line = QStringLiteral("%1 order %2%3%4")
                           .arg(e.requestId)
                           .arg(e.orderId)
                           .arg(e.marked ? QStringLiteral(" marked") : QString())
                           .arg(e.finished.isValid() ? QStringLiteral(" finished") : QString());
        for (const TicketSpool::Ticket& t : e.tickets)
            line += QStringLiteral(" [%1 %2 %3]")
                        .arg(t.ordinal)
                        .arg(t.printer, t.state() == TicketSpool::State::Confirmed
                                            ? QStringLiteral("confirmed")
                                        : t.state() == TicketSpool::State::Started
                                            ? QStringLiteral("started")
                                            : QStringLiteral("none"));
        out.append(line);
    }
    return out.join(u'\n');
}

class TicketSpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = TicketSpool::fileIn(dir_.path());
    }

    // A failed read is turned into text, so the comparison in the test fails and shows the reason.
    QString pending(TicketSpool& spool) {
        QList<TicketSpool::Entry> entries;
        QString error;
        if (!spool.pending(&entries, &error))
            return QStringLiteral("error: ") + error;
        return describe(entries);
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(TicketSpoolTest, IsMadeForItsOwnerAloneAndNeverThroughALink) {
    {
        TicketSpool spool;
        QString error;
        ASSERT_TRUE(spool.open(path_, false, &error)) << error.toStdString();
        ASSERT_TRUE(spool.add(entry(1), &error)) << error.toStdString();
    }
    // The spool above has gone out of scope, so this looks at the file as it is left on disk. The
    // mask keeps the permission bits, and 0600 is read and write for the owner alone.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link under its name is never followed: nothing is made where it points.
    const QString other = QDir(dir_.path()).filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    const QString planted = TicketSpool::fileIn(other);
    // The link points at a file that does not exist. An open that followed it would create that
    // file, which is what the check on "target" would catch.
    ASSERT_TRUE(QFile::link(QDir(dir_.path()).filePath(QStringLiteral("target")), planted));
    TicketSpool spool;
    QString error;
    EXPECT_FALSE(spool.open(planted, false, &error));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir_.path()).filePath(QStringLiteral("target"))));
    EXPECT_FALSE(error.isEmpty());
}

// What one run wrote, the next reads after the process ended: the requests in the order they
// were written, each ticket's state, and only what is left to print or to mark.
TEST_F(TicketSpoolTest, KeepsRequestsAndTicketsAcrossARestartInTheirOrder) {
    {
        TicketSpool spool;
        QString error;
        ASSERT_TRUE(spool.open(path_, false, &error)) << error.toStdString();
        // The ids are out of numeric order on purpose: a list sorted by id would give 3, 5, 7 and
        // fail below.
        for (int id : {7, 3, 5})
            ASSERT_TRUE(spool.add(entry(id), &error)) << error.toStdString();
        ASSERT_TRUE(spool.setMarked(7, &error));
        ASSERT_TRUE(spool.setMarked(3, &error));
        ASSERT_TRUE(spool.load(7, &error));
        EXPECT_EQ(spool.state(1), TicketSpool::State::NotStarted);
        ASSERT_TRUE(spool.start(1, QStringLiteral("Kitchen-Cold"), kNoon, true, &error));
        ASSERT_TRUE(spool.confirm(1, kNoon, &error)) << error.toStdString();
        ASSERT_TRUE(spool.start(2, QStringLiteral("Kitchen-Hot"), kNoon, false, &error));
        // A start again leaves a confirmed ticket confirmed.
        ASSERT_TRUE(spool.start(1, QStringLiteral("Kitchen-Cold"), kNoon, true, &error));
        EXPECT_EQ(spool.state(1), TicketSpool::State::Confirmed);
        EXPECT_EQ(spool.state(2), TicketSpool::State::Started);
        EXPECT_EQ(spool.state(3), TicketSpool::State::NotStarted);
        // Request 3 is now both marked and finished, so nothing is left to do for it. Request 5 is
        // finished but not marked, and request 7 is marked but not finished; each still has one
        // step open.
        ASSERT_TRUE(spool.finish(3, kNoon, &error));
        ASSERT_TRUE(spool.finish(5, kNoon, &error));
    }
    // A new object on the same file stands for the next run of the agent and knows only what was
    // stored.
    TicketSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path_, false, &error)) << error.toStdString();
    EXPECT_EQ(pending(spool), QStringLiteral("7 order 70 marked [1 Kitchen-Cold confirmed] [2 "
                                             "Kitchen-Hot started]\n"
                                             "5 order 50 finished"));
    ASSERT_TRUE(spool.load(7, &error));
    EXPECT_EQ(spool.state(1), TicketSpool::State::Confirmed);
    EXPECT_EQ(spool.state(2), TicketSpool::State::Started);
    // Request 3 is no longer pending but is still held. With another queue time the same id is
    // unknown, and id 4 was never added.
    EXPECT_TRUE(spool.holds(3, QStringLiteral("2024/03/20 12:00:00")));
    EXPECT_TRUE(spool.holds(7, QStringLiteral("2024/03/20 12:00:00")));
    EXPECT_FALSE(spool.holds(3, QStringLiteral("2024/03/21 09:00:00")));
    EXPECT_FALSE(spool.holds(4, QStringLiteral("2024/03/20 12:00:00")));
}

// A finished request is kept a day, so one the queue hands out again is known; then it goes.
// Its id given again by a queue that started its ids afresh is a new request, with no tickets.
TEST_F(TicketSpoolTest, AFinishedRequestIsKeptADayAndItsIdMayComeAgain) {
    TicketSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path_, false, &error)) << error.toStdString();
    ASSERT_TRUE(spool.add(entry(1), &error));
    ASSERT_TRUE(spool.setMarked(1, &error));
    ASSERT_TRUE(spool.load(1, &error));
    ASSERT_TRUE(spool.start(1, QStringLiteral("Hall"), kNoon, false, &error));
    ASSERT_TRUE(spool.finish(1, kNoon, &error));
    // An unfinished request under an id cannot be written over.
    ASSERT_TRUE(spool.add(entry(2), &error));
    EXPECT_FALSE(spool.add(entry(2, QStringLiteral("2024/03/20 12:30:00")), &error));

    ASSERT_TRUE(spool.add(entry(3), &error));
    // Request 1 was finished at noon, so at this finish time it is 60 seconds short of the limit
    // and stays.
    ASSERT_TRUE(spool.finish(3, kNoon.addSecs(TicketSpool::KeepFinishedSecs - 60), &error));
    EXPECT_TRUE(spool.holds(1, QStringLiteral("2024/03/20 12:00:00")));
    ASSERT_TRUE(spool.add(entry(4), &error));
    // Now request 1 is 60 seconds past the limit and goes. Request 3 was finished 120 seconds
    // before this moment and is kept.
    ASSERT_TRUE(spool.finish(4, kNoon.addSecs(TicketSpool::KeepFinishedSecs + 60), &error));
    EXPECT_FALSE(spool.holds(1, QStringLiteral("2024/03/20 12:00:00")));
    EXPECT_TRUE(spool.holds(3, QStringLiteral("2024/03/20 12:00:00")));

    // Id 3 is still held as finished, so the new queue time replaces that record. It is then
    // listed last, after 4, and without the finished flag, while the unfinished request 2 refused
    // the same step above.
    ASSERT_TRUE(spool.add(entry(3, QStringLiteral("2024/03/22 08:00:00")), &error))
        << error.toStdString();
    ASSERT_TRUE(spool.load(3, &error));
    EXPECT_EQ(spool.state(1), TicketSpool::State::NotStarted);
    EXPECT_EQ(pending(spool), QStringLiteral("2 order 20\n4 order 40 finished\n3 order 30"));
}

// kestrelctl reads the spool while the agent writes it, and changes nothing.
TEST_F(TicketSpoolTest, AReaderSeesWhatTheWriterCommittedAndCannotWrite) {
    TicketSpool writer;
    QString error;
    ASSERT_TRUE(writer.open(path_, false, &error)) << error.toStdString();
    ASSERT_TRUE(writer.add(entry(9), &error));
    TicketSpool reader;
    ASSERT_TRUE(reader.open(path_, true, &error)) << error.toStdString();
    EXPECT_EQ(pending(reader), QStringLiteral("9 order 90"));
    // The reader was opened with the read-only flag, so its writes are refused. The ticket started
    // by the writer below still shows in it without a new open.
    EXPECT_FALSE(reader.add(entry(10), &error));
    ASSERT_TRUE(writer.load(9, &error));
    ASSERT_TRUE(writer.start(1, QStringLiteral("Hall"), kNoon, true, &error));
    EXPECT_EQ(pending(reader), QStringLiteral("9 order 90 [1 Hall started]"));
    writer.close();
    reader.close();
    // After the agent closed it too.
    ASSERT_TRUE(reader.open(path_, true, &error)) << error.toStdString();
    EXPECT_EQ(pending(reader), QStringLiteral("9 order 90 [1 Hall started]"));

    // Opening for reading must fail on a missing file and not leave an empty one behind.
    TicketSpool missing;
    EXPECT_FALSE(missing.open(QDir(dir_.path()).filePath(QStringLiteral("none.db")), true, &error));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir_.path()).filePath(QStringLiteral("none.db"))));
}

// A spool whose file the agent cannot write (a full or read-only disk) says so at once rather
// than losing a request after its mark.
TEST_F(TicketSpoolTest, AWriteThatFailsLeavesNothingHalfWritten) {
    TicketSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path_, false, &error)) << error.toStdString();
    ASSERT_TRUE(spool.add(entry(1), &error));
    {
        // Another connection holds the write lock past the busy time-out.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
        other.setDatabaseName(path_);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, before any row is changed, so the
        // add() below has to wait and then gives up.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_FALSE(spool.add(entry(2), &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        other.close();
    }
    // The query and the connection object must be gone before the name is removed, or Qt warns
    // that the connection is still in use. The inner block sees to that.
    QSqlDatabase::removeDatabase("locker");
    EXPECT_EQ(pending(spool), QStringLiteral("1 order 10"));
    EXPECT_FALSE(spool.holds(2, QStringLiteral("2024/03/20 12:00:00")));
    // The same request goes in once the lock is released, so the failed try left neither a partial
    // row nor an unusable spool.
    ASSERT_TRUE(spool.add(entry(2), &error)) << error.toStdString();
}

} // namespace
