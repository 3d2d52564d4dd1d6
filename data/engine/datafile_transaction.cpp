// All-or-nothing steps over several files: a document with its lines and the
// stock they move, an invoice with everything the invoicing batch writes.
//
// While a step is open every file this process has open for update holds
// its record writes in memory (as bulk files do) and keeps its index
// changes there too; searches, moves and reads see them. Nothing reaches
// the disk until the step commits, so dropping the step is forgetting what
// memory holds and putting the buffers back as they were at its beginning.
//
// The commit writes every changed file through one multi-file checkpoint
// (data/engine/datafile_checkpoint.cpp): a process killed at any moment
// leaves every file as before the step or every file as after it, mended at
// the next open or write hold.
//
// Files shared with other processes. The commit takes the write hold of
// each changed shared file in file order (two committing processes cannot
// wait on each other), and under the holds:
//  1. every record the step rewrote or deleted must still be on the disk as
//     the step first found it: another process's change since then makes
//     the whole commit fail with 7, nothing written;
//  2. every slot the step's new records took must still be free: another
//     process may have taken it meanwhile, and the record moves to a slot
//     at the end of the file;
//  3. the index is merged with what the other processes committed, by the
//     same journal the shared writers replay at their commits.
// The holds are let go once the checkpoint is applied, so the others never
// write over half a step, and a process that dies committing leaves a
// checkpoint file that the next process to hold the file completes or
// discards before writing.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/engine/datafile.h"
#include "data/engine/datafile_internal.h"

namespace tessaly {

namespace datafile {

namespace {

// What a file looked like to this process when the step began, so that
// dropping the step puts it back.
struct FileSnapshot {
  bool made = false;
  bool open = false;
  DataFileCtrl ctrl;
  std::string buffers;  // buffer 1 then buffer 2
  int64_t position = 0;
  int64_t loaded = -1;
  std::string as_read;
};

struct Step {
  bool on = false;
  std::vector<FileSnapshot> files;  // by file number; 0 unused
};

Step& TheStep() {
  static Step step;
  return step;
}

void LeaveStep(FileState* st) {
  st->in_step = false;
  if (!st->bulk) st->records.Hold(false);
  st->step_new.clear();
  st->step_base.clear();
}

int FileLimit() { return std::min(CurrentDataFileCatalog().FileCount(), kDataFileLimit); }

// The loaded record's place in the current key order, found again after
// the order changed under it.
void FindLoadedAgain(FileState* st, const char* saved_buffer) {
  if (st->loaded < 0 || st->no_index || st->index.orders.empty()) return;
  int k = st->ctrl.current_key - 1;
  if (k < 0 || k >= static_cast<int>(st->keys.size())) return;
  const KeyOrder& order = st->index.orders[static_cast<size_t>(k)];
  if (st->position >= 0 && st->position < order.size() &&
      order.At(static_cast<uint32_t>(st->position)) == st->loaded) {
    return;
  }
  std::string text = KeyText(st->keys[static_cast<size_t>(k)], saved_buffer);
  uint32_t at = FindEntry(st, st->index, k, static_cast<int32_t>(st->loaded), text.data());
  if (at != KeyOrder::kAbsent) {
    st->position = at;
  } else {
    st->loaded = -1;
  }
}

// Drops what the step holds for one file: held records, index changes.
void DropFile(FileState* st) {
  bool reload = st->changed;
  st->records.DropHeld();
  st->journal.clear();
  LeaveStep(st);
  if (reload) (void)ReloadIndex(st);
  (void)st->records.Refresh();
}

void PutBuffersBack() {
  Step& step = TheStep();
  DataFileCatalog& catalog = CurrentDataFileCatalog();
  for (int f = 1; f < static_cast<int>(step.files.size()); ++f) {
    const FileSnapshot& snap = step.files[static_cast<size_t>(f)];
    if (!snap.made) continue;
    DataRecordBuffers b = catalog.Buffers(f);
    bool buffers = b.current != nullptr && b.saved != nullptr &&
                   snap.buffers.size() == 2u * b.length;
    if (buffers) {
      std::memcpy(b.current, snap.buffers.data(), b.length);
      std::memcpy(b.saved, snap.buffers.data() + b.length, b.length);
    }
    FileState* st = StateIfMade(f);
    if (st == nullptr || !st->is_open()) continue;
    if (!snap.open) {
      // Opened during the step: it stays open, on no record.
      st->loaded = -1;
      st->position = 0;
      continue;
    }
    int16_t stream = st->ctrl.record_stream;
    uint8_t flags = st->ctrl.open_flags;
    st->ctrl = snap.ctrl;
    st->ctrl.record_stream = stream;
    st->ctrl.open_flags = flags;
    st->position = snap.position;
    st->loaded = snap.loaded;
    st->as_read = snap.as_read;
    if (buffers) FindLoadedAgain(st, b.saved);
  }
}

// Applies slot moves to everything of the file that names record numbers.
void Renumber(FileState* st, const std::map<int64_t, int64_t>& moves) {
  st->records.RenumberHeld(moves);
  auto moved = [&](int64_t r) {
    auto it = moves.find(r);
    return it == moves.end() ? r : it->second;
  };
  for (JournalEntry& e : st->journal) e.record = static_cast<int32_t>(moved(e.record));
  for (int64_t& r : st->step_new) r = moved(r);
  st->loaded = moved(st->loaded);
  for (SavedState& s : st->saved) s.loaded = moved(s.loaded);
}

// Steps 1-3 of the header comment for one shared file, under its hold.
// 0, 7 (another process changed a record the step changed), or a status.
Status PrepareShared(FileState* st) {
  const uint16_t length = st->record_length;
  if (st->records.Refresh() != 0) return Fail(Status::kDiskIo, st->paths[0]);
  const std::set<int64_t> fresh(st->step_new.begin(), st->step_new.end());
  for (const auto& [r, base] : st->step_base) {
    if (fresh.count(r) != 0) continue;
    const char* now = st->records.GetStored(r);
    bool same = base.empty() ? now == nullptr
                             : now != nullptr && std::memcmp(now, base.data(), length) == 0;
    if (!same) return Status(kResultConcurrentChange);
  }
  // New records whose slot another process took, and new records past the
  // end, get slots from the end of the file as it is now, in order.
  const int64_t stored = st->records.stored_records();
  std::vector<int64_t> to_end;
  for (int64_t r : st->step_new) {
    if (r < stored) {
      const char* now = st->records.GetStored(r);
      if (now != nullptr && now[0] == kDeletedMark) continue;
    }
    to_end.push_back(r);
  }
  std::sort(to_end.begin(), to_end.end());
  const std::set<int64_t> moving(to_end.begin(), to_end.end());
  std::map<int64_t, int64_t> moves;
  int64_t next = stored;
  for (int64_t r : to_end) {
    while (st->records.IsHeld(next) && moving.count(next) == 0) ++next;
    if (next > INT32_MAX) return Fail(Status::kDiskWriteError, st->paths[0]);
    if (r != next) moves[r] = next;
    ++next;
  }
  if (!moves.empty()) Renumber(st, moves);
  if (st->no_index || (!st->changed && st->journal.empty())) return Status::kOk;
  const std::string& index_path = st->paths[static_cast<int>(DataFilePart::kIndex)];
  std::string image;
  bool exists = false;
  if (ReadIndexFile(st->natives[static_cast<int>(DataFilePart::kIndex)], &image, &exists) != 0) {
    return Fail(Status::kDiskIo, index_path);
  }
  uint64_t digest = ImageDigest(image);
  if (digest == st->disk_digest && moves.empty()) return Status::kOk;
  Index disk;
  if (!ParseIndex(image, static_cast<int>(st->keys.size()), st->records.records(), &disk, nullptr,
                  false)) {
    return Fail(Status::kDiskIo, index_path);
  }
  ReplayJournal(st, disk);
  st->index = std::move(disk);
  st->changed = !st->journal.empty();
  st->disk_digest = digest;
  return Status::kOk;
}

}  // namespace

bool TakesStep(const FileState* st) { return TheStep().on && !st->scratch && !st->read_only; }

void EnterStep(FileState* st) {
  st->in_step = true;
  st->records.Hold(true);
  st->step_new.clear();
  st->step_base.clear();
}

}  // namespace datafile

using datafile::FileState;
using datafile::StateIfMade;

Status DataFileTransactionBegin() {
  datafile::Step& step = datafile::TheStep();
  if (step.on) return RecordError(1, ErrorArea::kDataFile, Status::kInternalError);
  // In bulk writing the step starts from a checkpoint, so that dropping it
  // drops exactly the step; its commit is the next checkpoint.
  if (DataFileInBulk()) RETURN_IF_NOT_OK(DataFileBulkCheckpoint());
  const int limit = datafile::FileLimit();
  for (int f = 1; f <= limit; ++f) {
    FileState* st = StateIfMade(f);
    if (st == nullptr || !st->is_open() || st->bulk || st->scratch || st->read_only) continue;
    // What the normal path left uncommitted is not part of the step.
    if (st->changed || !st->undo.empty()) {
      Status s = datafile::FlushIndex(st);
      if (s != Status::kOk) {
        datafile::Rollback(st);
        return s;
      }
    }
  }
  step.files.assign(static_cast<size_t>(limit) + 1, {});
  DataFileCatalog& catalog = CurrentDataFileCatalog();
  for (int f = 1; f <= limit; ++f) {
    datafile::FileSnapshot& snap = step.files[static_cast<size_t>(f)];
    snap.made = true;
    DataRecordBuffers b = catalog.Buffers(f);
    if (b.current != nullptr && b.saved != nullptr) {
      snap.buffers.assign(b.current, b.length);
      snap.buffers.append(b.saved, b.length);
    }
    FileState* st = StateIfMade(f);
    if (st == nullptr || !st->is_open()) continue;
    snap.open = true;
    snap.ctrl = st->ctrl;
    snap.position = st->position;
    snap.loaded = st->loaded;
    snap.as_read = st->as_read;
  }
  step.on = true;
  for (int f = 1; f <= limit; ++f) {
    FileState* st = StateIfMade(f);
    if (st != nullptr && st->is_open() && datafile::TakesStep(st)) datafile::EnterStep(st);
  }
  return Status::kOk;
}

Status DataFileTransactionCommit() {
  datafile::Step& step = datafile::TheStep();
  if (!step.on) return RecordError(1, ErrorArea::kDataFile, Status::kInternalError);
  std::vector<FileState*> changed;  // in file order
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* st = StateIfMade(f);
    if (st != nullptr && st->is_open() && st->step_changed()) changed.push_back(st);
  }
  std::vector<FileState*> held;
  auto let_go = [&]() {
    for (auto it = held.rbegin(); it != held.rend(); ++it) datafile::ReleaseWriteRange(*it);
    held.clear();
  };
  Status result = Status::kOk;
  for (FileState* st : changed) {
    if (!st->shared_writer()) continue;
    result = datafile::HoldWriteRange(st);
    if (result != Status::kOk) break;
    held.push_back(st);
    result = datafile::PrepareShared(st);
    if (result != Status::kOk) break;
  }
  bool committed = false;
  if (result == Status::kOk) result = datafile::CheckpointFiles(changed, &committed);
  if (result != Status::kOk && !committed) {
    let_go();
    DataFileTransactionAbort();
    return result;
  }
  DataFileCatalog& catalog = CurrentDataFileCatalog();
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* st = StateIfMade(f);
    if (st == nullptr || !st->in_step) continue;
    if (std::find(changed.begin(), changed.end(), st) != changed.end()) {
      st->journal.clear();
      datafile::MarkCommitted(st);
      DataRecordBuffers b = catalog.Buffers(f);
      if (b.saved != nullptr && b.length == st->record_length) datafile::FindLoadedAgain(st, b.saved);
    }
    datafile::LeaveStep(st);
  }
  let_go();
  step.on = false;
  step.files.clear();
  return result;
}

void DataFileTransactionAbort() {
  datafile::Step& step = datafile::TheStep();
  if (!step.on) return;
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* st = StateIfMade(f);
    if (st != nullptr && st->in_step) datafile::DropFile(st);
  }
  datafile::PutBuffersBack();
  step.on = false;
  step.files.clear();
}

bool DataFileInTransaction() { return datafile::TheStep().on; }

}  // namespace tessaly
