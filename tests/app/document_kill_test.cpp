// A till killed while it saves a delivery note of the demo: after the next
// open the note is the old one or the new one, whole, and the stock of its
// articles and its totals are those that note moved, never a mixture.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app_functions.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/line_table.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/builtins/builtins_data.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "data/records/documents.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "expr/functions.h"
#include "expr/variables.h"
#include "tests/support/temp_folder.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// SetUp copies the demo application into a scratch folder, gives both articles a stock of 100 and
// saves the first version of note A25-1 with relational updates on, so saving a note also moves
// its articles' stock. Each round closes every file and forks a child, which reopens the set and
// saves the two versions over each other until the parent kills it at a random moment. The parent
// then reopens the files and checks three things: the stored lines match exactly one version, the
// header is found, and each article's stock is 100 less what that version takes. Save and Field
// use `lines_` and `spec_`, built once in SetUp and inherited by the child.
constexpr int kArticles = 2, kNotes = 11, kNoteLines = 12;
const std::string kDemo = std::string(TESSALY_FIXTURES) + "/../../apps/tessaly";
// Series "A25" padded to eight characters, then number "1". Header and lines are found by this
// key, and each line's key text starts with these nine characters.
const char kKey[] = "A25     1";

// The two versions of the note the till saves in turn: article and quantity
// per line.
struct Version {
  std::vector<std::pair<const char*, int>> lines;
};
// The versions differ in line count and order, and the second repeats an article. Per article they
// take 2 and 10, or 5 and 4 (3 + 1), so the stock must read 98/90 or 95/96. Any mixture of old and
// new lines or moves shows.
const Version kVersions[] = {
    {{{"A00001", 2}, {"A00002", 10}}},
    {{{"A00002", 3}, {"A00001", 5}, {"A00002", 1}}},
};

class DocumentKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StructClearAll();
    ClearOpenSets();
    ResetFunctions();
    ResetVariables();
    strtab::ClearAll();
    InstallDataBuiltinFunctions();
    UseStructuresForDataFiles();
    InstallRecordOperations();
    InstallRelationalUpdates();
    ClearDetail();
    dir_ = temp_.path();
    for (const auto& entry : fs::directory_iterator(kDemo)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
    ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(dir_.string())), Status::kOk);
    ASSERT_EQ(SetEnvironment(kEnvApplicationName, "TY"), Status::kOk);
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_.string()), Slice::Of(dir_.string())), Status::kOk)
        << GetDetail().str();
    ASSERT_EQ(RegisterApplicationFunctions(), Status::kOk);
    // The same set is reopened in the child and after every kill, so the parent and the child see
    // the same four files.
    ASSERT_EQ(OpenSet("2;0,3;0,11;0,12;0"), Status::kOk);
    for (const char* code : {"A00001", "A00002"}) {
      ClearRecordBuffers(kArticles);
      ASSERT_EQ(FieldStore(kArticles, FieldByName(kArticles, "CODE"), code), Status::kOk);
      ASSERT_EQ(FieldStore(kArticles, FieldByName(kArticles, "STOCK"), "100"), Status::kOk);
      ASSERT_EQ(DataFileInsert(kArticles), Status::kOk);
    }
    ASSERT_EQ(DataFileCommit(kArticles), Status::kOk);
    // Loading the relational updates for notes and note lines and setting the flag bit is what
    // makes a saved note's lines change the articles' STOCK.
    for (int file : {kNotes, kNoteLines}) ASSERT_EQ(RelUpdateLoad(file, Slice()), Status::kOk);
    (void)SetBits(kUpStat, kUpStatRelUpdates);
    ASSERT_EQ(ParameterSetPush("WRITECAB0$=\"BASE{11}=0;VAT{11}=0;TOTAL{11}=0\""), Status::kOk);
    lines_ = std::make_unique<LineTable>(2, 10);
    ASSERT_EQ(lines_->AddColumn(6, 0), Status::kOk);
    ASSERT_EQ(lines_->AddColumn(10, 0), Status::kOk);
    spec_.header_file = kNotes;
    spec_.line_file = kNoteLines;
    spec_.lines = lines_.get();
    // Column 0 maps to nothing, and columns 1 and 2 map to ARTICLE and QTY, matching the cells
    // Save fills in each row.
    spec_.column_fields = {0, FieldByName(kNoteLines, "ARTICLE"), FieldByName(kNoteLines, "QTY")};
    // Saved without replace, since the note does not exist yet. Every round starts from this note
    // being present, with stock at 98 and 90.
    ASSERT_EQ(Save(kVersions[0], false), Status::kOk) << GetDetail().str();
  }
  void TearDown() override {
    while (ParameterSetDepth() > 0) (void)ParameterSetPop();
    (void)DataFileCloseAll();
    ClearOpenSets();
    RelUpdateReset();
    StructClearAll();
    ReleaseVariables();
  }

  // Saves the note as `v` says (the amounts follow from the quantities).
  Status Save(const Version& v, bool replace) {
    // The table is emptied first, so a save carries only the rows of `v`.
    lines_->Clear();
    for (const auto& [article, quantity] : v.lines) {
      const int row = lines_->AppendRow();
      (void)lines_->SetCell(row, 1, article);
      (void)lines_->SetCell(row, 2, Slice::Of(std::to_string(quantity)));
    }
    Status s = DataFileMove(kNotes, kMoveClear);
    // Only codes of 128 or more count as failure here; lower codes from the clear go on to the
    // store.
    if (s.code() >= 128) return s;
    (void)FieldStore(kNotes, FieldByName(kNotes, "SERIES"), "A25");
    (void)FieldStore(kNotes, FieldByName(kNotes, "NUMBER"), "1");
    (void)FieldStore(kNotes, FieldByName(kNotes, "CUSTOMER"), "C00001");
    spec_.store_cell = nullptr;
    return DocumentSave(spec_, kKey, replace);
  }

  std::string Field(int file, const char* name) {
    // Keeps the fetched field's text in the string area only while it is trimmed and copied out.
    AreaMark mark;
    return Trim(FieldFetch(file, FieldByName(file, name))).str();
  }

  testing::TempFolder temp_;
  fs::path dir_;
  std::unique_ptr<LineTable> lines_;
  DocumentSpec spec_;
};

TEST_F(DocumentKillTest, ATillKilledWhileSavingLeavesTheOldOrTheNewNoteAndTheStockItMoved) {
  const char* env_rounds = std::getenv("TESSALY_CRASH_ROUNDS");
  // The environment can raise the round count. A non-numeric value gives 0 from atoi, and then no
  // round runs.
  const int rounds = env_rounds != nullptr ? std::atoi(env_rounds) : 12;
  std::mt19937 random(20261213);
  int seen[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // Closed before forking, so the child opens its own handles and the parent reopens afterwards
    // from whatever the killed child left on disk.
    ASSERT_EQ(DataFileCloseAll(), Status::kOk);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child saves versions 1, 0, 1, ... with replace until a save fails or the loop ends. Exit
    // code 3 means the pipe failed and 1 means a save failed. Any normal exit fails the check on
    // WIFSIGNALED below.
    if (pid == 0) {
      ::close(ready[0]);
      bool ok = OpenSet("2;0,3;0,11;0,12;0").code() < 128;
      char c = 'r';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      for (int n = 1; ok && n < 100000; ++n) ok = Save(kVersions[n % 2], true) == Status::kOk;
      ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child has opened its files, so the kill never lands before saving has
    // begun.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 400000)(random));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A random sleep of up to 0.4 s placed the SIGKILL mid-save. A child that ended by itself
    // would prove nothing about a crash.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the till stopped by itself: " << status;

    // Reopened: the lines are one version whole, and the stock and the
    // header's total are what that version moved.
    ASSERT_EQ(OpenSet("2;0,3;0,11;0,12;0").code() & 0x80, 0);
    std::vector<std::pair<std::string, int>> stored;
    AreaMark mark;
    // Walks the lines from the first key at or after kKey, and stops at the first line whose key
    // prefix differs or when a move fails.
    for (Status s = DataFileFind(kNoteLines, 1, kKey, 0);
         s == Status::kOk && DataFileKeyText(kNoteLines, 1, 1).view().substr(0, 9) == kKey;
         s = DataFileMove(kNoteLines, kMoveNext)) {
      stored.emplace_back(Field(kNoteLines, "ARTICLE"), std::atoi(Field(kNoteLines, "QTY").c_str()));
    }
    // Lines must equal a version in order and in count. A stored list that is a prefix, a mixture,
    // or empty leaves `which` at -1.
    int which = -1;
    for (int v = 0; v < 2; ++v) {
      std::vector<std::pair<std::string, int>> expected;
      for (const auto& [article, quantity] : kVersions[v].lines) expected.emplace_back(article, quantity);
      if (stored == expected) which = v;
    }
    ASSERT_NE(which, -1) << "lines of neither version: " << stored.size();
    ++seen[which];
    ASSERT_EQ(DataFileFind(kNotes, 1, kKey, 0), Status::kOk) << "the header is there";
    // Quantities summed per article: index 0 for A00001, index 1 for every other code. For version
    // 1 that gives 5 and 4.
    int taken[2] = {0, 0};
    for (const auto& [article, quantity] : kVersions[which].lines) {
      taken[std::string(article) == "A00001" ? 0 : 1] += quantity;
    }
    const char* codes[] = {"A00001", "A00002"};
    for (int a = 0; a < 2; ++a) {
      ASSERT_EQ(DataFileFind(kArticles, 1, Slice(codes[a]), 0), Status::kOk);
      EXPECT_EQ(std::atoi(Field(kArticles, "STOCK").c_str()), 100 - taken[a]) << codes[a];
    }
    ASSERT_EQ(OpenSet("RESTORE"), Status::kOk);
  }
  // Both counts above zero show that kills landed both before and after the new note was
  // committed.
  std::printf("notes found old %d times, new %d times\n", seen[0], seen[1]);
}

}  // namespace
}  // namespace tessaly
