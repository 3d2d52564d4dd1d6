// Bulk writing: while it is on, the files this process holds alone keep
// their new records and index in memory, and checkpoints bring them to the
// disk all or nothing.
#include <cassert>
#include <vector>

#include "data/engine/datafile.h"
#include "data/engine/datafile_internal.h"

namespace tessaly {

namespace datafile {

namespace {

// On, and the held records that make a checkpoint due at the next
// DataFileBulkPoint.
struct Bulk {
  bool on = false;
  int64_t checkpoint_records = 0;
};

Bulk& BulkMode() {
  static Bulk bulk;
  return bulk;
}

}  // namespace

// Whether an open takes part in bulk writing: only a file this process holds
// alone, so no other process can pick a slot the held records will fill.
bool TakesBulk(const FileState* st) {
  return BulkMode().on && st->exclusive && !st->scratch && !st->read_only;
}

void EnterBulk(FileState* st) {
  st->bulk = true;
  st->records.Hold(true);
}

}  // namespace datafile

using datafile::Bulk;
using datafile::BulkMode;
using datafile::FileState;
using datafile::StateIfMade;

Status DataFileBulkBegin(int64_t checkpoint_records) {
  // REQUIRES: checkpoint_records >= 0.
  assert(checkpoint_records >= 0);
  // Bulk writing begins outside steps: its first act would write what the
  // step holds.
  if (DataFileInTransaction()) return RecordError(1, ErrorArea::kDataFile, Status::kInternalError);
  Bulk& bulk = BulkMode();
  bulk.checkpoint_records = checkpoint_records;
  if (bulk.on) return Status::kOk;
  bulk.on = true;
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* slot = StateIfMade(f);
    if (slot == nullptr || !slot->is_open() || !TakesBulk(slot)) continue;
    // What the normal path left uncommitted reaches the disk first.
    if (slot->changed) {
      Status s = FlushIndex(slot);
      if (s != Status::kOk) {
        Rollback(slot);
        (void)DataFileBulkEnd();
        return s;
      }
    }
    EnterBulk(slot);
  }
  return Status::kOk;
}

Status DataFileBulkCheckpoint() {
  // Inside a step the step's commit is the checkpoint.
  if (DataFileInTransaction()) return Status::kOk;
  // One checkpoint over every bulk file: the files agree with each other
  // after a crash at any moment.
  std::vector<FileState*> files;
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* slot = StateIfMade(f);
    if (slot != nullptr && slot->is_open() && slot->bulk) files.push_back(slot);
  }
  return CheckpointFiles(files);
}

Status DataFileBulkPoint() {
  const Bulk& bulk = BulkMode();
  if (!bulk.on) return Status::kOk;
  return DataFileBulkHeld() >= bulk.checkpoint_records ? DataFileBulkCheckpoint()
                                                       : Status(Status::kOk);
}

Status DataFileBulkEnd() {
  if (DataFileInTransaction()) return RecordError(1, ErrorArea::kDataFile, Status::kInternalError);
  Status s = DataFileBulkCheckpoint();
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* slot = StateIfMade(f);
    if (slot == nullptr || !slot->bulk) continue;
    // A file whose checkpoint failed keeps holding: its records are not on
    // the disk, and its close tries once more.
    if (slot->records.held() > 0) continue;
    slot->bulk = false;
    slot->records.Hold(false);
  }
  BulkMode().on = false;
  return s;
}

bool DataFileInBulk() { return BulkMode().on; }

int64_t DataFileBulkHeld() {
  int64_t held = 0;
  for (int f = 1; f <= kDataFileLimit; ++f) {
    FileState* slot = StateIfMade(f);
    if (slot != nullptr && slot->bulk) held += static_cast<int64_t>(slot->records.held());
  }
  return held;
}

}  // namespace tessaly
