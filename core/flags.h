// Flag words: the integer system variables, read and written by index as
// 16-bit words of runtime array 7. Their indexes are fixed because the system
// variables are created first, in this order, at start-up.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tessaly {

enum SysWord : int {
  kAuxStat = 0,
  kRelRes = 1,
  kCurFil = 2,
  kCurEdFld = 3,
  kDevHig = 4,
  kDevWid = 5,
  kDevLin = 6,
  kDevPos = 7,
  kDevPag = 8,
  kCurRow = 9,
  kStat = 10,
  kLastKey = 11,
  kSgn = 12,
  kUpStat = 13,
  kIer = 14,
  kSysCompat = 15,
  kSqlStk = 16,
  kCount = 17,
  kHCount = 18,
  kAdmStat = 19,
  kCompat = 20,
  kScrStat = 21,
  kLMax = 22,
  kLNum = 23,
  kLLst = 24,
  kHNum = 25,
  kSafe = 26,
  kLb = 27,
  kAux = 28,
  kKeyMap = 29,
  kSerial = 30,
  kTrace = 31,
  kPrecis = 32,
  kBYear = 33,
  kBkYear = 34,
  kDx = 35,
  kInHnd = 36,
  kOutHnd = 37,
  kDate = 38,
  kDocSt = 39,
  kWMaxRow = 40,
  kUser01 = 41,
  kUser02 = 42,
  kUser03 = 43,
  kSysWordCount = 44,
};

// ---- The bits of the flag words, one list per word -------------------------------------

// Whether no two of `bits` share a bit: each list below is checked with it.
constexpr bool DistinctBits(std::initializer_list<uint16_t> bits) {
  uint16_t seen = 0;
  for (uint16_t b : bits) {
    if ((seen & b) != 0) return false;
    seen = static_cast<uint16_t>(seen | b);
  }
  return true;
}

// `_AUXSTAT`
inline constexpr uint16_t kAuxKeepNameCase = 0x0008;        // file names keep their letter case
inline constexpr uint16_t kAuxCheckBoxes = 0x0010;          // logical fields are check boxes
inline constexpr uint16_t kAuxCloseWithoutAsking = 0x0020;  // leaving needs no confirmation
// A capture is setting its fields' defaults: an empty date stands for today.
inline constexpr uint16_t kAuxSettingDefaults = 0x0040;
inline constexpr uint16_t kAuxExactCompare = 0x0080;   // `==` compares texts exactly, no '*'
inline constexpr uint16_t kAuxCopyChanged = 0x0200;    // backups copy only what changed
inline constexpr uint16_t kAuxRelUpdatesSql = 0x0800;  // relational updates from RELUPSQL.DAT
static_assert(DistinctBits({kAuxKeepNameCase, kAuxCheckBoxes, kAuxCloseWithoutAsking,
                            kAuxSettingDefaults, kAuxExactCompare, kAuxCopyChanged,
                            kAuxRelUpdatesSql}));

// `_RELRES` holds a value, not bits: what the last relational lookup did (an
// open that creates its file answers "created" too).
enum RelationResult : uint16_t {
  kRelResNone = 0,
  kRelResMoved = 2,
  kRelResCreated = 4,
  kRelResDeleted = 12,
};

// `_UPSTAT`
inline constexpr uint16_t kUpStatRelUpdates = 0x0001;    // saves run the relational updates
inline constexpr uint16_t kUpStatScratch = 0x0002;       // files open as fresh scratch files
inline constexpr uint16_t kUpStatRelationHook = 0x0004;  // relations may go to the application
inline constexpr uint16_t kUpStatSqlRun = 0x0020;        // set while SQL definitions run
inline constexpr uint16_t kUpStatAllowRepeat = 0x0040;   // inserts may repeat key 1
static_assert(DistinctBits({kUpStatRelUpdates, kUpStatScratch, kUpStatRelationHook, kUpStatSqlRun,
                            kUpStatAllowRepeat}));

// `_COMPAT`
inline constexpr uint16_t kCompatIndexTmp = 0x0002;       // the index file's extension is TMP
inline constexpr uint16_t kCompatSixDigitDates = 0x0004;  // six-digit F fields hold YYMMDD
inline constexpr uint16_t kCompatShortNames = 0x0008;     // data file names cut to 8 characters
inline constexpr uint16_t kCompatLegacyKeywords = 0x0010;  // a menu's Spanish keywords
inline constexpr uint16_t kCompatWideNumbers = 0x0040;    // digit types hold point and sign
inline constexpr uint16_t kCompatPlainControls = 0x0200;  // controls keep the toolkit's keys
inline constexpr uint16_t kCompatPlainV = 0x0400;         // type V keeps its own type and width
inline constexpr uint16_t kCompatLetterYears = 0x0800;    // series codes write tens of years as letters
static_assert(DistinctBits({kCompatIndexTmp, kCompatSixDigitDates, kCompatShortNames,
                            kCompatLegacyKeywords, kCompatWideNumbers, kCompatPlainControls,
                            kCompatPlainV, kCompatLetterYears}));

// `_SCRSTAT`
inline constexpr uint16_t kScrStatLoadMode = 0x0007;   // the next screen load's mode (ui/screen.h)
inline constexpr uint16_t kScrStatRunOption = 0x0008;  // the RUN option ran instead of the menu
inline constexpr uint16_t kScrStatWrapped = 0x0010;    // the walk through the line part wrapped
inline constexpr uint16_t kScrStatGridEvents = 0x0020;  // grid events go to the grid's callback
inline constexpr uint16_t kScrStatPaging = 0x0040;     // dependants run from PgUp or PgDn
static_assert(DistinctBits({kScrStatLoadMode, kScrStatRunOption, kScrStatWrapped, kScrStatGridEvents,
                            kScrStatPaging}));
// Set when the main menu window opens. It is also a bit of the load mode,
// which the next screen load takes and clears.
inline constexpr uint16_t kScrStatMainMenu = 0x0002;

// `_TRACE`
inline constexpr uint16_t kTraceLog = 0x0001;             // the log file; always set at start
inline constexpr uint16_t kTraceProcedureLines = 0x0008;  // each procedure line to PrcLog.txt
inline constexpr uint16_t kTraceLanguageLine = 0x0010;    // diagnostics log the language
inline constexpr uint16_t kTraceDiagnostics = 0x0100;     // start-up diagnostics
static_assert(DistinctBits({kTraceLog, kTraceProcedureLines, kTraceLanguageLine,
                            kTraceDiagnostics}));

// The word at `index` of runtime array 7; 0 when absent.
uint16_t Word(int index);
void SetWord(int index, uint16_t value);
inline int16_t SignedWord(int index) { return static_cast<int16_t>(Word(index)); }
// Whether any bit of `mask` is set.
bool TestBits(int index, uint16_t mask);
// Set or clear the bits and write the word back; returns whether `mask` is
// now set (all of it).
bool SetBits(int index, uint16_t mask);
bool ClearBits(int index, uint16_t mask);

// The current number of decimals of numbers (`_PRECIS`), clamped to 0-9.
int Decimals();

}  // namespace tessaly
