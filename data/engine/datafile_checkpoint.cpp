// Bulk checkpoints over several files, all or nothing.
//
// A checkpoint brings every bulk file to the disk at a point where the
// batch's data agrees across files (a delivery note with its lines and the
// stock they moved). Written one file after another, a crash in between
// would leave files that each check clean but disagree with each other. So
// a checkpoint goes in three phases:
//
//   1. Prepare, file by file: write the checkpoint file ("CKP", below) with
//      the rewritten records and force it; append the new records past the
//      end of the record file and force them; write the new index beside
//      the index ("<index>.next") and force it. Nothing the index on disk
//      lists has changed yet.
//   2. Commit: write the commit record (below) beside the first file's
//      record file and force it. From here the checkpoint has happened. A
//      commit record left there by an earlier checkpoint is first done with:
//      every checkpoint file it still commits is applied.
//   3. Apply, file by file: write the rewritten records in place, force
//      them, rename the new index over the index, remove the checkpoint
//      file. Then remove the commit record.
//
// Recovery at the next open of a file whose checkpoint file is there: with
// the commit record, apply (phase 3 for that file; writing the records
// again is harmless); without it, discard: cut the record file back to its
// length before the checkpoint and remove the new index. A checkpoint file
// that is not whole was being written in phase 1, before this file was
// touched: it is removed.
//
// Checkpoint file ("CKP"), little-endian:
//
//   offset   size    content
//   0        8       "TSCKPT01"
//   8        8       checkpoint id
//   16       8       the record file's length before the checkpoint
//   24       4       L, the record length
//   28       4       M, rewritten records
//   32       4+P     the commit record's path (Linux form): length, bytes
//   ...      4+R     the record file's path
//   ...      4+I     the index file's path (where a link leads)
//   ...      M(8+L)  each rewritten record: its number, its bytes
//   end-8    8       digest of everything before it
//
// Commit record ("<first record file>.commit"):
//
//   0        8       "TSCKCM01"
//   8        8       checkpoint id
//   16       4       C, files
//   20       ...     per file: 4-byte length and the checkpoint file's path
//   end-8    8       digest of everything before it
//
// The commit record goes once no checkpoint file it names is left: at the
// end of the checkpoint, or at a recovery or open of the first file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/engine/datafile_internal.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tessaly::datafile {

namespace {

using platform::Env;
using platform::File;

constexpr char kIntentMagic[] = "TSCKPT01";
constexpr char kCommitMagic[] = "TSCKCM01";

int Part(DataFilePart p) { return static_cast<int>(p); }

void PutU64(std::string* out, uint64_t v) { out->append(reinterpret_cast<const char*>(&v), 8); }
void PutU32(std::string* out, uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

// Reads a little-endian number at *at, moving on; false past the end.
template <class T>
bool Take(const std::string& in, size_t* at, T* v) {
  if (in.size() - *at < sizeof(T) || *at > in.size()) return false;
  std::memcpy(v, in.data() + *at, sizeof(T));
  *at += sizeof(T);
  return true;
}

// Seals an image with its digest.
void Seal(std::string* image) { PutU64(image, ImageDigest(*image)); }

// The image without its digest, when the digest agrees.
bool Unseal(const std::string& image, std::string* body) {
  if (image.size() < 16) return false;
  uint64_t digest;
  std::memcpy(&digest, image.data() + image.size() - 8, 8);
  body->assign(image, 0, image.size() - 8);
  return ImageDigest(*body) == digest;
}

int ReadWhole(const std::string& native, std::string* image, bool* exists) {
  return ReadIndexFile(native, image, exists);
}

// Writes a new file whole and forces it to the disk.
int WriteForced(const std::string& native, const std::string& image) {
  Env& env = platform::CurrentEnv();
  std::unique_ptr<File> file;
  int err = env.OpenFile(
      native, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenTruncate, &file);
  if (err != 0) return err;
  int64_t w = image.empty() ? 0 : file->WriteAt(0, image.data(), image.size());
  if (w < 0) return static_cast<int>(-w);
  if (static_cast<size_t>(w) < image.size()) return ENOSPC;
  return file->Sync();
}

// The index as the rename at commit replaces it (a link is followed).
std::string IndexTarget(FileState* st) {
  std::string target;
  if (platform::CurrentEnv().FollowLinks(st->natives[Part(DataFilePart::kIndex)], &target) != 0) {
    target = st->natives[Part(DataFilePart::kIndex)];
  }
  return target;
}

std::string NextIndex(FileState* st) { return IndexTarget(st) + ".next"; }

struct Intent {
  uint64_t id = 0;
  int64_t length_before = 0;
  uint32_t record_length = 0;
  std::string commit_path;
  std::string records_path;
  std::string index_path;
  std::vector<std::pair<int64_t, std::string>> rewrites;
};

void PutText(std::string* out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  *out += text;
}

bool TakeText(const std::string& in, size_t* at, std::string* text) {
  uint32_t n = 0;
  if (!Take(in, at, &n) || in.size() - *at < n) return false;
  text->assign(in, *at, n);
  *at += n;
  return true;
}

bool ParseIntent(const std::string& image, Intent* intent) {
  std::string body;
  if (!Unseal(image, &body) || body.compare(0, 8, kIntentMagic) != 0) return false;
  size_t at = 8;
  uint32_t count = 0;
  if (!Take(body, &at, &intent->id) || !Take(body, &at, &intent->length_before) ||
      !Take(body, &at, &intent->record_length) || !Take(body, &at, &count) ||
      !TakeText(body, &at, &intent->commit_path) || !TakeText(body, &at, &intent->records_path) ||
      !TakeText(body, &at, &intent->index_path) || intent->record_length == 0) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int64_t r = 0;
    if (!Take(body, &at, &r) || body.size() - at < intent->record_length) return false;
    intent->rewrites.emplace_back(r, body.substr(at, intent->record_length));
    at += intent->record_length;
  }
  return at == body.size();
}

bool ReadIntent(const std::string& native, Intent* intent, bool* exists) {
  std::string image;
  if (ReadWhole(native, &image, exists) != 0) return false;
  return *exists && ParseIntent(image, intent);
}

// Whether the commit record at `path` commits checkpoint `id`; the files it
// names go to *files.
bool Committed(const std::string& path, uint64_t id, std::vector<std::string>* files) {
  std::string image, body;
  bool exists = false;
  if (ReadWhole(path, &image, &exists) != 0 || !exists || !Unseal(image, &body)) return false;
  if (body.compare(0, 8, kCommitMagic) != 0) return false;
  size_t at = 8;
  uint64_t found = 0;
  uint32_t count = 0;
  if (!Take(body, &at, &found) || found != id || !Take(body, &at, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    if (!Take(body, &at, &n) || body.size() - at < n) return false;
    if (files != nullptr) files->push_back(body.substr(at, n));
    at += n;
  }
  return true;
}

// The record file of a file being opened or recovered, opened for writing.
int OpenRecords(FileState* st, std::unique_ptr<File>* file) {
  return platform::CurrentEnv().OpenFile(st->natives[Part(DataFilePart::kRecords)],
                                         platform::kOpenRead | platform::kOpenWrite, file);
}

// Phase 3 for one file, from its intent alone: the rewritten records in
// place, the new index over the index, the checkpoint file removed.
int Apply(const Intent& intent, const std::string& intent_path, File* records) {
  Env& env = platform::CurrentEnv();
  std::unique_ptr<File> opened;
  if (records == nullptr) {
    int err = env.OpenFile(intent.records_path, platform::kOpenRead | platform::kOpenWrite, &opened);
    if (err != 0) return err;
    records = opened.get();
  }
  for (const auto& [r, bytes] : intent.rewrites) {
    int64_t w = records->WriteAt(r * intent.record_length, bytes.data(), bytes.size());
    if (w < 0) return static_cast<int>(-w);
    if (static_cast<size_t>(w) < bytes.size()) return ENOSPC;
  }
  int err = intent.rewrites.empty() ? 0 : records->Sync();
  if (err != 0) return err;
  std::string next = intent.index_path + ".next";
  if (env.Exists(next)) {
    err = env.RenameFile(next, intent.index_path, /*replace=*/true);
    if (err != 0) return err;
  }
  err = env.RemoveFile(intent_path);
  return err == ENOENT ? 0 : err;
}

// Undoes phase 1 for one file: the record file cut back, the new index and
// the checkpoint file removed.
int Discard(FileState* st, int64_t length_before, File* records) {
  Env& env = platform::CurrentEnv();
  if (records != nullptr) {
    int64_t size = records->Size();
    if (size > length_before) {
      int err = records->Truncate(length_before);
      if (err == 0) err = records->Sync();
      if (err != 0) return err;
    }
  }
  (void)env.RemoveFile(NextIndex(st));
  int err = env.RemoveFile(st->natives[Part(DataFilePart::kCheckpoint)]);
  return err == ENOENT ? 0 : err;
}

// Done with the commit record at `path`: every checkpoint file it still
// commits is applied, then the record goes. False when one could not be
// applied (the record stays, and so does what it commits). Without `apply`
// the record goes only when it commits nothing any more.
bool SettleCommit(const std::string& path, bool apply = true) {
  std::string image, body;
  bool exists = false;
  Env& env = platform::CurrentEnv();
  if (ReadWhole(path, &image, &exists) != 0) return false;
  if (!exists) return true;
  uint64_t id = 0;
  std::vector<std::string> files;
  if (Unseal(image, &body) && body.compare(0, 8, kCommitMagic) == 0) {
    size_t at = 8;
    if (Take(body, &at, &id)) Committed(path, id, &files);
  }
  for (const std::string& f : files) {
    Intent intent;
    bool there = false;
    if (ReadIntent(f, &intent, &there) && intent.id == id && intent.commit_path == path &&
        (!apply || Apply(intent, f, nullptr) != 0)) {
      return false;
    }
  }
  return env.RemoveFile(path) == 0 || !env.Exists(path);
}

std::string CommitPath(FileState* st) { return st->natives[Part(DataFilePart::kRecords)] + ".commit"; }

uint64_t NewId() {
  static uint64_t counter = 0;
  std::string seed;
  PutU64(&seed, static_cast<uint64_t>(platform::ProcessId()));
  platform::LocalTime now = platform::LocalNow();
  PutU64(&seed, static_cast<uint64_t>(platform::DateNumber(now)) << 32 |
                    static_cast<uint32_t>(now.ms_of_day));
  PutU64(&seed, ++counter);
  PutU64(&seed, reinterpret_cast<uintptr_t>(&counter));
  return ImageDigest(seed) | 1;
}

// One file's part of a checkpoint in progress.
struct Prepared {
  FileState* st = nullptr;
  int64_t length_before = 0;
  Intent intent;
  bool touched = false;  // phase 1 began writing its files
};

}  // namespace

bool CheckpointPending(FileState* st) {
  Env& env = platform::CurrentEnv();
  return env.Exists(st->natives[Part(DataFilePart::kCheckpoint)]) || env.Exists(CommitPath(st));
}

Status RecoverCheckpoint(FileState* st, bool settle_others) {
  const std::string& native = st->natives[Part(DataFilePart::kCheckpoint)];
  const std::string& path = st->paths[Part(DataFilePart::kCheckpoint)];
  Env& env = platform::CurrentEnv();
  Intent intent;
  bool exists = false;
  bool whole = ReadIntent(native, &intent, &exists);
  if (!exists) {
    // A commit record this file led, left by a crash after its last
    // checkpoint file went.
    if (env.Exists(CommitPath(st))) (void)SettleCommit(CommitPath(st), settle_others);
    return Status::kOk;
  }
  if (!whole) {
    // Cut short while it was written: nothing else of this file was touched.
    (void)env.RemoveFile(NextIndex(st));
    int err = env.RemoveFile(native);
    return err == 0 || err == ENOENT ? Status(Status::kOk) : Fail(Status::kDiskIo, path);
  }
  if (Committed(intent.commit_path, intent.id, nullptr)) {
    if (Apply(intent, native, nullptr) != 0) return Fail(Status::kDiskIo, path);
    (void)SettleCommit(intent.commit_path, settle_others);
    return Status::kOk;
  }
  std::unique_ptr<File> records;
  int err = OpenRecords(st, &records);
  if (err != 0 && err != ENOENT) {
    return Fail(Status::kDiskIo, st->paths[Part(DataFilePart::kRecords)]);
  }
  if (Discard(st, intent.length_before, records.get()) != 0) return Fail(Status::kDiskIo, path);
  // A commit record this file leads that commits nothing (cut short while
  // it was written) goes too.
  if (env.Exists(CommitPath(st))) (void)SettleCommit(CommitPath(st), settle_others);
  return Status::kOk;
}

Status CheckpointFiles(const std::vector<FileState*>& files, bool* committed) {
  if (committed != nullptr) *committed = false;
  std::vector<Prepared> prepared;
  for (FileState* st : files) {
    if (st->records.held() == 0 && !st->changed) continue;
    // A checkpoint of this file that failed after its commit is finished
    // first: its files must not be prepared over.
    if (CheckpointPending(st)) {
      Status s = RecoverCheckpoint(st);
      if (s != Status::kOk) return s;
    }
    prepared.emplace_back();
    prepared.back().st = st;
  }
  if (prepared.empty()) return Status::kOk;
  Env& env = platform::CurrentEnv();
  const uint64_t id = NewId();
  const std::string commit_path = CommitPath(prepared.front().st);
  // What an earlier checkpoint committed under this name is applied before
  // the name is taken again.
  if (env.Exists(commit_path) && !SettleCommit(commit_path)) {
    return Fail(Status::kDiskIo, prepared.front().st->paths[Part(DataFilePart::kRecords)]);
  }

  auto discard_all = [&]() {
    for (Prepared& p : prepared) {
      if (!p.touched) continue;
      (void)Discard(p.st, p.length_before, p.st->records.file());
      (void)p.st->records.Refresh();
    }
    (void)env.RemoveFile(commit_path);
  };

  // Phase 1.
  for (Prepared& p : prepared) {
    FileState* st = p.st;
    const uint16_t length = st->record_length;
    int64_t size = st->records.file()->Size();
    if (size < 0) {
      discard_all();
      return Fail(Status::kDiskIo, st->paths[Part(DataFilePart::kRecords)]);
    }
    // Whole records only: a torn tail left by a crash is no record.
    p.length_before = size / length * length;
    std::vector<int64_t> appended;
    std::string image(kIntentMagic, 8);
    PutU64(&image, id);
    PutU64(&image, static_cast<uint64_t>(p.length_before));
    PutU32(&image, length);
    std::vector<int64_t> rewritten;
    for (const auto& entry : st->records.held_records()) {
      ((entry.first + 1) * length <= p.length_before ? rewritten : appended).push_back(entry.first);
    }
    std::sort(rewritten.begin(), rewritten.end());
    std::sort(appended.begin(), appended.end());
    PutU32(&image, static_cast<uint32_t>(rewritten.size()));
    PutText(&image, commit_path);
    PutText(&image, st->natives[Part(DataFilePart::kRecords)]);
    PutText(&image, IndexTarget(st));
    for (int64_t r : rewritten) {
      PutU64(&image, static_cast<uint64_t>(r));
      image += st->records.held_records().at(r);
    }
    Seal(&image);
    p.touched = true;
    if (WriteForced(st->natives[Part(DataFilePart::kCheckpoint)], image) != 0) {
      discard_all();
      return Fail(Status::kDiskIo, st->paths[Part(DataFilePart::kCheckpoint)]);
    }
    for (int64_t r : appended) {
      if (st->records.WriteThrough(r, st->records.held_records().at(r).data()) != 0) {
        discard_all();
        return Fail(Status::kDiskWriteError, st->paths[Part(DataFilePart::kRecords)]);
      }
    }
    if (!appended.empty() && st->records.Sync() != 0) {
      discard_all();
      return Fail(Status::kFileIo, st->paths[Part(DataFilePart::kRecords)]);
    }
    if (st->changed && !st->no_index) {
      std::string next = IndexImage(st->index);
      if (WriteForced(NextIndex(st), next) != 0) {
        discard_all();
        return Fail(Status::kDiskIo, st->paths[Part(DataFilePart::kIndex)]);
      }
      // A shared writer's next merge starts from this image.
      st->disk_digest = ImageDigest(next);
    }
    p.intent.id = id;
    p.intent.record_length = length;
    p.intent.length_before = p.length_before;
    p.intent.commit_path = commit_path;
    p.intent.records_path = st->natives[Part(DataFilePart::kRecords)];
    p.intent.index_path = IndexTarget(st);
    for (int64_t r : rewritten) {
      p.intent.rewrites.emplace_back(r, st->records.held_records().at(r));
    }
  }

  // Phase 2.
  std::string commit(kCommitMagic, 8);
  PutU64(&commit, id);
  PutU32(&commit, static_cast<uint32_t>(prepared.size()));
  for (const Prepared& p : prepared) {
    const std::string& ckp = p.st->natives[Part(DataFilePart::kCheckpoint)];
    PutU32(&commit, static_cast<uint32_t>(ckp.size()));
    commit += ckp;
  }
  Seal(&commit);
  if (WriteForced(commit_path, commit) != 0) {
    discard_all();
    return Fail(Status::kDiskIo, prepared.front().st->paths[Part(DataFilePart::kRecords)]);
  }

  if (committed != nullptr) *committed = true;

  // Phase 3. The checkpoint has happened: the files are what memory holds
  // now, whatever applying meets; what is not applied here is applied by
  // the next checkpoint of the file or its next open.
  Status result = Status::kOk;
  bool all = true;
  for (Prepared& p : prepared) {
    FileState* st = p.st;
    st->records.DropHeld();
    st->changed = false;
    if (Apply(p.intent, st->natives[Part(DataFilePart::kCheckpoint)], st->records.file()) != 0) {
      all = false;
      if (result == Status::kOk) {
        result = Fail(Status::kDiskIo, st->paths[Part(DataFilePart::kCheckpoint)]);
      }
    }
    (void)st->records.Refresh();
  }
  if (all) (void)env.RemoveFile(commit_path);
  return result;
}

}  // namespace tessaly::datafile
