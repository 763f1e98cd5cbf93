// The fleet's store on a real SQLite file: the order and exclusivity of claims, leases,
// attempts and interruptions, and the database files it refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "FleetImeis.h"
#include "TempDir.h"
#include "qtplatform/SqlJobStore.h"

namespace qx {
namespace {

using fleet::JobKind;
using fleet::JobState;

using test::kImeiA;
using test::kImeiB;

// Drives the job store through its cycle: a job is added, claimed by a server under a lease, and
// finished with a result that names that server. No clock runs here; each call is handed its time
// as a plain number, so a lease expires simply because a later number is passed. Servers are just
// names such as s1 and s2 on one store object, which is enough to play out their rivalry. Each
// test gets a fresh directory and database from the fixture.
struct Store : ::testing::Test {
  test::TempDir dir;
  std::string url = "sqlite:" + (dir / "fleet.sqlite").string();
  // Members are initialised in the order they are declared: open() reads url, and url is built
  // from dir, so these three must keep their order.
  std::unique_ptr<qt::SqlJobStore> store = open();

  // The check is EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. A failed open is reported with its error text, and the null store
  // goes back to the caller.
  std::unique_ptr<qt::SqlJobStore> open() {
    std::string error;
    auto s = qt::SqlJobStore::open(url, error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  std::int64_t add(const std::string& imei, JobKind kind, int retries = 0) {
    fleet::NewJob j;
    j.imei = imei;
    j.kind = kind;
    j.retries = retries;
    return store->addJobs({j}, 1000).at(0);
  }
  // Builds what a server would report for a claimed job. The owner matters most: finish accepts
  // the result only while that server holds the job. Every state but Done gets the outcome
  // "refused", including the Pending that stands for an interruption.
  fleet::JobResult result(const fleet::Job& job, JobState state, const std::string& owner, std::int64_t time) {
    fleet::JobResult r;
    r.jobId = job.id;
    r.time = time;
    r.imei = job.imei;
    r.peer = "10.0.0.1";
    r.kind = job.kind;
    r.outcome = state == JobState::Done ? "completed" : "refused";
    r.state = state;
    r.detail = state == JobState::Done ? "" : "why";
    r.server = owner;
    return r;
  }
};

TEST_F(Store, AModemsJobsAreClaimedInOrderOneAtATime) {
  const auto first = add(kImeiA, JobKind::Read);
  const auto second = add(kImeiA, JobKind::Status);
  const auto other = add(kImeiB, JobKind::Restart);

  // After the modem come the claiming server, the time now, the lease's length and the ids of jobs
  // to pass over. This lease runs from 1000 to 1060, so it is still live at 1001.
  auto a = store->claim(kImeiA, "s1", 1000, 60, {});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, first);
  EXPECT_EQ(a->state, JobState::Running);
  // The attempt is counted when the job is claimed, not when it ends.
  EXPECT_EQ(a->attempts, 1);
  // While the first runs under a live lease, the second waits, even for another server.
  EXPECT_FALSE(store->claim(kImeiA, "s2", 1001, 60, {}));
  // Another modem's job runs in parallel.
  auto b = store->claim(kImeiB, "s2", 1001, 60, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, other);

  EXPECT_TRUE(store->finish(result(*a, JobState::Done, "s1", 1002), 0));
  auto next = store->claim(kImeiA, "s1", 1003, 60, {});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, second);
  EXPECT_EQ(store->job(first)->state, JobState::Done);
}

TEST_F(Store, AnExpiredLeaseLetsAnotherServerTakeTheJobAndTheFirstCannotRecordIt) {
  const auto id = add(kImeiA, JobKind::Flash);
  auto a = store->claim(kImeiA, "s1", 1000, 10, {});
  ASSERT_TRUE(a);
  // The second argument is the lease's new end, not a length. The claim at 1000 for 10 would have
  // ended at 1010; renewed to 1030, it still blocks s2 at 1020 and has run out at 1031.
  store->renewLeases("s1", 1030);
  EXPECT_FALSE(store->claim(kImeiA, "s2", 1020, 10, {})) << "the renewed lease still holds";

  auto b = store->claim(kImeiA, "s2", 1031, 10, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, id);
  EXPECT_EQ(b->leaseOwner, "s2");
  EXPECT_FALSE(store->finish(result(*a, JobState::Done, "s1", 1032), 0)) << "no longer s1's";
  EXPECT_TRUE(store->finish(result(*b, JobState::Done, "s2", 1033), 0));
  // The refused finish must leave no trace: one result, from s2, although both servers reported
  // one.
  const auto results = store->results(id, std::nullopt);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].server, "s2");
}

TEST_F(Store, AReadsConfigurationIsKeptWithItsResultOrNotAtAll) {
  const auto id = add(kImeiA, JobKind::Read);
  auto a = store->claim(kImeiA, "s1", 1000, 10, {});
  auto b = store->claim(kImeiA, "s2", 1011, 10, {});  // s1's lease ran out
  ASSERT_TRUE(a && b);
  const fleet::Bytes fcg(1046, 0x5A);
  // The configuration's id exists only once it is stored, so the result's text is made by a
  // callback that receives the id while finishRead is at work.
  const auto detail = [](std::int64_t stored) { return "configuration " + std::to_string(stored) + " stored"; };

  auto late = result(*a, JobState::Done, "s1", 1012);
  EXPECT_FALSE(store->finishRead(late, fcg, detail)) << "no longer s1's";
  EXPECT_TRUE(store->configurations(kImeiA).empty()) << "no configuration without its result";

  auto done = result(*b, JobState::Done, "s2", 1013);
  // The same call that failed for s1 succeeds for s2, the present holder, and returns the id under
  // which the bytes, the job and the result's text are then checked.
  const auto stored = store->finishRead(done, fcg, detail);
  ASSERT_TRUE(stored);
  EXPECT_EQ(store->configuration(*stored)->fcg, fcg);
  EXPECT_EQ(store->configuration(*stored)->jobId, id);
  const auto results = store->results(id, std::nullopt);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].detail, "configuration " + std::to_string(*stored) + " stored");
  EXPECT_EQ(store->job(id)->state, JobState::Done);

  // The kept statements serve the next job the same way.
  const auto again = add(kImeiA, JobKind::Read);
  auto c = store->claim(kImeiA, "s2", 1020, 10, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, again);
  auto next = result(*c, JobState::Done, "s2", 1021);
  EXPECT_NE(store->finishRead(next, fcg, detail), stored);
  EXPECT_EQ(store->configurations(kImeiA).size(), 2U);
}

// A claim adds one to attempts and an end of Pending takes it back: interrupted and then done
// counts 1, 0, 1. A failure goes back to Pending while attempts do not exceed retries: with one
// retry, the first failure (1) is pending again and the second (2) is final. Interruptions have
// their own limit, kMaxInterruptions, at which the job fails with attempts still 0.
TEST_F(Store, AttemptsRetriesAndInterruptions) {
  struct Case {
    const char* what;
    int retries;
    std::vector<JobState> ends;  // each attempt's end, as the server reports it
    JobState expected;
    int attempts;
  };
  const Case cases[] = {
      {"a failure without retries stays failed", 0, {JobState::Failed}, JobState::Failed, 1},
      {"a failure with a retry left is pending again", 1, {JobState::Failed}, JobState::Pending, 1},
      {"retries run out", 1, {JobState::Failed, JobState::Failed}, JobState::Failed, 2},
      {"an interruption takes no attempt", 0, {JobState::Pending, JobState::Pending}, JobState::Pending, 0},
      {"done after an interruption", 0, {JobState::Pending, JobState::Done}, JobState::Done, 1},
      {"interrupted every time, it fails in the end", 0,
       std::vector<JobState>(qt::SqlJobStore::kMaxInterruptions, JobState::Pending), JobState::Failed, 0},
  };
  // The time runs on through all cases, one step for each claim and each finish, so no case starts
  // earlier than the one before it ended.
  std::int64_t time = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = add(kImeiA, JobKind::Write, c.retries);
    for (const auto end : c.ends) {
      auto job = store->claim(kImeiA, "s1", ++time, 60, {});
      ASSERT_TRUE(job);
      // All cases share one modem, whose oldest pending job is claimed first; a job left over from
      // an earlier case would show up here.
      ASSERT_EQ(job->id, id);
      ASSERT_TRUE(store->finish(result(*job, end, "s1", ++time), 0));
    }
    const auto job = store->job(id);
    EXPECT_EQ(job->state, c.expected);
    EXPECT_EQ(job->attempts, c.attempts);
    // Every end leaves its own result, interruptions included, even though those do not count as
    // attempts.
    EXPECT_EQ(store->results(id, std::nullopt).size(), c.ends.size());
    (void)store->cancel(id, time);  // out of the way of the next case
  }
}

TEST_F(Store, AJobThatFailedOnThisConnectionWaitsButLaterJobsRun) {
  const auto failing = add(kImeiA, JobKind::Write, 3);
  const auto later = add(kImeiA, JobKind::Status);
  auto job = store->claim(kImeiA, "s1", 1000, 60, {});
  ASSERT_TRUE(store->finish(result(*job, JobState::Failed, "s1", 1001), 0));
  // The failed job is pending again and older than the other, so only its id in the skip list lets
  // the later one through. The caller keeps that list; an empty one makes the job claimable again.
  auto next = store->claim(kImeiA, "s1", 1002, 60, {failing});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, later);
  ASSERT_TRUE(store->finish(result(*next, JobState::Done, "s1", 1003), 0));
  EXPECT_FALSE(store->claim(kImeiA, "s1", 1004, 60, {failing}));
  // The next connection takes it again.
  auto retry = store->claim(kImeiA, "s1", 1005, 60, {});
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->id, failing);
  EXPECT_EQ(retry->attempts, 2);
}

TEST_F(Store, OnlyAPendingJobCanBeCancelled) {
  const auto pending = add(kImeiA, JobKind::Read);
  const auto running = add(kImeiB, JobKind::Read);
  // The running job belongs to another modem, so that claiming it leaves the first job pending.
  ASSERT_TRUE(store->claim(kImeiB, "s1", 1000, 60, {}));
  EXPECT_EQ(store->cancel(pending, 1001), fleet::JobStore::CancelResult::Cancelled);
  EXPECT_EQ(store->cancel(pending, 1001), fleet::JobStore::CancelResult::NotPending);
  EXPECT_EQ(store->cancel(running, 1001), fleet::JobStore::CancelResult::NotPending);
  EXPECT_EQ(store->cancel(9999, 1001), fleet::JobStore::CancelResult::NotFound);
  EXPECT_FALSE(store->claim(kImeiA, "s1", 1002, 60, {}));
  EXPECT_EQ(store->jobs(std::nullopt, JobState::Cancelled).size(), 1U);
}

TEST_F(Store, ModemsPasswordsAndConfigurationsAreKeptPerImei) {
  add(kImeiA, JobKind::Read);
  store->setPassword(kImeiB, 1234);
  EXPECT_EQ(store->password(kImeiB), 1234);
  EXPECT_FALSE(store->password(kImeiA));

  fleet::ModemRecord seen;
  seen.imei = kImeiA;
  seen.lastSeen = 5000;
  seen.peer = "10.1.2.3";
  seen.firmware = "2.0004.0012.01";
  seen.signal = 21;
  // The last argument is the time up to which the modem counts as connected unless it is heard of
  // again: true at 5010, false at 5061 with no modemGone in between.
  store->modemSeen(seen, "s1", 5060);
  auto modems = store->modems(5010, 0);
  ASSERT_EQ(modems.size(), 2U);  // A from its job and its call, B from its password, by IMEI
  EXPECT_EQ(modems[0].imei, kImeiA);
  EXPECT_TRUE(modems[0].connected);
  EXPECT_EQ(modems[0].pendingJobs, 1);
  EXPECT_EQ(modems[0].signal, 21);
  EXPECT_EQ(modems[1].imei, kImeiB);
  EXPECT_EQ(modems[1].lastSeen, 0);
  EXPECT_FALSE(store->modems(5061, 0)[0].connected) << "a server that died says nothing";
  store->modemGone(kImeiA, "s2", 5020);  // another server's word does not count
  EXPECT_TRUE(store->modems(5021, 0)[0].connected);
  store->modemGone(kImeiA, "s1", 5022);
  EXPECT_FALSE(store->modems(5023, 0)[0].connected);

  const fleet::Bytes first(1046, 0x11), second(1046, 0x22);
  const auto id1 = store->storeConfiguration(kImeiA, 1, 6000, first);
  const auto id2 = store->storeConfiguration(kImeiA, 2, 7000, second);
  const auto list = store->configurations(kImeiA);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].id, id2) << "newest first";
  // The list leaves out the file's bytes; they are fetched one configuration at a time by id.
  EXPECT_TRUE(list[0].fcg.empty());
  EXPECT_EQ(store->configuration(id1)->fcg, first);
  EXPECT_TRUE(store->configurations(kImeiB).empty());
}

TEST_F(Store, ANewDatabaseFileIsItsOwnersAloneAndUsesWal) {
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fleet.sqlite").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; what remains is read and write for the owner
  // and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(store->schemaVersion(), qt::SqlJobStore::kSchemaVersion);
  add(kImeiA, JobKind::Read);
  // Checked while the store is open, since SQLite normally removes the WAL file when the last
  // connection closes.
  EXPECT_TRUE(std::filesystem::exists(dir / "fleet.sqlite-wal"));
  // Opened again, the schema is taken as it is and the jobs are there.
  store.reset();
  store = open();
  EXPECT_EQ(store->jobs(std::nullopt, std::nullopt).size(), 1U);
}

TEST_F(Store, DatabasesThatCannotBeUsedAreRefusedUntouched) {
  // A newer schema.
  store.reset();
  {
    // The inner block ends the life of db before removeDatabase is called, because Qt warns about
    // a connection that is removed while a QSqlDatabase object still uses it.
    auto db = QSqlDatabase::addDatabase("QSQLITE", "raw");
    db.setDatabaseName(QString::fromStdString((dir / "fleet.sqlite").string()));
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec("UPDATE schema_version SET version = 99");
    db.close();
  }
  QSqlDatabase::removeDatabase("raw");
  // Taken after the version was raised and both connections were closed, so the comparison at the
  // end shows what the refused open did and nothing else.
  const auto before = dir.read("fleet.sqlite");
  dir.write("garbage.sqlite", std::string(4096, 'x'));
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string url;
    std::string says;
  };
  const Case cases[] = {
      {url, "schema version 99, newer than this program's 1; nothing was changed"},
      {"sqlite:" + (dir / "garbage.sqlite").string(), "no SQLite database"},
      {"sqlite:" + (dir / "folder").string(), "is not a file"},
      {"sqlite:" + (dir / "missing" / "f.sqlite").string(), "does not exist"},
      {"sqlite:", "needs the path"},
      {"mysql://secret@host/db", "begins neither with sqlite: nor with postgresql://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    EXPECT_FALSE(qt::SqlJobStore::open(c.url, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The mysql row carries the word "secret" where a URL holds its credentials; the error must
    // not repeat it.
    EXPECT_EQ(error.find("secret"), std::string::npos);
  }
  EXPECT_EQ(dir.read("fleet.sqlite"), before);
  EXPECT_EQ(dir.read("garbage.sqlite"), std::string(4096, 'x'));
  // Refusing a path in a folder that does not exist must not create that folder either.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace qx
