/*
 * Tests the runtime's named counters, the AUTONUM, DocSer$, VAT$ and VATv functions of the
 * expression language, all driven through Eval and Run. AUTONUM reads and stores whole numbers in
 * one counter file. That file is a 4096-byte header block of comma-separated counter keys,
 * followed by blocks of 8-byte right-aligned slots, each block ending in CRLF. A counter's slot is
 * found from its position among the header names. DocSer$ builds a series code from a series
 * letter and a year. VAT$ builds a text that sums amounts per rate, and VATv reads the count,
 * rates and amounts back out of that text.
 */
#include "app/numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/vat_summary.h"
#include "core/flags.h"
#include "core/string_tables.h"
#include "data/definitions/structures.h"
#include "data/values/dates.h"
#include "platform/fault_env.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Each test starts with no counter file, an apps and a data folder in the scratch area, and CCO=1,
// which places the counter file in the data folder; file_ is where that file is expected.
class Counters : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(Scratch() / "apps");
    fs::create_directories(Scratch() / "data");
    (void)strtab::Set(strtab::kEnvironment, 2, "TSHOP");
    (void)strtab::Set(strtab::kEnvironment, 5, Slice::Of((Scratch() / "apps").string()));
    Run("CCO=1");
    file_ = Scratch() / "data" / "TSCOUNT.DAT";
  }

  std::string Header() { return ReadAll(file_).substr(0, kCounterHeaderSize); }
  // Slot i starts 8 bytes after slot i-1 from byte 4096, so slot 2 is bytes 4104 to 4111.
  std::string SlotText(int i) { return ReadAll(file_).substr(4096 + 8 * (i - 1), 8); }
  // Builds n blocks of 4094 spaces plus CRLF, the same shape the counter code writes, so a test
  // can start from a file it could have made itself.
  static std::string Blocks(int n) {
    std::string block(4094, ' ');
    block += "\r\n";
    std::string all;
    for (int i = 0; i < n; ++i) all += block;
    return all;
  }
  // A counter file whose header holds `names`.
  void WriteFile(const std::string& names, int blocks) {
    std::string all = Blocks(blocks);
    // Only the first names.size() bytes change; the rest of the header stays blank padding up to
    // its CRLF.
    all.replace(0, names.size(), names);
    WriteAll(file_, all);
  }

  fs::path file_;
};

TEST_F(Counters, TheFileLivesInTheDataFolderUnlessCcoIsZero) {
  std::string path = CounterFilePath().str();
  std::replace(path.begin(), path.end(), '\\', '/');  // the platform reads both separators
  EXPECT_EQ(fs::path(path).lexically_normal(), file_.lexically_normal());
  Run("CCO=0");
  EXPECT_EQ(CounterFilePath().str(), "TSCOUNT.DAT");
}

TEST_F(Counters, ReadNextStoreAndGrow) {
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=1");
  EXPECT_FALSE(fs::exists(file_));  // reading creates nothing

  EXPECT_EQ(Eval("AUTONUM('INV';7)"), "=7");
  // Reading answers the stored value plus one but does not store it: slot 1 still holds 7 below.
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=8");
  std::string all = ReadAll(file_);
  ASSERT_EQ(all.size(), 8192u);  // the header block and one slot block
  EXPECT_EQ(all.substr(0, 5), "_INV ");
  EXPECT_EQ(all.substr(4094, 2), "\r\n");
  // Slots hold the value right-aligned in 8 characters, space-filled.
  EXPECT_EQ(SlotText(1), "       7");
  EXPECT_EQ(all.substr(8190, 2), "\r\n");

  EXPECT_EQ(Eval("AUTONUM('DEL';12.6)"), "=13");  // whole numbers
  EXPECT_EQ(Eval("AUTONUM('DEL')"), "=14");
  EXPECT_EQ(Header().substr(0, 10), "_INV,_DEL ");
  EXPECT_EQ(SlotText(2), "      13");
  // Negative values store and advance like positive ones: -3 reads back as -2.
  EXPECT_EQ(Eval("AUTONUM('INV';-3)"), "=-3");
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=-2");
  EXPECT_EQ(ReadAll(file_).size(), 8192u);
}

TEST_F(Counters, ASlotBeyondTheEndGrowsTheFileByWholeBlocks) {
  std::string names;
  // The 600 names "1,2,...,600" take slots 1 to 600, so the new key "_N" gets slot 601; the
  // header, 2288 bytes plus ",_N", still fits.
  for (int i = 1; i <= 600; ++i) names += (i > 1 ? "," : "") + std::to_string(i);
  WriteFile(names, 1);
  EXPECT_EQ(Eval("AUTONUM('N')"), "=1");
  EXPECT_EQ(Eval("AUTONUM('N';42)"), "=42");  // slot 601 ends at byte 8904
  std::string all = ReadAll(file_);
  // Slot 601 lies at bytes 8896 to 8903, inside the third block, so the file grows to a whole
  // 12288 bytes, each block with its CRLF.
  ASSERT_EQ(all.size(), 3u * 4096);
  for (int block = 1; block < 3; ++block) EXPECT_EQ(all.substr(block * 4096 + 4094, 2), "\r\n");
  EXPECT_EQ(SlotText(601), "      42");
  EXPECT_EQ(Eval("AUTONUM('N')"), "=43");
  EXPECT_EQ(Eval("AUTONUM('1')"), "=1");  // a blank slot reads as 0
}

TEST_F(Counters, AFullHeaderRefusesANewCounter) {
  WriteFile(std::string(4090, 'x'), 2);
  const std::string before = ReadAll(file_);
  // ",_LONG" would make the header 4096 bytes, past the 4094 before its CRLF; the refusal writes
  // nothing, as the next line checks.
  EXPECT_EQ(Eval("AUTONUM('LONG';1)"), "#168");
  EXPECT_EQ(ReadAll(file_), before);
  EXPECT_EQ(Eval("AUTONUM('A';1)"), "=1");  // ",_A" makes 4093 bytes: it fits
  EXPECT_EQ(Eval("AUTONUM('A')"), "=2");
  // After ",_A" the header holds 4093 bytes, and ",_B" would make 4096.
  EXPECT_EQ(Eval("AUTONUM('B';1)"), "#168");
}

TEST_F(Counters, DamageReadsAsTheDefaultAndIsMendedByTheNextStore) {
  WriteAll(file_, "_INV,garbage that ends early");  // shorter than its header
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=1");
  EXPECT_EQ(Eval("AUTONUM('INV';5)"), "=5");
  EXPECT_EQ(ReadAll(file_).size(), 8192u);
  EXPECT_EQ(Header().substr(0, 5), "_INV ");
  EXPECT_EQ(Header().substr(4094), "\r\n");
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=6");

  std::string all = ReadAll(file_);
  // The slot holds letters, a control byte and a NUL; the read treats it as 0 and answers 1.
  all.replace(4096, 8, std::string("ab\x01\0cdef", 8));  // garbage in the slot
  WriteAll(file_, all);
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=1");
  EXPECT_EQ(Eval("AUTONUM('INV';3)"), "=3");
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=4");

  // 4100 bytes leave only 4 of slot 1's 8 bytes.
  WriteAll(file_, ReadAll(file_).substr(0, 4100));  // cut in the middle of the slot
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=1");
  EXPECT_EQ(Eval("AUTONUM('INV';9)"), "=9");
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=10");
}

TEST_F(Counters, AFailingDiskNeverGivesACounterAValueItWasNotGiven) {
  ASSERT_EQ(Eval("AUTONUM('INV';7)"), "=7");
  platform::FaultEnv env;
  platform::ScopedEnv use(&env);
  // This first run under FaultEnv only counts how many writes adding a new counter takes.
  ASSERT_EQ(Eval("AUTONUM('NEW';3)"), "=3");  // count the writes of adding a counter
  const int writes = env.count(platform::FaultEnv::kWrite);
  ASSERT_GT(writes, 0);
  for (int n = 1; n <= writes; ++n) {
    // Each pass rebuilds the file with just INV=7, so every failure index starts from the same
    // state.
    WriteFile("_INV", 2);
    std::string all = ReadAll(file_);
    all.replace(4096, 8, "       7");
    WriteAll(file_, all);
    env.FailNth(platform::FaultEnv::kWrite, n);
    // With the nth write failing, the store reports #137.
    EXPECT_EQ(Eval("AUTONUM('NEW';3)"), "#137") << n;
    env.Reset();
    EXPECT_EQ(Eval("AUTONUM('INV')"), "=8") << n;
    std::string next = Eval("AUTONUM('NEW')");
    // NEW may be either absent, reading 1, or fully stored as 3, reading 4; any other value would
    // mean a half-written slot.
    EXPECT_TRUE(next == "=1" || next == "=4") << n << " " << next;
  }
}

TEST_F(Counters, BadArguments) {
  EXPECT_EQ(Eval("AUTONUM()"), "#147");
  EXPECT_EQ(Eval("AUTONUM('A';1;2)"), "#147");
  EXPECT_EQ(Eval("AUTONUM('A';'1')"), "#147");
  // A comma in a name would split its header entry, so it is refused with #163.
  EXPECT_EQ(Eval("AUTONUM('A,B';1)"), "#163");
  // 123456789 needs 9 characters and a slot holds 8; -9999999 needs exactly 8 and fits.
  EXPECT_EQ(Eval("AUTONUM('A';123456789)"), "#168");
  EXPECT_EQ(Eval("AUTONUM('A';-9999999)"), "=-9999999");
}

TEST_F(Counters, TheKeyCarriesTheCurrentFilesName) {
  ASSERT_EQ(FileStructDefine("invoices", "NUMBER;6;N", "").code(), 0);
  // The key is the current file's name followed by "_" and the counter name, so with no file it is
  // just "_INV".
  EXPECT_EQ(CounterKey("INV").str(), FileName(Word(kCurFil)).str() + "_INV");
  EXPECT_EQ(Eval("AUTONUM('INV';2)"), "=2");
  FileStructRestore();
  EXPECT_EQ(Eval("AUTONUM('INV')"), "=1");  // another counter without the file
}

// ---- Series codes -----------------------------------------------------------------

using SeriesCodes = AppTest;

TEST_F(SeriesCodes, SeriesAndYear) {
  const int64_t today = TodayDate();
  // The two-digit year of today, for example 2017 becomes "17", which is what an empty or missing
  // date gives.
  const std::string year = std::to_string(today / 10000).substr(2, 2);
  struct Case {
    const char* expression;
    bool letters;
    std::string code;
  };
  // Only the first letter of the series is kept ('Bx' gives B), and an empty series gives a space.
  // With kCompatLetterYears set, a tens digit of 1 becomes B and 0 becomes A (2017 gives AB7, 2005
  // gives BA5), while 2025 keeps its digits. A 3-character date gives #163.
  const Case cases[] = {
      {"DocSer$('A';'20170829')", false, "A17"}, {"DocSer$('A';'20170829')", true, "AB7"},
      {"DocSer$('Bx';'20051231')", true, "BA5"}, {"DocSer$('A';'20251231')", true, "A25"},
      {"DocSer$('A';20170829)", false, "A17"},   {"DocSer$('';'')", false, " " + year},
      {"DocSer$()", false, " " + year},          {"DocSer$('A';'201')", false, "#163"},
      {"DocSer$('A';'1';'2')", false, "#147"},
  };
  // The compatibility bit is set or cleared for every case, so no case depends on the one before
  // it.
  for (const Case& c : cases) {
    if (c.letters) {
      SetBits(kCompat, kCompatLetterYears);
    } else {
      ClearBits(kCompat, kCompatLetterYears);
    }
    EXPECT_EQ(Eval(c.expression), c.code) << c.expression;
  }
}

// ---- VAT summaries ----------------------------------------------------------------

using VatSummaries = AppTest;

TEST_F(VatSummaries, AccumulateByRate) {
  Run("T$=VAT$('';21;10)");
  Run("T$=VAT$(T$;21;5)");
  Run("T$=VAT$(T$;10;2.5)");
  Run("T$=VAT$(T$;4;0)");  // a zero amount adds no entry
  // Rate 21 sums 10 + 5 - 1.25 = 13.75; rate 10 holds 2.5; rate 4 never gets an entry.
  Run("T$=VAT$(T$;21;-1.25)");
  const struct {
    const char* expression;
    const char* value;
  } cases[] = {
      {"VATv(T$;0)", "=2"},       {"VATv(T$;1)", "=21"},    {"VATv(T$;1;1)", "=13.75"},
      {"VATv(T$;2)", "=10"},      {"VATv(T$;2;1)", "=2.5"}, {"VATv(T$;3)", "=0"},
      {"VATv(T$;-1)", "=0"},      {"VATv(T$;1;2)", "#147"}, {"VATv(T$)", "#147"},
      {"VATv(T$;1;1;1)", "#147"},
  };
  // Index 0 gives the entry count. Index i gives the rate of entry i in the order entries were
  // added, and a third argument of 1 gives its amount. An index outside 1 to the count gives 0,
  // and a third argument of 2 gives #147.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  AreaMark mark;
  ASSERT_EQ(ReadVariable("T$"), kTextValue);
  // The summary text grows by one fixed-size entry per rate, two here.
  EXPECT_EQ(Area().Top().size(), 2 * kVatEntrySize);
}

TEST_F(VatSummaries, EntriesFromARateList) {
  // A rate list adds one entry per rate with a zero amount, unlike the zero amount at 313, which
  // added none.
  Run("T$=VAT$('';'21,10,4')");
  EXPECT_EQ(Eval("VATv(T$;0)"), "=3");
  EXPECT_EQ(Eval("VATv(T$;2)"), "=10");
  EXPECT_EQ(Eval("VATv(T$;3;1)"), "=0");
  Run("T$=VAT$(T$;10;100)");
  EXPECT_EQ(Eval("VATv(T$;2;1)"), "=100");
  Run("T$=VAT$(T$;'10,5.5')");  // only the new rate is added
  EXPECT_EQ(Eval("VATv(T$;0)"), "=4");
  EXPECT_EQ(Eval("VATv(T$;4)"), "=5.5");
  EXPECT_EQ(Eval("VATv(T$;2;1)"), "=100");
}

TEST_F(VatSummaries, DamagedSummariesAndBadArguments) {
  EXPECT_EQ(Eval("VAT$('abc';21;10)"), "#163");
  EXPECT_EQ(Eval("VATv('abc';1)"), "#163");
  EXPECT_EQ(Eval("VAT$('';'21,x')"), "#163");
  EXPECT_EQ(Eval("VAT$('')"), "#147");
  EXPECT_EQ(Eval("VAT$('';21;10;1)"), "#147");
  // A rate list takes no amount, and passing one gives #128.
  EXPECT_EQ(Eval("VAT$('';'21';10)"), "#128");
  EXPECT_EQ(Eval("VATv('';0)"), "=0");
  // Rates compare exactly: 21 and 21.001 are two entries at three decimals.
  Run("_PRECIS=3");
  // VAT$ nests: the inner call's summary is the outer call's input.
  Run("T$=VAT$(VAT$('';21;1);21.001;1)");
  EXPECT_EQ(Eval("VATv(T$;0)"), "=2");
}

}  // namespace
}  // namespace tessaly
