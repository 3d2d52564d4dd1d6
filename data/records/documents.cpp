// Documents of header and lines in the data files (see data/records/documents.h).
#include "data/records/documents.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/record_ops.h"
#include "data/records/record_ops_internal.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"

namespace tessaly {
namespace {

// The field holding the line number inside key 1. Without it a file holds headers only, and its
// document key is the whole of key 1.
constexpr char kLineNumberField[] = "N_LINE";
// More header records than this for one document is a definition that never
// stops (WRITECABS$ item 2 always true).
constexpr int kMaxHeaders = 9999;

// True when the text is readable and not blank after trimming.
bool Given(Slice text) { return text.ok() && !Trim(text).empty(); }

// Where the document key ends within key 1 of `file`: the key text's length
// before the N_LINE field, or the whole key when the key does not hold it.
Status DocumentKeyLength(int file, uint16_t* length, FieldDesc* line_field) {
  KeyLayout key;
  Status s = KeySegments(file, 1, &key);
  if (!s.ok()) return s;
  *length = key.length;
  int nline = FieldByName(file, kLineNumberField);
  if (nline < 1) return Status::kOk;
  s = FieldInfo(file, nline, line_field);
  if (!s.ok()) return s;
  // `at` counts the key-text bytes before the current segment, because the key text is the
  // segments joined in order. With segments (offset 0, length 6) and (offset 20, length 4), and
  // N_LINE at offset 20, the length comes out as 6.
  uint16_t at = 0;
  for (int i = 0; i < key.count; ++i) {
    const KeySegment& seg = key.segments[i];
    if (line_field->offset >= seg.offset && line_field->offset < seg.offset + seg.length) {
      *length = static_cast<uint16_t>(at + (line_field->offset - seg.offset));
      break;
    }
    at = static_cast<uint16_t>(at + seg.length);
  }
  return Status::kOk;
}

// Copies the document key into buffer 1 of `file` along the segments of key
// 1, up to the key's length.
void PutDocumentKey(int file, std::string_view key) {
  KeyLayout layout;
  recops::Buffers b = recops::BuffersOf(file);
  if (!b.ok() || KeySegments(file, 1, &layout) != Status::kOk) return;
  // `at` moves by the whole segment length. Segments that would pass the buffer's end are skipped,
  // and a failure to get the buffers or the layout leaves the buffer untouched.
  size_t at = 0;
  for (int i = 0; i < layout.count && at < key.size(); ++i) {
    const KeySegment& seg = layout.segments[i];
    size_t n = std::min<size_t>(seg.length, key.size() - at);
    if (seg.offset + n <= b.length) std::memcpy(b.current + seg.offset, key.data() + at, n);
    at += seg.length;
  }
}

// The document key fitted to the width documents have in `line_file`:
// padded with blanks; 163 when it is empty, blank or too long (a shorter key
// would reach the lines of other documents).
Status FitDocumentKey(int line_file, Slice key, std::string* out) {
  if (!key.ok()) return key.status();
  if (recops::IsBlank(key.view())) return SetDetail(Status::kBadInputData, "document key");
  uint16_t length = 0;
  FieldDesc nline;
  Status s = DocumentKeyLength(line_file, &length, &nline);
  if (!s.ok()) return s;
  *out = key.str();
  // A longer key is accepted only when its extra bytes are blanks, which are then cut off. With a
  // length of 6, "A001" followed by blanks becomes "A001  ", while "A0012345" answers 163 with the
  // key as detail.
  if (out->size() > length) {
    if (!recops::IsBlank(std::string_view(*out).substr(length))) {
      return SetDetail(Status::kBadInputData, key);
    }
    out->resize(length);
  }
  out->resize(length, ' ');
  return Status::kOk;
}

// One all-or-nothing step of the data files around a change of a document
// (its records and the stock and totals their relational updates move):
// a kill or a failure half-way leaves every file as before it. Inside a
// step the caller opened, the caller's commit or abort decides.
class DocumentStep {
 public:
  DocumentStep() = default;
  // Any return taken while the step is still owned, before End, drops everything written since
  // Begin.
  ~DocumentStep() {
    if (own_) DataFileTransactionAbort();
  }
  DocumentStep(const DocumentStep&) = delete;
  DocumentStep& operator=(const DocumentStep&) = delete;

  Status Begin() {
    // Inside a transaction the caller opened, `own_` stays false. End then only passes the result
    // on, and the destructor does nothing.
    if (DataFileInTransaction()) return Status::kOk;
    Status s = DataFileTransactionBegin();
    own_ = s.ok();
    return s;
  }
  // Commits when `result` is a success, else drops what the step wrote
  // (records and buffers as before it). `result`, or the commit's failure.
  Status End(Status result, bool success) {
    if (!own_) return result;
    own_ = false;
    if (!success) {
      DataFileTransactionAbort();
      return result;
    }
    Status committed = DataFileTransactionCommit();
    // A commit that fails replaces the result.
    return committed.ok() ? result : committed;
  }

 private:
  bool own_ = false;
};

// The record numbers of `file` whose key 1 begins with `key`.
Status MatchingRecords(int f, std::string_view key, std::vector<int64_t>* records) {
  records->clear();
  Slice prefix = Slice::Of(key);
  // Matches are collected as record numbers first. Callers then read each record by its number, so
  // deleting records does not disturb the walk along the key.
  Status s = DataFileFind(f, 1, prefix, 0);
  while (s == kResultFound) {
    s = DataFileRangeEnd(f, prefix, false);
    if (s != Status::kOk) break;
    records->push_back(DataFileLoadedRecord(f));
    s = DataFileMove(f, kMoveNext);
  }
  // Only a failure is passed on. Ending the range, or finding nothing, answers kOk.
  return s.failed() ? s : Status(Status::kOk);
}

bool RecordExists(int f, std::string_view key) {
  std::vector<int64_t> records;
  // The position is saved and restored so the search leaves the file's loaded record as it was. A
  // failure to save counts as no record found.
  if (!DataFileSaveState(f).ok()) return false;
  Status s = MatchingRecords(f, key, &records);
  (void)DataFileRestoreState(f);
  return s.ok() && !records.empty();
}

}  // namespace

// File 0 is resolved by ResolveFile, which is how DocumentLineKey calls it. The prefix comes from
// key 1 of the loaded record. Line -1 gives the prefix alone, 0 a blank line number, and any other
// line its number stored as 'N' in the field's width.
Slice DocumentLineKeyOf(int file, int line) {
  int f = 0;
  Status s = ResolveFile(file, &f);
  if (!s.ok()) return Slice::Error(s);
  AreaMark mark;
  uint16_t length = 0;
  FieldDesc nline;
  s = DocumentKeyLength(f, &length, &nline);
  if (!s.ok()) return mark.Keep(Slice::Error(s));
  if (FieldByName(f, kLineNumberField) < 1) {
    return mark.Keep(Slice::Error(SetDetail(Status::kBadInputData, FileName(f))));
  }
  Slice key = DataFileKeyText(f, 1, 1);
  if (!key.ok()) return mark.Keep(key);
  Slice prefix(key.data(), std::min(length, key.size()));
  if (line == -1) return mark.Keep(prefix);
  Slice number = line == 0 ? Repeat(" ", nline.width)
                           : StoreValue('N', Slice::Of(std::to_string(line)), nline.width);
  return mark.Keep(Concat(prefix, number));
}

Slice DocumentLineKey(int line) { return DocumentLineKeyOf(0, line); }

Slice DocumentKey(int file) {
  int f = 0;
  Status s = ResolveFile(file, &f);
  if (!s.ok()) return Slice::Error(s);
  // With N_LINE the document key is the prefix of key 1 before it; without N_LINE it is the whole
  // of key 1.
  if (FieldByName(f, kLineNumberField) > 0) return DocumentLineKeyOf(f, -1);
  return DataFileKeyText(f, 1, 1);
}

// ---- Deleting ----------------------------------------------------------------------------

Status DocumentLinesDelete(int file, Slice key, Slice selection) {
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  if (!key.ok()) return key.status();
  if (key.empty()) return SetDetail(Status::kBadInputData, "document key");
  std::string prefix = key.str();
  std::vector<int64_t> records;
  Status result = Status::kOk;
  // A second search finds what the relational updates of the first pass
  // may have written under the same key.
  for (int pass = 0; pass < 2 && result.ok(); ++pass) {
    result = MatchingRecords(f, prefix, &records);
    if (!result.ok() || records.empty()) break;
    for (int64_t record : records) {
      result = DataFileReadRecord(f, record);
      if (result.failed()) break;
      // Marking the read as found lets Save's delete act on the record just loaded.
      recops::SetLastResult(f, kResultFound);
      result = recops::Save(kOpDeleteRecord, f, selection, Slice());
      if (result.failed()) break;
      // Answers that are not failures are reset to kOk, so the loop and the second pass go on.
      result = Status::kOk;
    }
  }
  return RecordCommit(f, result);
}

Status DocumentDelete(const DocumentSpec& doc, Slice key) {
  int header = 0, lines = 0;
  Status s = DataFileResolve(doc.header_file, &header);
  if (s.ok()) s = DataFileResolve(doc.line_file, &lines);
  if (!s.ok()) return s;
  std::string fitted;
  s = FitDocumentKey(lines, key, &fitted);
  if (!s.ok()) return s;
  DocumentStep step;
  s = step.Begin();
  if (!s.ok()) return s;
  // When headers and lines share one file, the single delete below removes both, since they share
  // the prefix.
  if (lines != header) {
    // The lines go first, and a failure there drops the step before the header is touched.
    s = DocumentLinesDelete(lines, Slice::Of(fitted), doc.selection);
    if (s.failed()) return step.End(s, false);
  }
  s = DocumentLinesDelete(header, Slice::Of(fitted), doc.selection);
  return step.End(s, !s.failed());
}

// ---- Writing -----------------------------------------------------------------------------

Status DocumentHeadersWrite(const DocumentSpec& doc) {
  int f = 0;
  Status s = DataFileResolve(doc.header_file, &f);
  if (!s.ok()) return s;
  AreaMark mark;
  Slice cab0 = ParameterValue(kKwWriteCab0);
  Slice cabs = ParameterValue(kKwWriteCabs);
  Slice numcab = ParameterValue(kKwNumCab);
  for (Slice p : {cab0, cabs, numcab}) {
    if (!p.ok()) return p.status();
  }
  // WRITECAB0 gives the header condition when it is set, else item 1 of WRITECABS. Item 2 decides
  // whether to go on past the count, item 3 is evaluated after each write, and item 4 overrides
  // the condition for every header.
  Slice first = Given(cab0) ? cab0 : Item(cabs, ',', 1);
  Slice more = Item(cabs, ',', 2);
  Slice after = Item(cabs, ',', 3);
  Slice condition = Item(cabs, ',', 4);
  // An error in the first condition returns before any record is written.
  s = EvaluateForErrors(first);
  if (!s.ok()) return s;
  int nline = FieldByName(f, kLineNumberField);
  if (nline > 0) {
    FieldDesc field;
    recops::Buffers b = recops::BuffersOf(f);
    if (FieldInfo(f, nline, &field) == Status::kOk && b.ok()) {
      std::memset(b.current + field.offset, ' ', field.width);
    }
  }
  int count = Integer(Trim(numcab));
  // NUMCAB below 1, or blank, counts as 1.
  if (count <= 0) count = 1;
  bool written = false;
  Status result = Status::kOk;
  for (int k = 1;; ++k) {
    AreaMark step;
    // Headers up to the count are always tried. Beyond it the loop goes on only while `more`
    // evaluates to 1.
    if (k > count) {
      if (!Given(more)) break;
      s = Condition(more);
      if (s.failed()) return s;
      if (s != 1) break;
    }
    if (k > kMaxHeaders) return SetDetail(Status::kLoopFailure, "WRITECABS$");
    // kHNum holds the header number so the conditions can read it.
    SetWord(kHNum, static_cast<uint16_t>(k));
    Slice write = condition;
    if (!Given(write)) {
      // The per-header parameter is named from k, so header 2 uses WRITECAB2$. When it is blank,
      // the first condition applies.
      write = ParameterValueByName(Slice::Of("WRITECAB" + std::to_string(k) + "$"));
      if (!write.ok()) return write.status();
    }
    if (!Given(write)) write = first;
    s = Condition(write);
    if (s.failed()) return s;
    // The last counted header is written even when its condition fails and nothing was written
    // yet. With a count of 3 and every condition false, header 3 is written.
    if (s == 1 || (k == count && !written)) {
      s = recops::Save(kOpInsertRecord, f, doc.selection, doc.emptiness);
      if (s.failed()) return s;
      // The first answer from Save other than kOk is kept as the result.
      if (result == Status::kOk) result = s;
      written = true;
      if (Given(after)) {
        s = EvaluateForErrors(after);
        if (!s.ok()) return s;
      }
    }
  }
  return result;
}

Status DocumentLinesWrite(const DocumentSpec& doc, Slice key, int first, int last) {
  int f = 0;
  Status s = DataFileResolve(doc.line_file, &f);
  if (!s.ok()) return s;
  if (doc.lines == nullptr) return SetDetail(Status::kBadInputData, "document lines");
  int nline = FieldByName(f, kLineNumberField);
  if (nline < 1) return SetDetail(Status::kBadInputData, FileName(f));
  if (!key.ok()) return key.status();
  // The key is put once; each insert below keeps it and changes only the line fields. An empty key
  // leaves the key already in the buffer.
  if (!key.empty()) PutDocumentKey(f, key.view());
  AreaMark mark;
  Slice writelins = ParameterValue(kKwWriteLins);
  if (!writelins.ok()) return writelins.status();
  const LineTable& table = *doc.lines;
  first = std::max(first, 1);
  // Rows are clamped to the range 1 to row_capacity.
  last = std::min(last, table.row_capacity());
  Status result = Status::kOk;
  for (int n = first; n <= last; ++n) {
    AreaMark step;
    SetWord(kLNum, static_cast<uint16_t>(n));
    s = FieldStore(f, nline, Slice::Of(std::to_string(n)));
    if (s.is_error()) return s;
    for (int c = 1; c <= table.columns(); ++c) {
      // `column_fields` is indexed by column number, so entry 0 is unused. Columns past its end,
      // or mapped to 0, are not stored.
      int field = static_cast<size_t>(c) < doc.column_fields.size() ? doc.column_fields[c] : 0;
      if (field <= 0) continue;
      Slice cell = table.Cell(n, c);
      // The `store_cell` hook, when set, replaces the plain field store for every column.
      s = doc.store_cell ? doc.store_cell(c, cell) : FieldStore(f, field, cell);
      if (s.is_error()) return s;
    }
    s = EvaluateForErrors(writelins);
    if (s.is_error()) return s;
    s = recops::Save(kOpInsertRecord, f, doc.selection, Slice());
    if (s.failed()) return s;
    if (result == Status::kOk) result = s;
  }
  return result;
}

namespace {

// Keeps the buffers of the header and line files across a write of single
// lines, which loads stored records into them.
class KeptBuffers {
 public:
  // Buffers 1 and 2 of both files are copied. The destructor puts them back, the line file first
  // and the header file last; when both are the same file, the copies are equal.
  KeptBuffers(int header, int lines) : files_{header, lines} {
    for (int i = 0; i < 2; ++i) {
      for (int which = 1; which <= 2; ++which) bytes_[i][which - 1] = recops::CopyBuffer(files_[i], which);
    }
  }
  ~KeptBuffers() {
    for (int i = 1; i >= 0; --i) {
      for (int which = 1; which <= 2; ++which) recops::PutBuffer(files_[i], which, bytes_[i][which - 1]);
    }
  }
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

 private:
  int files_[2];
  std::string bytes_[2][2];
};

// The number stored in the N_LINE field of the record in buffer 1 (0 for
// a header's blank number).
int StoredLineNumber(int f, int nline) {
  AreaMark mark;
  return Integer(Trim(FieldFetch(f, nline)));
}

}  // namespace

Status DocumentLineStore(const DocumentSpec& doc, Slice key, int line, Slice expression,
                         Slice keep) {
  int header = 0, f = 0;
  Status s = DataFileResolve(doc.header_file, &header);
  if (s.ok()) s = DataFileResolve(doc.line_file, &f);
  if (!s.ok()) return s;
  // The line must be a used row of the table, from 1 to used_rows().
  if (doc.lines == nullptr || line < 1 || line > doc.lines->used_rows()) {
    return SetDetail(Status::kBadInputData, "document lines");
  }
  const int nline = FieldByName(f, kLineNumberField);
  if (nline < 1) return SetDetail(Status::kBadInputData, FileName(f));
  std::string fitted;
  s = FitDocumentKey(f, key, &fitted);
  if (!s.ok()) return s;
  FieldDesc number_field;
  s = FieldInfo(f, nline, &number_field);
  if (!s.ok()) return s;
  KeptBuffers kept(header, f);
  DocumentStep step;
  s = step.Begin();
  if (!s.ok()) return s;
  AreaMark mark;
  Slice line_key = Concat(Slice::Of(fitted), StoreValue('N', Slice::Of(std::to_string(line)), number_field.width));
  if (!line_key.ok()) return line_key.status();
  s = DataFileFind(f, 1, line_key, 0);
  if (s.failed()) return step.End(s, false);
  // The find may land on a later key. The line counts as stored only when the loaded key begins
  // with the whole line key.
  const bool stored = s == kResultFound && DataFileKeyText(f, 1, 1).view().substr(0, line_key.size()) == line_key.view();
  if (!stored) {
    // A new line starts from cleared buffers that hold only the document key.
    ClearRecordBuffers(f);
    PutDocumentKey(f, fitted);
  }
  SetWord(kLNum, static_cast<uint16_t>(line));
  s = FieldStore(f, nline, Slice::Of(std::to_string(line)));
  // Returning here, before End, drops the step through the destructor. KeptBuffers restores both
  // files' buffers on every return.
  if (s.is_error()) return s;
  const LineTable& table = *doc.lines;
  for (int c = 1; c <= table.columns(); ++c) {
    int field = static_cast<size_t>(c) < doc.column_fields.size() ? doc.column_fields[c] : 0;
    if (field <= 0) continue;
    Slice cell = table.Cell(line, c);
    s = doc.store_cell ? doc.store_cell(c, cell) : FieldStore(f, field, cell);
    if (s.is_error()) return s;
  }
  if (Given(expression)) {
    s = EvaluateForErrors(expression);
    if (s.is_error()) return s;
  }
  // A stored line is rewritten in place; a new one is inserted.
  s = recops::Save(stored ? kOpRewriteRecord : kOpInsertRecord, f, doc.selection, Slice());
  // `keep` is tested after the save, so it sees the record as written. Any answer but 1 deletes
  // the record again and answers kBadUserData.
  if (!s.failed() && Given(keep)) {
    Status holds = Condition(keep);
    if (holds.failed()) {
      s = holds;
    } else if (holds != 1) {
      // Not kept: the line goes again, and what it moved goes back.
      recops::SetLastResult(f, kResultFound);
      s = recops::Save(kOpDeleteRecord, f, doc.selection, Slice());
      if (!s.failed()) s = Status::kBadUserData;
    }
  }
  // Answers other than failures and kBadUserData become kOk.
  if (!s.failed() && s != Status::kBadUserData) s = Status::kOk;
  // RecordCommit runs before the step ends, and the step commits unless that answer is a failure.
  return step.End(RecordCommit(f, s), !s.failed());
}

Status DocumentLinesDeleteFrom(const DocumentSpec& doc, Slice key, int first) {
  int header = 0, f = 0;
  Status s = DataFileResolve(doc.header_file, &header);
  if (s.ok()) s = DataFileResolve(doc.line_file, &f);
  if (!s.ok()) return s;
  const int nline = FieldByName(f, kLineNumberField);
  if (nline < 1) return SetDetail(Status::kBadInputData, FileName(f));
  std::string fitted;
  s = FitDocumentKey(f, key, &fitted);
  if (!s.ok()) return s;
  KeptBuffers kept(header, f);
  DocumentStep step;
  s = step.Begin();
  if (!s.ok()) return s;
  std::vector<int64_t> records;
  s = MatchingRecords(f, fitted, &records);
  for (size_t i = 0; s.ok() && i < records.size(); ++i) {
    s = DataFileReadRecord(f, records[i]);
    if (s.failed()) break;
    s = Status::kOk;
    // The header of a file that holds its lines too has no number.
    if (StoredLineNumber(f, nline) < std::max(first, 1)) continue;
    recops::SetLastResult(f, kResultFound);
    s = recops::Save(kOpDeleteRecord, f, doc.selection, Slice());
    // Answers from the delete that are not failures are reset to kOk so the loop goes on.
    if (!s.failed()) s = Status::kOk;
  }
  s = RecordCommit(f, s);
  return step.End(s, !s.failed());
}

// ---- Reading -----------------------------------------------------------------------------

Status DocumentLineFromRecord(const DocumentSpec& doc, int row) {
  int f = 0;
  Status s = DataFileResolve(doc.line_file, &f);
  if (!s.ok()) return s;
  if (doc.lines == nullptr) return SetDetail(Status::kBadInputData, "document lines");
  LineTable& table = *doc.lines;
  AreaMark mark;
  Slice assign = ParameterValue(kKwLnAssign);
  if (!assign.ok()) return assign.status();
  for (int c = 1; c <= table.columns(); ++c) {
    AreaMark cell;
    int field = static_cast<size_t>(c) < doc.column_fields.size() ? doc.column_fields[c] : 0;
    Slice value;
    if (field > 0) {
      // A column mapped to a field takes the `fetch_cell` hook's value when the hook is set, else
      // the field from buffer 1. An unmapped column evaluates item c of LNASSIGN, or is left empty
      // when that item is blank.
      value = doc.fetch_cell ? doc.fetch_cell(c) : FieldFetch(f, field);
    } else {
      Slice expression = Item(assign, ',', c);
      value = Given(expression) ? EvaluateToText(expression) : Slice();
    }
    if (!value.ok()) return value.status();
    // A number is right-aligned in its field: its blanks would push the
    // digits out of a narrower cell.
    if (IsNumberText(Trim(value))) value = Trim(value);
    s = table.SetCell(row, c, value);
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

Status DocumentLinesRead(const DocumentSpec& doc, Slice key, Slice start, Slice end) {
  int f = 0;
  Status s = DataFileResolve(doc.line_file, &f);
  if (!s.ok()) return s;
  if (doc.lines == nullptr) return SetDetail(Status::kBadInputData, "document lines");
  for (Slice p : {key, start, end}) {
    if (!p.ok()) return p.status();
  }
  LineTable& table = *doc.lines;
  // Lines are appended only into free rows. A full table, or a table without data, reads nothing
  // and answers kOk.
  int room = table.row_capacity() - table.used_rows();
  if (room <= 0 || !table.has_data()) return Status::kOk;
  AreaMark mark;
  uint16_t length = 0;
  FieldDesc nline;
  s = DocumentKeyLength(f, &length, &nline);
  if (!s.ok()) return s;
  if (FieldByName(f, kLineNumberField) < 1) return SetDetail(Status::kBadInputData, FileName(f));
  std::string fitted;
  if (!key.empty()) {
    s = FitDocumentKey(f, key, &fitted);
    if (!s.ok()) return s;
  }
  // An empty key takes the document from key 1 of the loaded record.
  Slice document = key.empty() ? DocumentLineKeyOf(f, -1) : Slice::Of(fitted);
  if (!document.ok()) return document.status();
  if (start.empty()) {
    start = Concat(document, StoreValue('N', "1", nline.width));
    if (!start.ok()) return start.status();
  }
  if (end.empty()) end = document;
  s = RecordListBuildRange(f, 1, start, end, room, Slice());
  // A document with no lines answers kOk.
  if (s == kResultEnd) return Status::kOk;
  if (s.failed()) return s;
  Slice before = ParameterValue(kKwReadLins, 1);
  Slice after = ParameterValue(kKwReadLins, 2);
  Status result = Status::kOk;
  for (Slice p : {before, after}) {
    // An unreadable READLINS item skips the loop, and the list is still freed below.
    if (!p.ok()) result = p.status();
  }
  int n = RecordListCount(f);
  for (int i = 0; i < n && result.ok(); ++i) {
    AreaMark step;
    result = RecordListGet(f, kListLoadBuffers, i);
    if (result.failed()) break;
    int row = table.AppendRow();
    // A row of 0 from AppendRow means the table is full.
    if (row == 0) break;
    result = EvaluateForErrors(before);
    if (result.is_error()) break;
    result = DocumentLineFromRecord(doc, row);
    if (!result.ok()) break;
    result = EvaluateForErrors(after);
  }
  (void)RecordListFree(f);
  // The current row becomes the first empty row, capped at the capacity.
  table.SetCurrentRow(std::min(table.used_rows() + 1, table.row_capacity()));
  // Answers that are not errors become kOk.
  return result.is_error() ? result : Status(Status::kOk);
}

Status DocumentHeadersRead(int file, int key_number, Slice key) {
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  if (!key.ok()) return key.status();
  AreaMark mark;
  Slice each = ParameterValue(kKwReadCabs, 1);
  Slice after = ParameterValue(kKwReadCabs, 2);
  if (!each.ok()) return each.status();
  if (!after.ok()) return after.status();
  Slice end = key;
  int nline = FieldByName(f, kLineNumberField);
  if (nline > 0) {
    FieldDesc field;
    s = FieldInfo(f, nline, &field);
    if (!s.ok()) return s;
    // In a file that holds its lines too, the range ends at the key followed by a blank line
    // number, so it covers headers only.
    end = Concat(key, Repeat(" ", field.width));
    if (!end.ok()) return end.status();
  }
  Status result;
  // Without the `each` expression, a single find on `key_number` answers found or end.
  if (!Given(each)) {
    s = DataFileFind(f, key_number, key, 0);
    if (s.failed()) return s;
    result = s == kResultFound ? Status(kResultFound) : Status(kResultEnd);
  } else {
    s = RecordListBuildRange(f, key_number, key, end, -1, Slice());
    if (s.failed()) return s;
    result = s;
    if (s == kResultFound) {
      int n = RecordListCount(f);
      for (int i = 0; i < n; ++i) {
        s = RecordListGet(f, kListLoadBuffers, i);
        if (s.failed()) {
          result = s;
          break;
        }
        // `each` is not evaluated for the first header, only for the second and later ones.
        if (i == 0) continue;
        s = EvaluateForErrors(each);
        if (s.failed()) {
          result = s;
          break;
        }
      }
      (void)RecordListFree(f);
      // Buffer 1 ends on the last header in the list, and that header is copied into buffer 2.
      recops::PutBuffer(f, 2, recops::CopyBuffer(f, 1));
    }
  }
  // The `after` expression is evaluated only when the answer is at most kResultEnd.
  if (result <= kResultEnd) {
    s = EvaluateForErrors(after);
    if (s.is_error()) result = s;
  }
  return result;
}

// ---- Saving a document --------------------------------------------------------------------

Status DocumentSave(const DocumentSpec& doc, Slice key, bool replace) {
  int header = 0, lines = 0;
  Status s = DataFileResolve(doc.header_file, &header);
  if (s.ok()) s = DataFileResolve(doc.line_file, &lines);
  if (!s.ok()) return s;
  if (doc.lines == nullptr) return SetDetail(Status::kBadInputData, "document lines");
  std::string fitted;
  s = FitDocumentKey(lines, key, &fitted);
  if (!s.ok()) return s;
  Slice document = Slice::Of(fitted);

  // The old document goes and the new one is written in one step: a save
  // that fails or is killed half-way leaves the stored document, and the
  // stock and totals its lines moved, as they were.
  DocumentStep step;
  s = step.Begin();
  if (!s.ok()) return s;
  // With `replace`, the stored document is deleted inside the step. Buffers are copied and put
  // back around the delete so the new document stays in them.
  if (replace) {
    // Deleting loads the stored records into the buffers that hold the
    // document being saved.
    std::string header_buffers[2] = {recops::CopyBuffer(header, 1), recops::CopyBuffer(header, 2)};
    std::string line_buffers[2] = {recops::CopyBuffer(lines, 1), recops::CopyBuffer(lines, 2)};
    s = DocumentDelete(doc, document);
    recops::PutBuffer(header, 1, header_buffers[0]);
    recops::PutBuffer(header, 2, header_buffers[1]);
    recops::PutBuffer(lines, 1, line_buffers[0]);
    recops::PutBuffer(lines, 2, line_buffers[1]);
    if (s.failed()) return step.End(s, false);
  } else if (RecordExists(lines, fitted) || (header != lines && RecordExists(header, fitted))) {
    // A new document under the key of a stored one would mix their lines.
    return step.End(SetDetail(Status(kResultKeyExists), document), false);
  }

  PutDocumentKey(header, fitted);
  s = DocumentHeadersWrite(doc);
  Status result = s;
  if (!s.failed() && doc.lines->used_rows() > 0) {
    s = DocumentLinesWrite(doc, document, 1, doc.lines->used_rows());
    // The lines' answer replaces the result when it failed, or when the headers answered plain
    // kOk.
    if (s.failed() || result == Status::kOk) result = s;
  }
  result = RecordCommit(header, result);
  if (lines != header) result = RecordCommit(lines, result);
  // A failure, a duplicate key or a repeated record drops the whole step. The detail is copied
  // before the abort and set again on the answer.
  const bool whole = !result.failed() && result != Status(kResultKeyExists) &&
                     result != Status(kResultRepeated);
  if (!whole) {
    AreaMark mark;
    const std::string detail = GetDetail().str();
    (void)step.End(result, false);
    return SetDetail(result, Slice::Of(detail));
  }
  s = step.End(result, true);
  if (s != result) return s;  // the commit failed: nothing of the save is stored
  // Only after the commit is the table marked unchanged and SAVED evaluated. An error from SAVED
  // is answered but cannot undo the stored save.
  doc.lines->ClearChanged();
  AreaMark mark;
  Slice saved = ParameterValue(kKwSaved);
  s = saved.ok() ? EvaluateForErrors(saved) : saved.status();
  return s.is_error() ? s : result;
}

}  // namespace tessaly
