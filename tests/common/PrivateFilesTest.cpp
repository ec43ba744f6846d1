/*
 * Tries out, on real files in a temporary directory, how private files and folders are opened,
 * made and replaced when another user may own the folder or have put a link in it. The fixture
 * keeps the working folder and a victim file side by side, so a link inside the folder can point
 * out of it. Results are read back from the file system with lstat and directory listings, not
 * just from return values. Steps that hand files to another user need root and are skipped without
 * it.
 */
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {
namespace {

// Another local user: the owner of a shared folder, or of a link it planted.
constexpr uid_t kOtherUser = 4321;
const QByteArray kPrecious = "precious\n";

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping the test.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat describes the name itself, where stat would follow a link and report its target. If the
// call fails the zeroed struct is returned, whose mode is not that of a regular file.
struct stat lstatOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The victim's text reaches the disk
    // when the QFile is destroyed at the end of this method.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder_));
        victim_ = dir_.filePath(QStringLiteral("victim"));
        QFile file(victim_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPrecious);
    }
    QString inFolder(const QString& name) const { return QDir(folder_).filePath(name); }

    // Deletes the whole tree when the fixture is destroyed, so each test starts with fresh
    // folders.
    QTemporaryDir dir_;
    QString folder_;
    QString victim_;
};

// A link planted under a name the agent writes: to a file of someone else's, or to a name
// where a new file would appear. Neither is ever written through.
TEST_F(PrivateFilesTest, APlantedLinkIsReplacedOrRefusedNeverWrittenThrough) {
    // Nothing exists at this path, so it can only appear if something writes through the link.
    const QString dangling = dir_.filePath(QStringLiteral("would-appear"));
    for (const QString& target : {victim_, dangling}) {
        SCOPED_TRACE(target.toStdString());
        const QString name = inFolder(QStringLiteral("agent-status.json"));
        // In the second round the name holds the regular file written by the first, and
        // QFile::link does not overwrite an existing name.
        QFile::remove(name);
        ASSERT_TRUE(QFile::link(target, name));

        QString error;
        // The message is checked only for the flags without O_EXCL. With O_CREAT and O_EXCL the
        // open fails on any existing name, a link included, so another error text is accepted
        // there.
        for (const int flags : {O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_EXCL, O_RDONLY}) {
            EXPECT_EQ(OpenInFolder(name, flags, 0600, &error), -1);
            EXPECT_TRUE(
                error.contains(
                    QStringLiteral("is a symbolic link to %1; it is not followed").arg(target)) ||
                (flags & O_EXCL) != 0)
                << error.toStdString();
        }
        ASSERT_TRUE(WriteFileReplacing(name, "{}", 0600, true, &error)) << error.toStdString();
        EXPECT_TRUE(S_ISREG(lstatOf(name).st_mode));
        // The mask 07777 takes in the setuid, setgid and sticky bits too, so the mode must be
        // exactly 0600.
        EXPECT_EQ(lstatOf(name).st_mode & 07777, 0600u);
        EXPECT_EQ(contents(name), "{}");
        EXPECT_EQ(contents(victim_), kPrecious);
        EXPECT_FALSE(QFileInfo::exists(dangling));
        // No temporary is left beside it.
        EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name),
                  QStringList{QStringLiteral("agent-status.json")});
    }
}

TEST_F(PrivateFilesTest, AFileThatCannotBeWrittenLeavesTheOldOneAndNoTemporary) {
    const QString name = inFolder(QStringLiteral("Server.txt"));
    QString error;
    ASSERT_TRUE(WriteFileReplacing(name, "(Local)", 0600, false, &error));
    // A folder in the way of the rename.
    const QString blocked = inFolder(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    // A file cannot be renamed onto a directory, so the write fails at its last step, and the
    // error has to name the path asked for.
    EXPECT_FALSE(WriteFileReplacing(blocked, "x", 0600, false, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write %1: ").arg(blocked)))
        << error.toStdString();
    EXPECT_EQ(contents(name), "(Local)");
    // Hidden entries are listed as well, so a leftover temporary would show up as a third name.
    // The sort is case-sensitive, which puts "Server.txt" before "blocked".
    EXPECT_EQ(
        QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("Server.txt"), QStringLiteral("blocked")}));
}

// sudo kestrelctl on the service's folder: what it makes there is the folder owner's, or the
// service could not open it ("unable to open database file").
TEST_F(PrivateFilesTest, MadeByRootInAnotherUsersFolderItIsThatUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another user needs root";
    // The group differs from the user, 4322 against 4321, so a mix-up of the two ids cannot pass
    // the checks below.
    ASSERT_EQ(::chown(QFile::encodeName(folder_).constData(), kOtherUser, kOtherUser + 1), 0);
    QString error;
    // One call makes two levels, and the loop below expects the new owner on "out" as well as on
    // "out/kitchen".
    ASSERT_TRUE(MakePrivateFolder(inFolder(QStringLiteral("out/kitchen")), &error));
    const int fd =
        OpenInFolder(inFolder(QStringLiteral("kestrel.db")), O_RDWR | O_CREAT, 0600, &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    ::close(fd);
    ASSERT_TRUE(WriteFileReplacing(inFolder(QStringLiteral("out/kitchen/ticket.pdf")), "%PDF", 0600,
                                   false, &error));
    for (const char* made : {"out", "out/kitchen", "kestrel.db", "out/kitchen/ticket.pdf"}) {
        SCOPED_TRACE(made);
        const struct stat st = lstatOf(inFolder(QLatin1String(made)));
        EXPECT_EQ(st.st_uid, kOtherUser);
        EXPECT_EQ(st.st_gid, kOtherUser + 1);
        // No permission bit may be left for group or others.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // A file that was there already keeps its owner; root's own folder keeps root's files.
    ASSERT_EQ(::chown(QFile::encodeName(inFolder(QStringLiteral("kestrel.db"))).constData(), 0, 0),
              0);
    // O_CREAT is passed again, but the file exists now, so its owner of 0 must survive although
    // the folder belongs to the other user.
    const int again =
        OpenInFolder(inFolder(QStringLiteral("kestrel.db")), O_RDWR | O_CREAT, 0600, &error);
    ASSERT_GE(again, 0);
    ::close(again);
    EXPECT_EQ(lstatOf(inFolder(QStringLiteral("kestrel.db"))).st_uid, 0u);
    // This one lies directly in the temporary directory, which root made in this run, so there is
    // no other owner to hand it to.
    const QString own = dir_.filePath(QStringLiteral("own.json"));
    ASSERT_TRUE(WriteFileReplacing(own, "{}", 0600, false, &error));
    EXPECT_EQ(lstatOf(own).st_uid, 0u);
}

TEST_F(PrivateFilesTest, OnlyLinksOfThisUserOrRootAreFollowed) {
    QString error;
    EXPECT_TRUE(FinalLinkTrusted(victim_, &error));
    // A regular file and a missing name both pass, since neither is a link whose owner could be
    // objected to.
    EXPECT_TRUE(FinalLinkTrusted(inFolder(QStringLiteral("missing.db")), &error));
    const QString link = inFolder(QStringLiteral("kestrel.db"));
    ASSERT_TRUE(QFile::link(victim_, link));
    EXPECT_TRUE(FinalLinkTrusted(link, &error));
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root";
    // lchown changes the owner of the link itself; chown would follow it and change the victim
    // file.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(FinalLinkTrusted(link, &error));
    EXPECT_EQ(error, QStringLiteral("%1 is a symbolic link to %2 made by user %3, not by this user "
                                    "or root; it is not followed")
                         .arg(link, victim_)
                         .arg(kOtherUser));
}

// Only write bits count: 0755 lets group and others read and enter, and is not reported. In 0703
// the 3 is write plus execute for others, while the group has nothing.
TEST_F(PrivateFilesTest, WhoElseMayWriteIsNamed) {
    const struct {
        mode_t mode;
        QString said;
    } cases[] = {
        {0700, {}},
        {0755, {}},
        {0770, QStringLiteral("can be written by its group (mode 0770)")},
        {0703, QStringLiteral("can be written by others (mode 0703)")},
        {0777, QStringLiteral("can be written by group and others (mode 0777)")},
    };
    for (const auto& c : cases) {
        // chmod sets the mode exactly, whatever the umask, so each round is independent of the one
        // before.
        ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), c.mode), 0);
        EXPECT_EQ(WritableByOthers(folder_),
                  c.said.isEmpty() ? QString() : folder_ + QLatin1Char(' ') + c.said)
            << std::oct << c.mode;
    }
}

} // namespace
} // namespace kestrel
