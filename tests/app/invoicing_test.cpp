#include "app/invoicing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/flags.h"
#include "core/message_box.h"
#include "core/status.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

// The invoice window's actions over the demo's dictionary: an invoice of
// two lines in the invoice files, the VAT registry made from them.
class InvoiceActions : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StructClearAll();
    UseStructuresForDataFiles();
    InstallRecordOperations();
    dir_ = Scratch().string();
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_), Slice(TESSALY_SOURCE_DIR "/apps/tessaly")).code(), 0);
    for (int f : {6, 14, 15}) ASSERT_LT(DataFileOpen(f, 0).code(), 128);
    StoreInvoice();
    InstallMessageBoxUi(&boxes_);
  }
  // Invoice A25/7 of two lines, the invoice file positioned on it.
  static void StoreInvoice() {
    Store(14, {{"SERIES", "A25"}, {"NUMBER", "7"}, {"CUSTOMER", "C00001"}, {"DATE", "20250131"}});
    ASSERT_EQ(DataFileInsert(14).code(), 0);
    for (int n = 1; n <= 2; ++n) {
      Store(15, {{"SERIES", "A25"}, {"NUMBER", "7"}, {"N_LINE", std::to_string(n)},
                 {"VATRATE", n == 1 ? "21" : "10"}, {"AMOUNT", "100"}});
      ASSERT_EQ(DataFileInsert(15).code(), 0);
    }
    ASSERT_EQ(DataFileFind(14, 1, Slice("A25     7"), 0).code(), 0);
  }
  void TearDown() override {
    InstallMessageBoxUi(nullptr);
    SetWord(kCurFil, 0);
    while (ParameterSetDepth() > 0) (void)ParameterSetPop();
    SetWord(kAux, 0);
    (void)DataFileCloseAll();
    StructClearAll();
    AppTest::TearDown();
  }
  static void Store(int file, std::vector<std::pair<std::string, std::string>> values) {
    ClearRecordBuffers(file);
    for (const auto& [field, value] : values) {
      ASSERT_EQ(FieldStore(file, FieldByName(file, Slice::Of(field)), Slice::Of(value)).code(), 0)
          << field;
    }
  }
  // The registry entries of the invoice: "rate:base:quota" each.
  static std::vector<std::string> Registry() {
    std::vector<std::string> entries;
    for (Status s = DataFileFind(6, 1, Slice("A25     7"), kFindNearest); s.code() <= 1;
         s = DataFileMove(6, kMoveNext)) {
      AreaMark mark;
      if (DataFileKeyText(6, 1, 1).str().compare(0, 9, "A25     7") != 0) break;
      std::string e;
      for (const char* f : {"RATE", "BASE", "QUOTA"}) {
        e += (e.empty() ? "" : ":") + std::string(Trim(FieldFetch(6, FieldByName(6, Slice(f)))).view());
      }
      entries.push_back(e);
    }
    return entries;
  }
  Status Actions(int phase, const std::string& set, const std::string& actions) {
    EXPECT_EQ(ParameterSetPush(Slice::Of(set)).code(), 0);
    SetWord(kAux, static_cast<uint16_t>(phase));
    Status s = RunInvoiceActions(Slice::Of(actions));
    SetWord(kAux, 0);
    (void)ParameterSetPop();
    return s;
  }

  static constexpr char kRebuild[] =
      "TARGET$=15:WR_EXP$=\"SERIES{6}=SERIES{15};NUMBER{6}=NUMBER{15};RATE{6}=VATRATE{15};"
      "BASE{6}=AMOUNT{15};QUOTA{6}=AMOUNT{15}*VATRATE{15}/100\"";
  std::string dir_;
  RecordingMessageBoxUi boxes_;
};

// Rebuilding the registry (phase 5) makes one entry a line, and again the
// same entries, never twice; a rebuild with no lines says the registry data
// was not found (1002) and answers the silent 121.
TEST_F(InvoiceActions, TheRegistryIsRebuiltFromTheInvoiceLines) {
  ASSERT_EQ(Actions(5, kRebuild, "Registry").code(), 0) << GetDetail().str();
  const std::vector<std::string> expected = {"21.00:100.00:21.00", "10.00:100.00:10.00"};
  EXPECT_EQ(Registry(), expected);
  ASSERT_EQ(DataFileFind(14, 1, Slice("A25     7"), 0).code(), 0);
  ASSERT_EQ(Actions(5, kRebuild, "Registry").code(), 0);
  EXPECT_EQ(Registry(), expected);
  EXPECT_TRUE(boxes_.boxes.empty());

  Store(14, {{"SERIES", "A25"}, {"NUMBER", "8"}});
  EXPECT_EQ(Actions(5, kRebuild, "Registry").code(), Status::kSilent);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("VAT Registry data not found"), std::string::npos);
}

// Phase 2: a number already taken is refused with message 1001 and 163,
// nothing written; the words and phases outside the table are 163 naming
// the action; the list stops at the first failure.
TEST_F(InvoiceActions, ANumberTakenAndUnknownActionsAreRefused) {
  const struct {
    int phase;
    const char* set;
    const char* actions;
    int status;
    size_t boxes;
  } cases[] = {
      {2, "SET$=1", "Invoice", Status::kBadInputData, 1},
      {2, "SET$=0", "Invoice", 0, 0},
      {1, "SET$=1", "Invoice", Status::kBadInputData, 0},
      {4, "SET$=1", "Refund", Status::kBadInputData, 0},
      {2, "SET$=1", "Invoice,Registry", Status::kBadInputData, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.actions) + " in phase " + std::to_string(c.phase));
    boxes_.boxes.clear();
    EXPECT_EQ(Actions(c.phase, c.set, c.actions).code(), c.status) << GetDetail().str();
    EXPECT_EQ(boxes_.boxes.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_NE(boxes_.boxes[0].text.find("already exist"), std::string::npos);
    }
  }
  EXPECT_TRUE(Registry().empty());
}

// Phase 4 writes one registry record from WR_EXP$: inserted (1280) when
// SET$ is not 0; nothing when SET$ is empty.
TEST_F(InvoiceActions, PhaseFourWritesARegistryRecord) {
  const std::string write =
      "WR_EXP$=\"SERIES{6}='A25';NUMBER{6}=7;N_LINE{6}=1;RATE{6}=4;BASE{6}=50;QUOTA{6}=2\"";
  ASSERT_EQ(Actions(4, write, "Registry").code(), 0);
  EXPECT_TRUE(Registry().empty());
  ASSERT_EQ(Actions(4, "SET$=1:" + write, "Registry").code(), 0) << GetDetail().str();
  EXPECT_EQ(Registry(), std::vector<std::string>{"4.00:50.00:2.00"});
}

// The invoice window: saving (phase 4, its lines file named) makes the
// invoice's registry entries from its stored lines; deleting it (phase 5,
// the invoice file being the window's) takes the invoice, its lines and its
// entries away together with its cancellation record. Several entries go
// only on the user's yes to 1003; a no leaves everything and stops the
// deletion (127).
TEST_F(InvoiceActions, TheInvoiceWindowSavesAndDeletesWithItsRegistry) {
  (void)strtab::Set(strtab::kEnvironment, 2, "TYRBNQD1");
  (void)strtab::Set(strtab::kEnvironment, 5, Slice::Of(dir_));
  Run("NIFEMP$='B12345674';EMPRESA$='Comercial Tessaly, S.L.'");
  const std::string log = dir_ + "/TYVERIFACTU.LOG";
  // Without WR_EXP$ the entries would be blank: nothing is written (1002).
  EXPECT_EQ(Actions(4, "TARGET$=15", "Registry 15").code(), Status::kSilent);
  EXPECT_TRUE(Registry().empty());
  auto cancellations = [&] {
    const std::string text = ReadAll(log);
    size_t n = 0;
    for (size_t at = 0; (at = text.find("N\t", at)) != std::string::npos; ++at) {
      if (at == 0 || text[at - 1] == '\n') ++n;
    }
    return n;
  };
  auto held = [](int file) {
    Status s = DataFileFind(file, 1, Slice("A25     7"), kFindNearest);
    AreaMark mark;
    return s.code() <= 1 && DataFileKeyText(file, 1, 1).str().compare(0, 9, "A25     7") == 0;
  };
  const struct {
    const char* what;
    bool one_entry;
    BoxButton answer;
    bool deleted;
  } cases[] = {
      {"two entries, no", false, BoxButton::kNo, false},
      {"two entries, yes", false, BoxButton::kYes, true},
      {"one entry", true, BoxButton::kNo, true},
  };
  size_t expected_cancellations = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!held(14)) StoreInvoice();
    ASSERT_EQ(DataFileFind(14, 1, Slice("A25     7"), 0).code(), 0);
    ASSERT_EQ(Actions(4, kRebuild, "Registry 15").code(), 0) << GetDetail().str();
    ASSERT_EQ(Registry(), (std::vector<std::string>{"21.00:100.00:21.00", "10.00:100.00:10.00"}));
    if (c.one_entry) {
      ASSERT_EQ(DataFileFind(6, 1, Slice("A25     7"), kFindNearest).code(), 0);
      ASSERT_EQ(DataFileDelete(6, 0).code(), 0);
      ASSERT_EQ(DataFileCommit(6).code(), 0);
    }
    ASSERT_EQ(DataFileFind(14, 1, Slice("A25     7"), 0).code(), 0);
    boxes_.boxes.clear();
    boxes_.Answer(c.answer);
    SetWord(kCurFil, 14);
    EXPECT_EQ(Actions(5, "", "Registry 15").code(), c.deleted ? 0 : Status::kOutOfData)
        << GetDetail().str();
    SetWord(kCurFil, 0);
    EXPECT_EQ(boxes_.boxes.size(), c.one_entry ? 0u : 1u);
    if (!c.one_entry && !boxes_.boxes.empty()) {
      EXPECT_NE(boxes_.boxes[0].text.find("2 identical registries"), std::string::npos);
    }
    EXPECT_EQ(held(14), !c.deleted);
    EXPECT_EQ(held(15), !c.deleted);
    EXPECT_EQ(Registry().empty(), c.deleted);
    if (c.deleted) ++expected_cancellations;
    EXPECT_EQ(cancellations(), expected_cancellations);
  }
}

}  // namespace
}  // namespace tessaly
