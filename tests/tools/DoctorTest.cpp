// Doctor's checks in this process, on a real PostgreSQL database set up wrong one way at a
// time, and on a data folder whose lock another agent holds.

#include "tools/Doctor.h"
#include "platform/DataFolderLock.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace kestrel;
using namespace kestrel::test;
using kestrel::tools::Doctor;

namespace {

// Checks Doctor in process by comparing the findings it collects. The server tests build a
// TestDatabase, turn synchronous commits on, spoil one thing through a ServerCase and run six
// checks; one check must report the trouble and the others must stay Ok. A sound database must
// give six Ok findings in the order of the calls. The folder tests hold the data folder's lock in
// this process, so Doctor finds an agent there. Time comes from a FixedClock, so the clock cases
// shift a value and leave the machine's clock alone.
QString describe(const QList<Doctor::Finding>& findings) {
    QString text;
    for (const Doctor::Finding& f : findings)
        text += QStringLiteral("%1 %2: %3 (fix: %4)\n")
                    .arg(static_cast<int>(f.status))
                    .arg(f.check, f.message, f.fix);
    return text;
}

// Gives Doctor its own login to the database the test changes. Fields not copied keep
// AgentConfig's defaults; RoleWithoutGrants later swaps pgUser, while the TestDatabase goes on
// with its own role.
AgentConfig postgresConfig(const db::ConnectionParams& spec) {
    AgentConfig config;
    config.engine = db::Engine::Postgres;
    config.pgHost = spec.host;
    config.pgPort = spec.port;
    config.pgDatabase = spec.database;
    config.pgUser = spec.user;
    config.pgPassword = spec.password;
    return config;
}

// One way the server's database is wrong, and what doctor must say of it.
struct ServerCase {
    // Also the test's name suffix, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char* name;
    // Changes the database (and what doctor is told); false when it could not.
    std::function<bool(TestDatabase& db, AgentConfig& config, QDateTime& now)> apply;
    const char* check;
    Doctor::Status status;
    // A text the finding's message or fix must hold.
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it the
// struct would show as raw bytes.
void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << c.name;
}

// The test server runs without synchronous commits, for speed; a database of the agent's has
// them.
bool durable(TestDatabase& db) {
    // ALTER DATABASE SET acts on sessions started afterwards, so it has to run before Doctor
    // connects.
    return db.runSql(QStringLiteral("ALTER DATABASE \"%1\" SET synchronous_commit = on")
                         .arg(db.spec().database));
}

// Roles belong to the whole server, not to one database, so the process id keeps test programs
// running at once apart. The name is the same at each call, which lets the test drop the role that
// the case created.
QString uniqueRole() {
    return QStringLiteral("kestrel_nogrants_%1").arg(QCoreApplication::applicationPid());
}

const ServerCase kServerCases[] = {
    {"SynchronousCommitOff",
     [](TestDatabase& db, AgentConfig&, QDateTime&) {
         return db.runSql(QStringLiteral("ALTER DATABASE \"%1\" SET synchronous_commit = off")
                              .arg(db.spec().database));
     },
     "durability", Doctor::Status::Warning, "synchronous_commit is off"},
    {"InsertTriggerMissing",
     [](TestDatabase& db, AgentConfig&, QDateTime&) {
         return db.runSql(QStringLiteral("DROP TRIGGER \"RMA_Inserted\" ON \"RemoteAction\""));
     },
     "wake-up", Doctor::Status::Warning, "RMA_Inserted"},
    {"ClockTwoHoursAhead",
     [](TestDatabase&, AgentConfig&, QDateTime& now) {
         now = now.addSecs(2 * 3600);
         return true;
     },
     "server-clock", Doctor::Status::Warning, "ahead of the database server's"},
    {"ClockTwoMinutesBehind",
     [](TestDatabase&, AgentConfig&, QDateTime& now) {
         // 120 seconds is enough for a Warning, so the tolerated difference must stay below two
         // minutes.
         now = now.addSecs(-120);
         return true;
     },
     "server-clock", Doctor::Status::Warning, "behind the database server's"},
    {"RoleWithoutGrants",
     [](TestDatabase& db, AgentConfig& config, QDateTime&) {
         // The role may log in, so the database check still passes and the trouble shows under
         // grants alone.
         config.pgUser = uniqueRole();
         return db.runSql(QStringLiteral("CREATE ROLE %1 LOGIN").arg(uniqueRole()));
     },
     "grants", Doctor::Status::Fault, "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES"},
};

class DoctorOnServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(DoctorOnServer, NamesWhatIsWrongAndHowToMendIt) {
    if (!TestDatabase::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server (KESTREL_TEST_PG_HOST)";
    const ServerCase& c = GetParam();
    QList<Doctor::Finding> findings;
    {
        TestDatabase db(TestEngine::Postgres);
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        AgentConfig config = postgresConfig(db.spec());
        QDateTime now = QDateTime::currentDateTime();
        // Must come before apply: in SynchronousCommitOff the later ALTER DATABASE wins, and in
        // the other cases this keeps the durability check at Ok.
        ASSERT_TRUE(durable(db)) << db.error().toStdString();
        ASSERT_TRUE(c.apply(db, config, now)) << db.error().toStdString();
        const FixedClock clock(now);
        {
            // The block ends Doctor before the role is dropped and the database goes; the findings
            // are copied out first because they must outlive both.
            Doctor doctor(Doctor::Setup{QDir::tempPath() + u'/', config, {}, {}, false}, clock);
            doctor.checkDatabase();
            doctor.checkGrants();
            doctor.checkSchema();
            doctor.checkInsertTrigger();
            doctor.checkDurability();
            doctor.checkServerClock();
            findings = doctor.findings();
        }
        // IF EXISTS covers the cases that made no role. Dropping the database would leave the role
        // behind on the server.
        db.runSql(QStringLiteral("DROP ROLE IF EXISTS %1").arg(uniqueRole()));
    }
    const QString all = describe(findings);
    int matching = 0;
    for (const Doctor::Finding& f : findings) {
        if (f.check != QString::fromLatin1(c.check)) {
            // Nothing else is blamed; above all no role is sent to init for want of rights.
            EXPECT_EQ(f.status, Doctor::Status::Ok) << all.toStdString();
            EXPECT_FALSE(f.fix.contains(QStringLiteral("kestrelctl init"))) << all.toStdString();
            continue;
        }
        ++matching;
        EXPECT_EQ(f.status, c.status) << all.toStdString();
        EXPECT_TRUE(QString(f.message + f.fix).contains(QString::fromLatin1(c.says)))
            << all.toStdString();
    }
    // Zero means the check reported nothing under that name, two that it reported twice.
    EXPECT_EQ(matching, 1) << all.toStdString();
}

INSTANTIATE_TEST_SUITE_P(OneAtATime, DoctorOnServer, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                             return std::string(info.param.name);
                         });

// Shows that the trouble reported above comes from the spoiled part: with nothing changed but the
// commit setting, the same six checks report Ok. As a plain TEST it runs outside the OneAtATime
// instances.
TEST(DoctorOnServer, ASoundDatabaseIsOkOnEveryServerCheck) {
    if (!TestDatabase::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server (KESTREL_TEST_PG_HOST)";
    TestDatabase db(TestEngine::Postgres);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(durable(db)) << db.error().toStdString();
    const FixedClock clock(QDateTime::currentDateTime());
    Doctor doctor(Doctor::Setup{QDir::tempPath() + u'/', postgresConfig(db.spec()), {}, {}, false},
                  clock);
    doctor.checkDatabase();
    doctor.checkGrants();
    doctor.checkSchema();
    doctor.checkInsertTrigger();
    doctor.checkDurability();
    doctor.checkServerClock();
    QStringList checks;
    for (const Doctor::Finding& f : doctor.findings()) {
        EXPECT_EQ(f.status, Doctor::Status::Ok) << describe(doctor.findings()).toStdString();
        checks.append(f.check);
    }
    // Comparing the whole list pins one finding per check and their order, so a missing, repeated
    // or additional finding fails here.
    EXPECT_EQ(checks, (QStringList{QStringLiteral("database"), QStringLiteral("grants"),
                                   QStringLiteral("schema"), QStringLiteral("wake-up"),
                                   QStringLiteral("durability"), QStringLiteral("server-clock")}));
}

// An agent on a folder, by whether the folder is the packaged install's: only there must the
// service be the one running on it, and only there is a service user checked unasked.
struct FolderCase {
    const char* name;
    bool packaged;
    Doctor::Status otherAgent;
    // %1 is filled in with this process's id before the comparison, as the test itself holds the
    // lock.
    const char* otherAgentSays;
    Doctor::Status serviceUser;
    const char* serviceUserSays;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

const FolderCase kFolderCases[] = {
    {"ADemoFolder", false, Doctor::Status::Ok, "an agent (pid %1) runs on", Doctor::Status::Ok,
     "not the packaged install"},
    {"ThePackagedInstall", true, Doctor::Status::Fault, "another agent (pid %1) runs on",
     Doctor::Status::Fault, "no-such-kestrel-user"},
};

class DoctorOnFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DoctorOnFolder, AnAgentOnItAndTheServiceUser) {
    const FolderCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    platform::DataFolderLock lock;
    QString error;
    ASSERT_TRUE(lock.acquire(folder, &error)) << error.toStdString();
    const FixedClock clock(QDateTime::currentDateTime());
    AgentConfig config;
    config.iniPath = folder + QStringLiteral("agent.ini");
    // A user name is given just for the packaged case. With none, the service user check must
    // answer Ok and say that this is not the packaged install.
    Doctor doctor(Doctor::Setup{folder,
                                config,
                                c.packaged ? QStringLiteral("no-such-kestrel-user") : QString(),
                                {},
                                c.packaged},
                  clock);
    doctor.checkOtherAgent();
    doctor.checkServiceUser();
    const QList<Doctor::Finding>& findings = doctor.findings();
    // An ASSERT, since findings[0] and findings[1] are read below; they follow the order of the
    // two calls.
    ASSERT_EQ(findings.size(), 2) << describe(findings).toStdString();
    EXPECT_EQ(findings[0].status, c.otherAgent) << describe(findings).toStdString();
    EXPECT_TRUE(findings[0].message.contains(
        QString::fromLatin1(c.otherAgentSays).arg(QCoreApplication::applicationPid())))
        << describe(findings).toStdString();
    EXPECT_EQ(findings[1].status, c.serviceUser) << describe(findings).toStdString();
    EXPECT_TRUE(findings[1].message.contains(QString::fromLatin1(c.serviceUserSays)))
        << describe(findings).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ByLayout, DoctorOnFolder, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
