// All-or-nothing steps: a document (its header, its lines and the stock
// they move, the stock file shared with other processes) reaches the disk
// whole or not at all, whenever the process dies; a dropped step leaves the
// files byte for byte as before; the step's own reads see its writes; and
// another process's change to a record the step changed refuses the whole
// commit with 7, while its new records in the same file are both kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/flags.h"
#include "data/engine/datafile.h"
#include "platform/fault_env.h"
#include "tests/support/temp_folder.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kLength = 20;
constexpr int kDocs = 1;   // key 1: document (0-6); key 2: customer (6-10)
constexpr int kLines = 2;  // key 1: document and line (0-9); key 2: item (9-15)
constexpr int kStock = 3;  // key 1: item (0-6); the quantity at 10-20; opened shared
constexpr int kItems = 4;
constexpr int kStartStock = 1000;

std::string Doc(int n, const std::string& customer) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%06d%-4s%-10s", n, customer.substr(0, 4).c_str(), "doc");
  return std::string(buf, kLength);
}

std::string Line(int n, int line, int item, int quantity) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%06d%03d%06d%5d", n, line, item, quantity);
  return std::string(buf, kLength);
}

std::string Stock(int item, int quantity) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%06d%-4s%10d", item, "ST", quantity);
  return std::string(buf, kLength);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(int file, const std::string& r) {
  std::memcpy(BuiltinDataFileTable().Buffers(file).current, r.data(), kLength);
}
std::string Current(int file) {
  return std::string(BuiltinDataFileTable().Buffers(file).current, kLength);
}
std::string Saved(int file) {
  return std::string(BuiltinDataFileTable().Buffers(file).saved, kLength);
}

// The first failure of a sequence of operations.
struct FirstFailure {
  Status status;
  void operator()(Status s) {
    if (s.failed() && status.ok()) status = s;
  }
};

// Takes `quantity` from an item's stock as a relational update does: under
// the file's write hold, applied to the record as stored now.
Status TakeStock(int item, int quantity) {
  DataFileWriteHold hold(kStock);
  RETURN_IF_NOT_OK(hold.status());
  Status s = DataFileFind(kStock, 1, Slice::Of(Stock(item, 0).substr(0, 6)), 0);
  if (s != kResultFound) return s.failed() ? s : Status(Status::kDiskReadError);
  RETURN_IF_NOT_OK(DataFileRefreshLoaded(kStock));
  int now = std::atoi(Current(kStock).substr(10).c_str());
  Put(kStock, Stock(item, now - quantity));
  s = DataFileUpdate(kStock);
  if (s != Status::kOk) return s.failed() ? s : Status(Status::kDiskWriteError);
  return DataFileCommit(kStock);
}

// Document n as a window saves it, inside the caller's step: the header,
// three lines taking 1, 2 and 3 from three items, and now and then an
// earlier document moved to another customer or deleted with its lines.
Status SaveDocument(int n) {
  FirstFailure keep;
  Put(kDocs, Doc(n, "C" + std::to_string(n % 5)));
  keep(DataFileInsert(kDocs));
  keep(DataFileCommit(kDocs));
  for (int line = 1; line <= 3; ++line) {
    int item = (n + line) % kItems;
    Put(kLines, Line(n, line, item, line));
    keep(DataFileInsert(kLines));
    keep(TakeStock(item, line));
  }
  if (n % 4 == 0 && DataFileFind(kDocs, 1, Slice::Of(Doc(n - 2, "").substr(0, 6)), 0) ==
                        kResultFound) {
    Put(kDocs, Doc(n - 2, "MOVD"));
    keep(DataFileUpdate(kDocs));
  }
  return keep.status;
}

class DataFileTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    SetDataFileCatalog(nullptr);
    SetWord(kCompat, 0);
    SetWord(kUpStat, 0);
    UseFolder("f");
  }
  void TearDown() override {
    (void)DataFileCloseAll();
    BuiltinDataFileTable().Clear();
  }

  void UseFolder(const std::string& folder) {
    (void)DataFileCloseAll();
    BuiltinDataFileTable().Clear();
    folder_ = root_ / folder;
    fs::create_directories(folder_);
    DataFileLayout docs;
    docs.name = "docs";
    docs.folder = folder_.string();
    docs.record_length = kLength;
    docs.keys = {DataKeyDef{{{0, 6}}}, DataKeyDef{{{6, 4}}}};
    ASSERT_EQ(BuiltinDataFileTable().Define(kDocs, docs), Status::kOk);
    DataFileLayout lines = docs;
    lines.name = "lines";
    lines.keys = {DataKeyDef{{{0, 9}}}, DataKeyDef{{{9, 6}}}};
    ASSERT_EQ(BuiltinDataFileTable().Define(kLines, lines), Status::kOk);
    DataFileLayout stock = docs;
    stock.name = "stock";
    stock.keys = {DataKeyDef{{{0, 6}}}};
    ASSERT_EQ(BuiltinDataFileTable().Define(kStock, stock), Status::kOk);
  }

  // The stock records, committed, and the files closed.
  static void MakeStock() {
    ASSERT_EQ(DataFileOpen(kStock, 0), kResultEnd);
    for (int item = 0; item < kItems; ++item) {
      Put(kStock, Stock(item, kStartStock));
      ASSERT_EQ(DataFileInsert(kStock), Status::kOk);
    }
    ASSERT_EQ(DataFileClose(kStock), Status::kOk);
  }

  // Headers and lines exclusive, the stock shared, as one till has them.
  static Status OpenTill() {
    for (int f : {kDocs, kLines}) {
      Status s = DataFileOpen(f, kDataExclusive);
      if (s.failed()) return s;
    }
    Status s = DataFileOpen(kStock, 0);
    return s.failed() ? s : Status(Status::kOk);
  }

  // Every record of every file, in key order, as a reader finds them after
  // opening the files anew.
  static std::string Summary() {
    std::string out;
    for (int f : {kDocs, kLines, kStock}) {
      Status s = DataFileOpen(f, 0);
      if (s.failed()) return "open " + std::to_string(f) + ": " + std::to_string(s.code());
      for (s = DataFileMove(f, kMoveFirst); s == kResultFound; s = DataFileMove(f, kMoveNext)) {
        out += Current(f) + "|";
      }
      out += "\n";
      (void)DataFileClose(f);
    }
    return out;
  }

  static std::vector<std::string> Problems(int file) {
    std::vector<std::string> problems;
    (void)DataFileCheck(file, &problems);
    return problems;
  }

  // What the documents found say the stock must be, and whether every
  // document has its three lines: "" when the files agree.
  static std::string Disagreement() {
    std::map<int, int> lines_of;
    int64_t taken = 0;
    EXPECT_GE(DataFileOpen(kLines, 0).code(), 0);
    for (Status s = DataFileMove(kLines, kMoveFirst); s == kResultFound;
         s = DataFileMove(kLines, kMoveNext)) {
      std::string l = Current(kLines);
      ++lines_of[std::atoi(l.substr(0, 6).c_str())];
      taken += std::atoi(l.substr(15).c_str());
    }
    std::string problem;
    int docs = 0;
    EXPECT_GE(DataFileOpen(kDocs, 0).code(), 0);
    for (Status s = DataFileMove(kDocs, kMoveFirst); s == kResultFound;
         s = DataFileMove(kDocs, kMoveNext)) {
      int n = std::atoi(Current(kDocs).substr(0, 6).c_str());
      ++docs;
      if (lines_of[n] != 3) problem += "document " + std::to_string(n) + " without its lines; ";
    }
    if (lines_of.size() != static_cast<size_t>(docs)) problem += "lines without a document; ";
    int64_t stock = 0;
    EXPECT_GE(DataFileOpen(kStock, 0).code(), 0);
    for (Status s = DataFileMove(kStock, kMoveFirst); s == kResultFound;
         s = DataFileMove(kStock, kMoveNext)) {
      stock += std::atoi(Current(kStock).substr(10).c_str());
    }
    if (stock != int64_t{kItems} * kStartStock - taken) {
      problem += "stock " + std::to_string(stock) + " after taking " + std::to_string(taken);
    }
    (void)DataFileCloseAll();
    return problem;
  }

  std::string FolderBytes() const {
    std::string out;
    for (const char* name : {"docs.DIR", "docs.NDX", "lines.DIR", "lines.NDX", "stock.DIR",
                             "stock.NDX"}) {
      out += std::string(name) + ":" + ReadAll(folder_ / name) + "\n";
    }
    return out;
  }

  // The names left in the folder that are neither data files nor lock files.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      if (!name.ends_with(".DIR") && !name.ends_with(".NDX") && !name.ends_with(".lock")) {
        left.push_back(name);
      }
    }
    return left;
  }

  testing::TempFolder temp_;
  fs::path root_;
  fs::path folder_;
};

int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A step's commit ended at each of its disk operations in turn: the next
// opens find every file as before the step or every file as after it, the
// check is clean and nothing of the checkpoint is left behind.
TEST_F(DataFileTransactionTest, ACommitEndedAtAnyOperationLeavesAllOrNothing) {
  auto run = [&](int exit_at) {
    (void)DataFileCloseAll();
    fs::remove_all(folder_);
    UseFolder("f");
    MakeStock();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    platform::FaultEnv env;
    platform::ScopedEnv use(&env);
    bool ok = OpenTill().ok();
    ok = ok && DataFileTransactionBegin().ok() && SaveDocument(1).ok() &&
         SaveDocument(2).ok() && DataFileTransactionCommit().ok();
    // The step under test: two documents, a rewrite that moves a header in
    // key 2, and a deleted line.
    ok = ok && DataFileTransactionBegin().ok() && SaveDocument(3).ok() && SaveDocument(4).ok();
    ok = ok && DataFileFind(kLines, 1, Slice::Of(Line(1, 3, 0, 0).substr(0, 9)), 0) == kResultFound &&
         DataFileDelete(kLines, 0).ok();
    int before = env.total();
    if (exit_at > 0) env.ExitAtNth(exit_at);
    ok = ok && DataFileTransactionCommit().ok();
    ::_exit(!ok ? 255 : exit_at > 0 ? 0 : std::min(env.total() - before, 250));
  };
  const int operations = ExitCode(run(0));
  ASSERT_GT(operations, 8);
  ASSERT_LT(operations, 250);
  const std::string after = Summary();
  for (int f : {kDocs, kLines, kStock}) ASSERT_EQ(Problems(f), std::vector<std::string>()) << f;
  ASSERT_EQ(ExitCode(run(1)), 86);
  const std::string before = Summary();
  ASSERT_NE(before, after);
  for (int n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(ExitCode(run(n)), 86);
    std::string found = Summary();
    EXPECT_TRUE(found == before || found == after) << found;
    for (int f : {kDocs, kLines, kStock}) {
      EXPECT_EQ(Problems(f), std::vector<std::string>()) << f;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
  }
}

// A till killed at random moments while it saves document after document,
// each in its own step: every document it was told was committed is found,
// the documents found always have all their lines, and the shared stock
// always equals what those lines took.
TEST_F(DataFileTransactionTest, RandomKillsLeaveDocumentsThatAgreeWithTheStock) {
  const char* env_rounds = std::getenv("TESSALY_CRASH_ROUNDS");
  const int rounds = env_rounds != nullptr ? std::atoi(env_rounds) : 10;
  std::mt19937 random(20261213);
  int next = 1;
  MakeStock();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const int first = next;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(told[0]);
      bool ok = OpenTill().ok();
      int32_t committed = 0;
      if (::write(told[1], &committed, sizeof committed) != sizeof committed) ::_exit(3);
      for (int n = first; ok && n < first + 100000; ++n) {
        ok = DataFileTransactionBegin().ok() && SaveDocument(n).ok() &&
             DataFileTransactionCommit().ok();
        committed = n;
        if (ok && ::write(told[1], &committed, sizeof committed) != sizeof committed) ::_exit(3);
      }
      ::_exit(ok ? 0 : 1);
    }
    ::close(told[1]);
    int32_t committed = 0;
    ASSERT_EQ(::read(told[0], &committed, sizeof committed), sizeof committed);
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 250000)(random));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(ExitCode(pid), 128 + SIGKILL);
    for (int32_t n; ::read(told[0], &n, sizeof n) == sizeof n;) committed = n;
    ::close(told[0]);

    EXPECT_EQ(Disagreement(), "");
    if (committed > 0) {
      ASSERT_GE(DataFileOpen(kDocs, 0).code(), 0);
      EXPECT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(committed, "").substr(0, 6)), 0),
                kResultFound)
          << "committed document " << committed;
      ASSERT_EQ(DataFileCloseAll(), Status::kOk);
    }
    for (int f : {kDocs, kLines, kStock}) {
      EXPECT_EQ(Problems(f), std::vector<std::string>()) << f;
    }
    // The next till goes on after the last document found.
    ASSERT_GE(DataFileOpen(kDocs, 0).code(), 0);
    if (DataFileMove(kDocs, kMoveLast) == kResultFound) {
      next = std::atoi(Current(kDocs).substr(0, 6).c_str()) + 1;
    }
    ASSERT_EQ(DataFileCloseAll(), Status::kOk);
  }
}

// Dropping a step: the files byte for byte as before, the buffers and the
// position too; inside it, the step's searches, moves and counts see its
// own writes, and a commit of a file writes nothing.
TEST_F(DataFileTransactionTest, AbortLeavesTheFilesAsTheyWereAndReadsSeeTheStep) {
  MakeStock();
  ASSERT_EQ(OpenTill(), Status::kOk);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
    ASSERT_EQ(SaveDocument(n), Status::kOk);
    ASSERT_EQ(DataFileTransactionCommit(), Status::kOk);
  }
  ASSERT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(2, "").substr(0, 6)), 0), kResultFound);
  const std::string bytes = FolderBytes();
  const std::string current = Current(kDocs);
  const int64_t position = DataFilePosition(kDocs);

  ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
  EXPECT_TRUE(DataFileInTransaction());
  EXPECT_EQ(DataFileTransactionBegin(), Status::kInternalError);  // no nesting
  ASSERT_EQ(SaveDocument(4), Status::kOk);
  ASSERT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(1, "").substr(0, 6)), 0), kResultFound);
  ASSERT_EQ(DataFileDelete(kDocs, 0), Status::kOk);
  ASSERT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(3, "").substr(0, 6)), 0), kResultFound);
  Put(kDocs, Doc(3, "ZZZZ"));
  ASSERT_EQ(DataFileUpdate(kDocs), Status::kOk);
  for (int f : {kDocs, kLines, kStock}) ASSERT_EQ(DataFileCommit(f), Status::kOk);
  // A file the step changed stays open until the step ends.
  EXPECT_EQ(DataFileClose(kDocs), Status::kInternalError);
  EXPECT_TRUE(DataFileIsOpen(kDocs));

  // The step's own reads.
  EXPECT_EQ(DataFileRecordCount(kDocs), 3);
  EXPECT_EQ(DataFileRecordCount(kLines), 12);
  EXPECT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(1, "").substr(0, 6)), 0), kResultNext);
  EXPECT_EQ(DataFileFind(kDocs, 2, Slice::Of("ZZZZ"), 0), kResultFound);
  EXPECT_EQ(Current(kDocs), Doc(3, "ZZZZ"));
  EXPECT_EQ(DataFileMove(kDocs, kMoveLast), kResultFound);
  EXPECT_EQ(Current(kDocs), Doc(3, "ZZZZ"));
  EXPECT_EQ(DataFileFind(kLines, 1, Slice::Of(Line(4, 3, 0, 0).substr(0, 9)), 0), kResultFound);
  ASSERT_EQ(DataFileFind(kStock, 1, Slice::Of(Stock(1, 0).substr(0, 6)), 0), kResultFound);
  // Documents 2, 3 and 4 took 3, 2 and 1 from item 1.
  EXPECT_EQ(Current(kStock), Stock(1, kStartStock - 3 - 2 - 1));
  EXPECT_EQ(FolderBytes(), bytes);  // nothing on the disk yet

  DataFileTransactionAbort();
  EXPECT_FALSE(DataFileInTransaction());
  EXPECT_EQ(FolderBytes(), bytes);
  EXPECT_EQ(Current(kDocs), current);
  EXPECT_EQ(Saved(kDocs), current);
  EXPECT_EQ(DataFilePosition(kDocs), position);
  EXPECT_EQ(DataFileRecordCount(kDocs), 3);
  EXPECT_EQ(DataFileMove(kDocs, kMoveNext), kResultFound);
  EXPECT_EQ(Current(kDocs), Doc(3, "C3"));
  // The files go on as if the step had never been.
  ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
  ASSERT_EQ(SaveDocument(4), Status::kOk);
  ASSERT_EQ(DataFileTransactionCommit(), Status::kOk);
  ASSERT_EQ(DataFileCloseAll(), Status::kOk);
  EXPECT_EQ(Disagreement(), "");
  for (int f : {kDocs, kLines, kStock}) EXPECT_EQ(Problems(f), std::vector<std::string>()) << f;
  EXPECT_EQ(DataFileTransactionCommit(), Status::kInternalError);  // no step open
}

// Another till changes a stock record the step changed, and inserts into
// the stock file, before the step commits: the commit answers 7 and writes
// nothing of the step; the other till's change stays. A step whose stock
// records nobody touched commits, its new records beside the other till's.
TEST_F(DataFileTransactionTest, AnotherProcessesChangeRefusesTheWholeCommit) {
  MakeStock();
  for (bool conflict : {true, false}) {
    SCOPED_TRACE(conflict);
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char c = 0;
      if (::read(go[0], &c, 1) != 1) ::_exit(3);
      bool ok = DataFileOpen(kStock, 0).code() == kResultFound;
      // Item 2, which the step changes, or item 3, which it does not; and a
      // new record in the slot the step's new record took.
      ok = ok && TakeStock(conflict ? 2 : 3, 100).ok();
      Put(kStock, Stock(conflict ? 50 : 60, 7));
      ok = ok && DataFileInsert(kStock).ok() && DataFileCommit(kStock).ok();
      ok = ok && DataFileCloseAll().ok() && ::write(done[1], "d", 1) == 1;
      ::_exit(ok ? 0 : 1);
    }
    ASSERT_EQ(OpenTill(), Status::kOk);
    ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
    // Document 10 takes from items 3, 0 and 1; document 11 from 0, 1 and 2.
    ASSERT_EQ(SaveDocument(conflict ? 10 : 11), Status::kOk);
    if (conflict) {
      ASSERT_EQ(TakeStock(2, 1), Status::kOk);
    }
    Put(kStock, Stock(conflict ? 40 : 41, 5));
    ASSERT_EQ(DataFileInsert(kStock), Status::kOk);
    const std::string docs_before = ReadAll(folder_ / "docs.DIR") + ReadAll(folder_ / "docs.NDX") +
                                    ReadAll(folder_ / "lines.DIR") + ReadAll(folder_ / "lines.NDX");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    EXPECT_EQ(ExitCode(pid), 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);

    Status committed = DataFileTransactionCommit();
    EXPECT_FALSE(DataFileInTransaction());
    if (conflict) {
      EXPECT_EQ(committed, kResultConcurrentChange);
      EXPECT_EQ(ReadAll(folder_ / "docs.DIR") + ReadAll(folder_ / "docs.NDX") +
                    ReadAll(folder_ / "lines.DIR") + ReadAll(folder_ / "lines.NDX"),
                docs_before);
      EXPECT_EQ(DataFileFind(kDocs, 1, Slice::Of(Doc(10, "").substr(0, 6)), 0), kResultEnd);
    } else {
      EXPECT_EQ(committed, Status::kOk);
    }
    ASSERT_EQ(DataFileCloseAll(), Status::kOk);
    ASSERT_EQ(DataFileOpen(kStock, 0), kResultFound);
    // The other till's new record always; the step's only when committed.
    EXPECT_EQ(DataFileFind(kStock, 1, Slice::Of(Stock(conflict ? 50 : 60, 0).substr(0, 6)), 0),
              kResultFound);
    EXPECT_EQ(DataFileFind(kStock, 1, Slice::Of(Stock(conflict ? 40 : 41, 0).substr(0, 6)), 0),
              conflict ? kResultNext : kResultFound);
    ASSERT_EQ(DataFileCloseAll(), Status::kOk);
    for (int f : {kDocs, kLines, kStock}) {
      EXPECT_EQ(Problems(f), std::vector<std::string>()) << f;
    }
  }
  // Item 2 lost 100 to the other till once, and 3 + 3 to document 11
  // (line 3 takes item 2), never the step refused; item 3 lost 100.
  ASSERT_EQ(DataFileOpen(kStock, 0), kResultFound);
  ASSERT_EQ(DataFileFind(kStock, 1, Slice::Of(Stock(2, 0).substr(0, 6)), 0), kResultFound);
  EXPECT_EQ(Current(kStock), Stock(2, kStartStock - 100 - 3));
  ASSERT_EQ(DataFileFind(kStock, 1, Slice::Of(Stock(3, 0).substr(0, 6)), 0), kResultFound);
  EXPECT_EQ(Current(kStock), Stock(3, kStartStock - 100));
}

// In bulk writing a step starts from a checkpoint: dropping it drops only
// the step, committing it is the next checkpoint.
TEST_F(DataFileTransactionTest, AStepInsideBulkWritingDropsOnlyItself) {
  ASSERT_EQ(DataFileOpen(kDocs, kDataExclusive), kResultEnd);
  ASSERT_EQ(DataFileBulkBegin(1000000), Status::kOk);
  Put(kDocs, Doc(1, "A"));
  ASSERT_EQ(DataFileInsert(kDocs), Status::kOk);
  ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
  EXPECT_EQ(DataFileBulkHeld(), 0);  // the batch so far reached the disk
  EXPECT_EQ(DataFileBulkBegin(5), Status::kInternalError);
  EXPECT_EQ(DataFileBulkEnd(), Status::kInternalError);
  Put(kDocs, Doc(2, "A"));
  ASSERT_EQ(DataFileInsert(kDocs), Status::kOk);
  ASSERT_EQ(DataFileBulkPoint(), Status::kOk);
  EXPECT_EQ(fs::file_size(folder_ / "docs.DIR"), kLength);
  DataFileTransactionAbort();
  EXPECT_EQ(DataFileRecordCount(kDocs), 1);
  ASSERT_EQ(DataFileTransactionBegin(), Status::kOk);
  Put(kDocs, Doc(3, "A"));
  ASSERT_EQ(DataFileInsert(kDocs), Status::kOk);
  ASSERT_EQ(DataFileTransactionCommit(), Status::kOk);
  EXPECT_EQ(fs::file_size(folder_ / "docs.DIR"), 2u * kLength);
  EXPECT_TRUE(DataFileInBulk());
  ASSERT_EQ(DataFileBulkEnd(), Status::kOk);
  ASSERT_EQ(DataFileClose(kDocs), Status::kOk);
  EXPECT_EQ(Problems(kDocs), std::vector<std::string>());
}

}  // namespace
}  // namespace tessaly
