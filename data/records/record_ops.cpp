// Operation codes, saves with their relational updates, commits and open
// sets (see data/records/record_ops.h).
#include "data/records/record_ops.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/line_table.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/record_ops_internal.h"
#include "expr/evaluator.h"
#include "expr/variables.h"

namespace tessaly {

// ---- Operation codes ------------------------------------------------------------------

namespace {

// Operation numbers are these indexes plus one; kOpFlagWords is parallel to this table, and the
// asserts keep both at kRecordOpCount entries.
constexpr const char* kOpNames[] = {"NEW", "TOP", "PRV", "RLD", "NXT", "BOT", "FND", "SVE", "INS",
                                    "DEL", "LST", "NLS", "BLS", "IMP", "MDE", "DDE", "PRN", "TSL"};
constexpr int kOpFlagWords[] = {0xF01, 0xF24, 0xF16, 0x000, 0xF12, 0xF20, 0x040, 0xF00, 0xD00,
                                0x642, 0x042, 0x0FF, 0x046, 0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0FF};
static_assert(std::size(kOpNames) == kRecordOpCount);
static_assert(std::size(kOpFlagWords) == kRecordOpCount);

// "NEXT=NXT:PREVIOUS=PRV:BOTTOM=BOT"
struct Synonym {
  const char* word;
  const char* code;
};
constexpr Synonym kOpSynonyms[] = {{"NEXT", "NXT"}, {"PREVIOUS", "PRV"}, {"BOTTOM", "BOT"}};
static_assert(std::size(kOpSynonyms) == 3);

}  // namespace

int RecordOpNumber(Slice code) {
  if (!code.ok()) return 0;
  AreaMark mark;
  // " next " becomes "NEXT", maps to "NXT" and returns 5; an unknown word or a failed slice gives
  // 0.
  Slice name = Upper(Trim(code));
  for (const Synonym& s : kOpSynonyms) {
    if (name == Slice(s.word)) name = Slice(s.code);
  }
  for (int i = 0; i < kRecordOpCount; ++i) {
    if (name == Slice(kOpNames[i])) return i + 1;
  }
  return 0;
}

Slice RecordOpName(int number) {
  return number >= 1 && number <= kRecordOpCount ? Slice(kOpNames[number - 1]) : Slice();
}

int RecordOpFlags(int number) {
  return number >= 1 && number <= kRecordOpCount ? kOpFlagWords[number - 1] : -1;
}

Status RecordOperation(int file, int number) {
  int flags = RecordOpFlags(number);
  if (flags < 0) {
    return SetDetail(Status::kBadInputData, Slice::Of(std::to_string(number)));
  }
  // DEL deletes directly and does not take the move path of its flag word.
  if (number == kOpDel) return DataFileDelete(file, 0);
  // Operations with no record action only resolve the file, so a bad file number still fails.
  if ((flags & kOpMoveMask) == kOpNoRecordAction) {
    int f = 0;
    return DataFileResolve(file, &f);
  }
  return DataFileMove(file, flags & kOpMoveMask);
}

Status RecordOperation(int file, Slice code) {
  if (!code.ok()) return code.status();
  int number = RecordOpNumber(code);
  if (number == 0) return SetDetail(Status::kBadInputData, code);
  return RecordOperation(file, number);
}

Status RecordExecute(int file, int flags, Slice key, Slice selection, Slice emptiness) {
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  int action = flags & kOpActionMask;
  Status saved = Status::kOk;
  if (action != 0) {
    // With both apply and revert set, an unchanged record is not saved at all.
    bool rewrite_only_changed = (flags & (kOpApply | kOpRevert)) == (kOpApply | kOpRevert);
    if (!rewrite_only_changed || RecordChanged(f)) {
      saved = recops::Save(flags, f, selection, emptiness);
      // A key that already exists stops the call before any move.
      if (saved.failed() || saved == kResultKeyExists) return saved;
    }
  }
  int move = flags & kOpMoveMask;
  // Nothing to move, or only an action was asked for: the save's status is the result.
  if (move == kOpNoRecordAction || (move == 0 && action != 0)) return saved;
  Status moved;
  // Only a non-empty key finds; otherwise the find bit is removed and a plain move is made.
  if ((move & kOpFindKey) && key.ok() && !key.empty()) {
    moved = DataFileFind(f, -1, key, (move & kMoveLoadNearest) ? kFindNearest : 0);
  } else {
    moved = DataFileMove(f, move & ~kOpFindKey);
  }
  if (moved.failed()) return moved;
  // A failed move wins; otherwise a save status other than kOk outranks the move's.
  return saved != Status::kOk ? saved : moved;
}

// ---- Buffers ------------------------------------------------------------------------------

namespace recops {

Buffers BuffersOf(int file) {
  RecordBuffers b = FileRecordBuffers(file);
  return Buffers{b.current, b.saved, b.length};
}

std::string CopyBuffer(int file, int which) {
  Buffers b = BuffersOf(file);
  if (!b.ok()) return {};
  return std::string(which == 2 ? b.saved : b.current, b.length);
}

void PutBuffer(int file, int which, const std::string& bytes) {
  Buffers b = BuffersOf(file);
  // Bytes of any other length than the buffer are ignored without a status.
  if (!b.ok() || bytes.size() != b.length) return;
  std::memcpy(which == 2 ? b.saved : b.current, bytes.data(), b.length);
}

bool KeyText(int file, int key, std::string* text, Status* status) {
  // The key text is copied out before the mark releases the area it was pushed on.
  AreaMark mark;
  Slice k = DataFileKeyText(file, key, 1);
  if (!k.ok()) {
    *status = k.status();
    return false;
  }
  text->assign(k.view());
  return true;
}

bool IsBlank(std::string_view text) {
  // An empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

Slice EvaluateOver(int file, Slice expression) {
  uint16_t current = Word(kCurFil);
  // The evaluation sees `file` as the current file; the previous one is put back afterwards.
  SetWord(kCurFil, static_cast<uint16_t>(file));
  Slice value = EvaluateToText(expression);
  SetWord(kCurFil, current);
  return value;
}

void SetLastResult(int file, int result) {
  DataFileCtrl* ctrl = DataFileControl(file);
  if (ctrl != nullptr) ctrl->last_result = static_cast<int16_t>(result);
}

}  // namespace recops

bool RecordChanged(int file) {
  int f = 0;
  if (!DataFileResolve(file, &f).ok()) return false;
  recops::Buffers b = recops::BuffersOf(f);
  // Changed means any byte of buffer 1 differs from buffer 2, the record as read or last written;
  // an unresolved file counts as unchanged.
  return b.ok() && std::memcmp(b.current, b.saved, b.length) != 0;
}

Status RecordCommit(int file, Status previous) {
  // The commit runs even after a failure; a previous status other than kOk is reported over the
  // commit's.
  Status committed = DataFileCommit(file);
  return previous != Status::kOk ? previous : committed;
}

// ---- Relational updates ------------------------------------------------------------------

namespace {

// While null, saves run no relational updates.
RelationalUpdateSource* g_source = nullptr;

// The result of an evaluation as something to compare: its kind (or status)
// and its bytes.
struct Evaluated {
  uint16_t kind = 0;
  std::string bytes;
  bool operator==(const Evaluated&) const = default;
};

Status EvaluateValue(Slice expression, Evaluated* out) {
  AreaMark mark;
  Status s = Evaluate(expression);
  out->kind = s.code();
  out->bytes.clear();
  // Only number and text values carry bytes; for other kinds the status code alone is compared.
  if (s == kNumberValue || s == kTextValue) out->bytes = Area().Top().str();
  return s.is_error() ? s : Status(Status::kOk);
}

// The record is empty when its key 1 is blank, or when `emptiness` gives
// the same over the record as over a blank one.
Status RecordIsEmpty(int f, Slice emptiness, bool* empty) {
  std::string key;
  Status s;
  if (!recops::KeyText(f, 1, &key, &s)) return s;
  *empty = recops::IsBlank(key);
  if (*empty || !emptiness.ok() || Trim(emptiness).empty()) return Status::kOk;
  std::string record = recops::CopyBuffer(f, 1);
  // Buffer 1 is blanked for one evaluation and put back before its status is checked, so the
  // record comes back even when the evaluation fails.
  recops::PutBuffer(f, 1, std::string(record.size(), ' '));
  Evaluated blank, filled;
  s = EvaluateValue(emptiness, &blank);
  recops::PutBuffer(f, 1, record);
  if (!s.ok()) return s;
  s = EvaluateValue(emptiness, &filled);
  if (!s.ok()) return s;
  *empty = blank == filled;
  return Status::kOk;
}

// Whether key 1 of buffer 1 is already in the file; the file's position and
// buffers are left as they were.
Status KeyExists(int f, bool* exists) {
  std::string key;
  Status s;
  if (!recops::KeyText(f, 1, &key, &s)) return s;
  s = DataFileSaveState(f);
  if (!s.ok()) return s;
  Status found = DataFileFind(f, 1, Slice::Of(key), 0);
  // The state is restored whether or not the find failed; a failed find is reported first.
  Status restored = DataFileRestoreState(f);
  if (found.failed()) return found;
  if (!restored.ok()) return restored;
  *exists = found == kResultFound;
  return Status::kOk;
}

// Runs the statements with `_SGN` = sign; a revert runs them over the record
// as read (buffer 2) and puts buffer 1 back afterwards.
Status RunUpdates(int f, Slice statements, int sign) {
  if (statements.empty()) return Status::kOk;
  uint16_t old_sign = Word(kSgn);
  bool old_sql = TestBits(kUpStat, kUpStatSqlRun);
  // The SQL-run bit follows the auxiliary flag only while the statements run, and its old setting
  // is put back after.
  if (TestBits(kAuxStat, kAuxRelUpdatesSql)) {
    SetBits(kUpStat, kUpStatSqlRun);
  } else {
    ClearBits(kUpStat, kUpStatSqlRun);
  }
  std::string current;
  if (sign < 0) {
    current = recops::CopyBuffer(f, 1);
    recops::PutBuffer(f, 1, recops::CopyBuffer(f, 2));
  }
  // The sign is stored as a 16-bit two's-complement word, so -1 becomes 0xFFFF.
  SetWord(kSgn, static_cast<uint16_t>(static_cast<int16_t>(sign)));
  Status s = g_source->Execute(f, statements);
  SetWord(kSgn, old_sign);
  if (sign < 0) recops::PutBuffer(f, 1, current);
  if (old_sql) {
    SetBits(kUpStat, kUpStatSqlRun);
  } else {
    ClearBits(kUpStat, kUpStatSqlRun);
  }
  return s.is_error() ? s : Status(Status::kOk);
}

}  // namespace

Status RelationalUpdateSource::Execute(int, Slice statements) {
  return EvaluateForErrors(statements);
}

RelationalUpdateSource* SetRelationalUpdateSource(RelationalUpdateSource* source) {
  // The previous source is returned so the caller can put it back.
  RelationalUpdateSource* old = g_source;
  g_source = source;
  return old;
}

Slice DefaultRelationalSelection(int file, Slice selection, int definitions) {
  // A failed or non-blank selection is returned as it came; a blank one takes a default by the
  // file's kind.
  if (!selection.ok() || !Trim(selection).empty()) return selection;
  if (FileHasLineNumber(file)) return Slice("1+(N_LINE{}>0)");
  if (definitions == 1 || definitions == 2) return Slice("1");
  return Slice();
}

// ---- Saving --------------------------------------------------------------------------------

namespace recops {

Status Save(int flags, int f, Slice selection, Slice emptiness) {
  Buffers b = BuffersOf(f);
  if (!b.ok()) return RecordError(1, ErrorArea::kDataFile, Status::kFileNotInit);
  AreaMark mark;
  int action = flags & kOpActionMask;
  Status s;
  if (flags & kOpCheck) {
    bool empty = false;
    s = RecordIsEmpty(f, emptiness, &empty);
    if (!s.ok()) return s;
    if (empty) return Status::kOk;
    // Only a plain apply (an insert) checks the key, and only while repeats are not allowed.
    if ((flags & (kOpApply | kOpRevert)) == kOpApply && !TestBits(kUpStat, kUpStatAllowRepeat)) {
      bool exists = false;
      s = KeyExists(f, &exists);
      if (!s.ok()) return s;
      if (exists) return Status(kResultKeyExists);
    }
  }

  // A rewrite of a record that was never loaded stores it as new: it has no
  // old contents to revert.
  bool had_record = DataFileLoadedRecord(f) >= 0;
  Status written = Status::kOk;
  bool wrote = false;
  if (action == kOpInsertRecord) {
    written = DataFileInsert(f);
    if (written.failed()) return written;
    wrote = true;
  } else if (action == kOpRewriteRecord) {
    // An unchanged rewrite writes nothing and runs no updates.
    if (!RecordChanged(f)) return Status::kOk;
    written = DataFileUpdate(f);
    // Refused because another process changed the record: nothing was
    // written, so its relational updates must not run either.
    if (written.failed() || written == kResultConcurrentChange) return written;
    wrote = true;
  }

  bool revert = (flags & kOpRevert) != 0;
  bool apply = (flags & kOpApply) != 0;
  // Updates need a source, the status bit and something to do: an apply, or a revert with old
  // contents, that is a delete or a record that was loaded.
  bool updates = !(flags & kOpNoRelUpdates) && g_source != nullptr &&
                 TestBits(kUpStat, kUpStatRelUpdates) &&
                 ((revert && (action == kOpDeleteRecord || had_record)) || apply);
  Slice statements;
  if (updates) {
    statements = g_source->Select(f, selection);
    if (!statements.ok()) {
      // After a write, buffer 2 is set to the record as written even when the statements cannot be
      // selected.
      if (wrote) PutBuffer(f, 2, CopyBuffer(f, 1));
      return statements.status();
    }
  }

  Status result = written;
  if (revert) {
    if (action == kOpDeleteRecord) {
      s = DataFileDelete(f, 0);
      // Nothing was loaded, or another process changed the record: nothing
      // was deleted.
      if (s.failed() || s == kResultEnd || s == kResultConcurrentChange) return s;
    }
    if (updates && (action == kOpDeleteRecord || had_record)) {
      s = RunUpdates(f, statements, -1);
      if (!s.ok()) result = s;
    }
  }
  // A failed revert stops the definitions of this save.
  if (apply && updates && !result.is_error()) {
    s = RunUpdates(f, statements, +1);
    if (!s.ok()) result = s;
  }
  // Buffer 2 now matches what was written, so RecordChanged is false until the record is edited
  // again.
  if (wrote) PutBuffer(f, 2, CopyBuffer(f, 1));
  return result;
}

}  // namespace recops

Status RecordSave(int flags, int file, Slice selection, Slice emptiness) {
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  return recops::Save(flags, f, selection, emptiness);
}

// ---- Open sets -----------------------------------------------------------------------------

namespace {

// Per file its open flags, or -1 when the set does not name it (closed).
using OpenFlagsList = std::vector<int>;
// A stack: each set given pushes one entry and RESTORE pops back to the one before.
std::vector<OpenFlagsList> g_open_sets;

Status ParseOpenSet(Slice text, OpenFlagsList* out) {
  int files = FileCount();
  out->assign(static_cast<size_t>(files) + 1, -1);
  AreaMark mark;
  std::vector<Slice> items = Split(text, ',');
  int last = -1;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    // Trailing blank items are ignored, so the last non-blank item is the one made current.
    if (!Trim(items[static_cast<size_t>(i)]).empty()) last = i;
  }
  for (int i = 0; i <= last; ++i) {
    Slice item = items[static_cast<size_t>(i)];
    Slice name = Trim(Item(item, ';', 1));
    if (name.empty()) continue;
    Slice mode = Trim(Item(item, ';', 2));
    // An all-digit name is a file number, any other name is looked up.
    int file = AllDigits(name.view()) ? Integer(name) : FileByName(name);
    if (file < 1 || file > files) return SetDetail(Status::kFileOpening, name);
    // Without a mode the last item opens with flags 0 and the others read-only; a given mode keeps
    // its low byte only. In "A,B;3", A is read-only and B opens with 3 plus kDataMakeCurrent.
    int flags = mode.empty() ? (i == last ? 0 : kDataReadOnly) : (Integer(mode) & 0xFF);
    if (i == last) flags |= kDataMakeCurrent;
    (*out)[static_cast<size_t>(file)] = flags;
  }
  return Status::kOk;
}

// Opens the named files with their flags and closes the others, from the
// last file down to the first.
Status ApplyOpenSet(const OpenFlagsList& set) {
  // Files are handled from the last down to the first; the first error stops, with the files
  // already handled left as they now are.
  for (int f = FileCount(); f >= 1; --f) {
    int flags = static_cast<size_t>(f) < set.size() ? set[static_cast<size_t>(f)] : -1;
    Status s = flags >= 0 ? DataFileOpen(f, flags) : DataFileClose(f);
    if (s.is_error()) return s;
  }
  return Status::kOk;
}

}  // namespace

Status OpenSet(Slice set) {
  if (!set.ok()) return set.status();
  {
    AreaMark mark;
    // The mark only covers the test for RESTORE, so its uppercased copy is released before
    // parsing.
    if (Upper(Trim(set)) == Slice("RESTORE")) {
      if (g_open_sets.empty()) {
        return FailWithDetail(ErrorArea::kDataFile, Status::kInternalError, Slice("RESTORE"));
      }
      g_open_sets.pop_back();
      if (!g_open_sets.empty()) return ApplyOpenSet(g_open_sets.back());
      // Restoring past the first set closes every file.
      return DataFileCloseAll();
    }
  }
  OpenFlagsList flags;
  Status s = ParseOpenSet(set, &flags);
  if (!s.ok()) return RecordError(1, ErrorArea::kDataFile, s);
  // The set is pushed before it is applied, so a later RESTORE pops it even when applying it
  // failed.
  g_open_sets.push_back(std::move(flags));
  return ApplyOpenSet(g_open_sets.back());
}

int OpenSetDepth() { return static_cast<int>(g_open_sets.size()); }

void ClearOpenSets() { g_open_sets.clear(); }

// ---- Installation -----------------------------------------------------------------------

void InstallRecordOperations() {
  // Record fields are installed as expression operands before the line table's evaluator is set.
  recops::InstallFieldOperands();
  (void)SetLineTableEvaluator(LineTableEvaluator{&Condition, &EvaluateForErrors});
}

}  // namespace tessaly
