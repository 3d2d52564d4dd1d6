#include "data/records/backup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/folders.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/startup.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/io/choices.h"
#include "data/io/streams.h"
#include "data/io/viewer.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tessaly {
namespace {

constexpr int64_t kWholeCopyUnit = 64 * 1024;  // a copy nobody watches
constexpr int kInProgressMessage = 16;
constexpr int kChooseSelectionMessage = 49;
constexpr int kTableSelectionMessage = 85;
constexpr int kReorganizationMessage = 119;
constexpr int kReorganizeSteps = 4;
constexpr int kRestoreQuestionMessage = 131;
constexpr int kRestoredMessage = 132;
constexpr int kNoBackupMessage = 133;

// ---- Copying -------------------------------------------------------------------

// The status of a failed system call on `path`: 164 a missing file, 175
// access denied, 131 a failed write, 65535 anything else.
Status Failure(int err, const std::string& path, bool writing) {
  Status code = Status::kUndefined;
  if (err == EACCES || err == EPERM || err == EROFS) {
    code = Status::kPermissionDenied;
  } else if (!writing && (err == ENOENT || err == ENOTDIR)) {
    code = Status::kFileNotFound;
  } else if (writing) {
    code = Status::kFileIo;
  }
  return SetDetail(code, Slice::Of(platform::ShownPath(path)));
}

// Moves `count` bytes (-1: to the end of `in`) in units, calling `progress`
// after each.
Status CopyUnits(platform::File* in, int64_t in_offset, platform::File* out, int64_t out_offset,
                 int64_t count, int64_t unit, const FileCopyProgress& progress,
                 const std::string& source, const std::string& target) {
  if (count < 0) {
    int64_t size = in->Size();
    if (size < 0) return Failure(static_cast<int>(-size), source, false);
    count = std::max<int64_t>(0, size - in_offset);
  }
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(unit)]);
  for (int64_t done = 0; done < count;) {
    size_t n = static_cast<size_t>(std::min(unit, count - done));
    int64_t r = in->ReadAt(in_offset + done, buffer.get(), n);
    if (r < 0) return Failure(static_cast<int>(-r), source, false);
    if (static_cast<size_t>(r) != n) return SetDetail(Status::kFileIo, Slice::Of(platform::ShownPath(source)));
    int64_t w = out->WriteAt(out_offset + done, buffer.get(), n);
    if (w < 0) return Failure(static_cast<int>(-w), target, true);
    if (static_cast<size_t>(w) != n) return SetDetail(Status::kFileIo, Slice::Of(platform::ShownPath(target)));
    done += static_cast<int64_t>(n);
    if (progress && progress(count, static_cast<int64_t>(n)) != 0) {
      return SetDetail(Status::kUserCanceled, Slice::Of(platform::ShownPath(source)));
    }
  }
  return Status::kOk;
}

Status MakeFolderOf(const std::string& path) {
  AreaMark mark;
  Slice folder = FolderPart(Slice::Of(path));
  if (!folder.ok() || folder.empty()) return Status::kOk;
  int err = platform::MakeFolders(folder.view());
  return err == 0 ? Status(Status::kOk) : Failure(err, folder.str(), true);
}

// A name beside `target` that no other copy uses.
std::string SideName(const std::string& native_target) {
  static unsigned counter = 0;
  return native_target + "." + std::to_string(platform::ProcessId()) + "-" +
         std::to_string(++counter) + ".part";
}

// A copy written whole beside its target and forced to the disk, waiting
// to be renamed over the target.
struct StagedCopy {
  std::string side;    // Linux path of the new copy
  std::string target;  // Linux path it replaces
};

// Copies the whole `source` beside `target`, keeping the source's time of
// last write, and forces it to the disk.
Status StageCopy(const std::string& source, const std::string& target,
                 const FileCopyProgress& progress, StagedCopy* staged) {
  platform::Env& env = platform::CurrentEnv();
  std::string native_source;
  int err = platform::ResolvePath(source, platform::Resolve::kExisting, &native_source);
  if (err != 0) return Failure(err, source, false);
  std::unique_ptr<platform::File> in;
  err = env.OpenFile(native_source, platform::kOpenRead, &in);
  if (err != 0) return Failure(err, source, false);
  platform::FileInfo info;
  err = env.Stat(native_source, &info);
  if (err != 0) return Failure(err, source, false);

  Status s = MakeFolderOf(target);
  if (!s.ok()) return s;
  std::string native_target;
  err = platform::ResolvePath(target, platform::Resolve::kForCreate, &native_target);
  if (err != 0) return Failure(err, target, true);

  std::string side;
  std::unique_ptr<platform::File> out;
  err = EEXIST;
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    side = SideName(native_target);
    err = env.OpenFile(
        side, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenExclusive, &out);
  }
  if (err != 0) return Failure(err, target, true);
  platform::FileInfo old;
  (void)env.SetPermissions(side, env.Stat(native_target, &old) == 0 && old.is_regular
                                     ? old.permissions
                                     : info.permissions);

  s = CopyUnits(in.get(), 0, out.get(), 0, -1, progress ? kCopyUnit : kWholeCopyUnit, progress,
                source, target);
  // A backup must be on the disk before it stands in for the old copy.
  if (s.ok() && out->Sync() != 0) s = SetDetail(Status::kFileIo, Slice::Of(platform::ShownPath(target)));
  out.reset();
  if (!s.ok()) {
    (void)env.RemoveFile(side);
    return s;
  }
  (void)env.SetWriteTime(side, info.written);
  staged->side = std::move(side);
  staged->target = std::move(native_target);
  return Status::kOk;
}

// Renames a staged copy over its target.
Status PutInPlace(const StagedCopy& staged, const std::string& target) {
  platform::Env& env = platform::CurrentEnv();
  int err = env.RenameFile(staged.side, staged.target, /*replace=*/true);
  if (err != 0) {
    (void)env.RemoveFile(staged.side);
    return Failure(err, target, true);
  }
  platform::ForgetPath(staged.target);
  return Status::kOk;
}

// Copies the whole `source` over `target` beside it and renames it into
// place once complete, keeping the source's time of last write.
Status WholeCopy(const std::string& source, const std::string& target,
                 const FileCopyProgress& progress) {
  StagedCopy staged;
  Status s = StageCopy(source, target, progress, &staged);
  return s.ok() ? PutInPlace(staged, target) : s;
}

// A backup set being written: every new copy is staged beside the copy it
// replaces, so the copy rule still compares against the previous copies,
// and only when the whole set is staged and on the disk do the new copies
// replace the old ones. A backup that fails part way (a full disk) leaves
// the previous set whole instead of new copies of some files beside old
// copies of the others.
class BackupSet {
 public:
  BackupSet() = default;
  ~BackupSet() { Discard(); }
  BackupSet(const BackupSet&) = delete;
  BackupSet& operator=(const BackupSet&) = delete;

  Status Stage(const std::string& source, const std::string& target) {
    StagedCopy staged;
    Status s = StageCopy(source, target, {}, &staged);
    if (s.ok()) staged_.push_back(std::move(staged));
    return s;
  }
  // Renames every staged copy into place: renames take no room, so a full
  // disk cannot stop the set half way.
  Status Commit() {
    Status first = Status::kOk;
    for (const StagedCopy& c : staged_) {
      Status s = PutInPlace(c, platform::Utf8ToCp1252(c.target));
      if (first.ok() && !s.ok()) first = s;
    }
    staged_.clear();
    return first;
  }
  void Discard() {
    for (const StagedCopy& c : staged_) (void)platform::CurrentEnv().RemoveFile(c.side);
    staged_.clear();
  }

 private:
  std::vector<StagedCopy> staged_;
};

std::string TextOf(Slice s) { return s.ok() ? s.str() : std::string(); }

// ---- Data files ----------------------------------------------------------------

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The name of a data file without its folder.
std::string ShortName(int file) {
  AreaMark mark;
  Slice name = FileName(file);
  uint16_t cut = FindLast(name, "\\/", FindKind::kAnyOf);
  if (cut != kNotFound) name = Substring(name, cut + 1);
  return name.str();
}

// The data file called `name` (with or without its folder), any letter
// case; 0 when none.
int DataFileNamed(Slice name) {
  std::string wanted = Trim(name).str();
  for (int f = 1; f <= FileCount(); ++f) {
    AreaMark mark;
    if (EqualIgnoringCase(wanted, ShortName(f)) || EqualIgnoringCase(wanted, FileName(f).view())) {
      return f;
    }
  }
  return 0;
}

void Count(int word) { SetWord(word, static_cast<uint16_t>(Word(word) + 1)); }

// The backup's progress hook: the step reached is the request.
Slice ProgressHook(int request, Slice, void*) {
  return CurrentChoices().ProgressStep(request, 0) ? Slice() : Slice::Error(Status::kUserCanceled);
}

// Hook 23 is the backup's progress while it runs.
class ScopedProgressHook {
 public:
  ScopedProgressHook() : previous_(GetHook(kHookProgress)) {
    (void)RegisterHook(kHookProgress, &ProgressHook);
  }
  ~ScopedProgressHook() { (void)RegisterHook(kHookProgress, previous_); }
  ScopedProgressHook(const ScopedProgressHook&) = delete;
  ScopedProgressHook& operator=(const ScopedProgressHook&) = delete;

 private:
  HookFn previous_;
};

Slice ReorganizationTitle() { return Trim(Item(Unquote(Message(kReorganizationMessage)), ',', 1)); }

}  // namespace

// ---- Copy rule and copies ---------------------------------------------------------

Status CopyRuleCheck(Slice source, Slice target) {
  if (!source.ok()) return source.status();
  if (!target.ok()) return target.status();
  platform::FileInfo from, to;
  if (platform::StatFile(target.view(), &to) != 0) return Status::kOk;
  if (platform::StatFile(source.view(), &from) != 0) return Status::kOk;
  platform::LocalTime a = platform::LocalTimeOf(from.written);
  platform::LocalTime b = platform::LocalTimeOf(to.written);
  int32_t date_a = platform::DateNumber(a), date_b = platform::DateNumber(b);
  if (date_a == date_b && a.ms_of_day / kCopySlotMs == b.ms_of_day / kCopySlotMs &&
      from.size == to.size) {
    Count(kCount);
    return SetDetail(Status::kUndefWarning, source);
  }
  if (date_a < date_b || (date_a == date_b && a.ms_of_day < b.ms_of_day)) {
    Count(kHCount);
    return SetDetail(Status::kOutOfData, source);
  }
  return Status::kOk;
}

Status FileCopy(Slice source, Slice target, const FileCopyProgress& progress) {
  if (!source.ok()) return source.status();
  if (!target.ok()) return target.status();
  if (Trim(source).empty() || Trim(target).empty()) {
    return SetDetail(Status::kBadInputData, Trim(source).empty() ? "source" : "target");
  }
  if (TestBits(kAuxStat, kAuxCopyChanged)) {
    Status rule = CopyRuleCheck(source, target);
    if (!rule.ok()) return rule;
  }
  return WholeCopy(source.str(), target.str(), progress);
}

Status FileCopyRange(Slice source, int64_t source_offset, Slice target, int64_t target_offset,
                     int64_t count, const FileCopyProgress& progress) {
  if (!source.ok()) return source.status();
  if (!target.ok()) return target.status();
  if (Trim(source).empty() || Trim(target).empty() || source_offset < 0 || target_offset < 0) {
    return SetDetail(Status::kBadInputData, source);
  }
  std::unique_ptr<platform::File> in, out;
  int err = platform::OpenFile(source.view(), platform::kOpenRead, &in);
  if (err != 0) return Failure(err, source.str(), false);
  Status s = MakeFolderOf(target.str());
  if (!s.ok()) return s;
  err = platform::OpenFile(target.view(), platform::kOpenWrite | platform::kOpenCreate, &out);
  if (err != 0) return Failure(err, target.str(), true);
  return CopyUnits(in.get(), source_offset, out.get(), target_offset, count, kCopyUnit, progress,
                   source.str(), target.str());
}

// ---- One data file ------------------------------------------------------------------

namespace {

// Stages the copies of one data file into a backup set: 0, 124 or 127 (the
// copy rule left it), or a failure.
Status StageDataFile(int file, Slice folder, BackupSet* set) {
  if (!folder.ok()) return folder.status();
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  if (DataFileIsOpen(f)) {
    s = DataFileCommit(f);
    if (s.failed()) return s;
  }
  std::string records = DataFilePath(f, DataFilePart::kRecords);
  std::string index = DataFilePath(f, DataFilePart::kIndex);
  // A data file never written has nothing to back up.
  if (records.empty() || !platform::FileExists(records)) return Status::kOk;
  std::string records_copy, index_copy;
  {
    AreaMark mark;
    records_copy = TextOf(JoinPath(folder, Slice::Of(records)));
    index_copy = TextOf(JoinPath(folder, Slice::Of(index)));
  }
  if (TestBits(kAuxStat, kAuxCopyChanged)) {
    s = CopyRuleCheck(Slice::Of(records), Slice::Of(records_copy));
    if (!s.ok()) return s;
  }
  s = set->Stage(records, records_copy);
  if (!s.ok()) return s;
  if (!platform::FileExists(index)) return Status::kOk;
  return set->Stage(index, index_copy);
}

// Stages the application's settings that live beside the data (folder 3:
// the parameter files, the document counters), each file of that folder
// copied to the backup folder joined with its own path, as the data files
// are. A restore needs them as much as the records: the numbering goes on
// from the counters, the company details come from the parameters.
Status StageSettings(Slice folder, BackupSet* set) {
  std::string data;
  {
    AreaMark mark;
    data = TextOf(Folder(kFolderData));
  }
  if (data.empty()) return Status::kOk;
  std::string native;
  if (platform::ResolvePath(data, platform::Resolve::kExisting, &native) != 0) return Status::kOk;
  std::vector<std::string> names;
  if (platform::CurrentEnv().ListFolder(native, &names) != 0) return Status::kOk;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Copies being written by another backup, and locks, are not settings.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
    platform::FileInfo info;
    if (platform::CurrentEnv().Stat(native + "/" + name, &info) != 0 || !info.is_regular) continue;
    std::string source, copy;
    {
      AreaMark mark;
      source = TextOf(JoinPath(Slice::Of(data), Slice::Of(platform::Utf8ToCp1252(name))));
      copy = TextOf(JoinPath(folder, Slice::Of(source)));
    }
    Status s = set->Stage(source, copy);
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

}  // namespace

Status BackupDataFile(int file, Slice folder) {
  BackupSet set;
  Status s = StageDataFile(file, folder, &set);
  if (s.is_error()) return s;
  Status committed = set.Commit();
  return committed.ok() ? s : committed;
}

Status RestoreDataFile(int file, Slice records) {
  if (!records.ok()) return records.status();
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  std::string source = Trim(records).str();
  platform::FileInfo info;
  if (source.empty() || platform::StatFile(source, &info) != 0 || !info.is_regular) {
    return SetDetail(Status::kFileNotFound, Slice::Of(platform::ShownPath(source)));
  }
  uint16_t length = RecordLength(f);
  if (length == 0 || info.size % length != 0) {
    return SetDetail(Status::kBadInputData, Slice::Of(platform::ShownPath(source)));
  }
  std::string own_records = DataFilePath(f, DataFilePart::kRecords);
  std::string own_index = DataFilePath(f, DataFilePart::kIndex);
  std::string index_source;
  {
    AreaMark mark;
    Slice stem = PathPart(Slice::Of(source), kPartDrive | kPartDirectory | kPartName);
    index_source = TextOf(Concat(stem, PathPart(Slice::Of(own_index), kPartExtension)));
  }

  int reopen = -1;
  if (DataFileIsOpen(f)) {
    reopen = DataFileControl(f)->open_flags;
    s = DataFileClose(f);
    if (s.failed()) return s;
  }
  s = WholeCopy(source, own_records, {});
  if (s.ok()) {
    if (platform::FileExists(index_source)) {
      s = WholeCopy(index_source, own_index, {});
      // Restored records under the old index would not agree with it.
      if (!s.ok()) (void)DataFileReorganize(f);
    } else {
      s = DataFileReorganize(f);
    }
  }
  if (reopen >= 0) {
    Status reopened = DataFileOpen(f, reopen);
    if (s.ok() && reopened.failed()) s = reopened;
  }
  return s;
}

// ---- Restoring a whole backup ---------------------------------------------------------

namespace {

// One file a restore puts back: the copy in the backup and the file it
// replaces (runtime paths).
struct RestoreItem {
  std::string copy;
  std::string target;
};

// What a backup folder holds for this application.
struct RestorePlan {
  std::vector<RestoreItem> items;
  std::vector<int> rebuild;  // data files whose copy came without its index
  int64_t newest = 0;        // the last write of any copy: the backup's moment
  int data_files = 0;
};

bool SamePath(const std::string& a, const std::string& b) { return EqualIgnoringCase(a, b); }

void AddItem(RestorePlan* plan, const std::string& copy, const std::string& target,
             const platform::FileInfo& info) {
  for (const RestoreItem& i : plan->items) {
    if (SamePath(i.target, target)) return;
  }
  plan->items.push_back({copy, target});
  plan->newest = std::max(plan->newest, info.written);
}

// Finds every file of the backup in `root`: each data file's record file
// (whole records only) with its index, and the settings of the data folder.
Status PlanRestore(const std::string& root, RestorePlan* plan) {
  for (int f = 1; f <= FileCount(); ++f) {
    std::string records = DataFilePath(f, DataFilePart::kRecords);
    std::string index = DataFilePath(f, DataFilePart::kIndex);
    if (records.empty()) continue;
    std::string records_copy, index_copy;
    {
      AreaMark mark;
      records_copy = TextOf(JoinPath(Slice::Of(root), Slice::Of(records)));
      index_copy = TextOf(JoinPath(Slice::Of(root), Slice::Of(index)));
    }
    platform::FileInfo info;
    if (platform::StatFile(records_copy, &info) != 0 || !info.is_regular) continue;
    uint16_t length = RecordLength(f);
    // A copy cut short would put back a damaged file.
    if (length == 0 || info.size % length != 0) {
      return SetDetail(Status::kBadInputData, Slice::Of(platform::ShownPath(records_copy)));
    }
    AddItem(plan, records_copy, records, info);
    ++plan->data_files;
    platform::FileInfo index_info;
    if (platform::StatFile(index_copy, &index_info) == 0 && index_info.is_regular) {
      AddItem(plan, index_copy, index, index_info);
    } else {
      plan->rebuild.push_back(f);
    }
  }
  std::string data;
  {
    AreaMark mark;
    data = TextOf(Folder(kFolderData));
  }
  if (!data.empty()) {
    std::string mirror, native;
    {
      AreaMark mark;
      mirror = TextOf(JoinPath(Slice::Of(root), Slice::Of(data)));
    }
    std::vector<std::string> names;
    if (platform::ResolvePath(mirror, platform::Resolve::kExisting, &native) == 0 &&
        platform::CurrentEnv().ListFolder(native, &names) == 0) {
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
        platform::FileInfo info;
        if (platform::CurrentEnv().Stat(native + "/" + name, &info) != 0 || !info.is_regular) continue;
        std::string copy, target;
        {
          AreaMark mark;
          const std::string shown = platform::Utf8ToCp1252(name);
          copy = TextOf(JoinPath(Slice::Of(mirror), Slice::Of(shown)));
          target = TextOf(JoinPath(Slice::Of(data), Slice::Of(shown)));
        }
        AddItem(plan, copy, target, info);
      }
    }
  }
  if (plan->data_files == 0) {
    AreaMark mark;
    return mark.Release(SetDetail(
        Status::kFileNotFound,
        FormatMessage(kMessageLimit, Message(kNoBackupMessage), Slice::Of(platform::ShownPath(root)))));
  }
  return Status::kOk;
}

// dd/mm/yyyy hh:mm of a moment.
std::string MomentText(int64_t seconds) {
  platform::LocalTime t = platform::LocalTimeOf(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", t.day, t.month, t.year,
                t.ms_of_day / 3600000, t.ms_of_day / 60000 % 60);
  return text;
}

// Puts every staged copy in place keeping the files it replaces beside
// them until all are in place; a rename that fails puts the replaced files
// back, so the data is either all the backup's or all as it was.
Status SwapIn(const std::vector<StagedCopy>& staged) {
  platform::Env& env = platform::CurrentEnv();
  struct Done {
    std::string target, kept;  // kept empty: there was no file before
  };
  std::vector<Done> done;
  Status s;
  for (const StagedCopy& c : staged) {
    Done d{c.target, std::string()};
    if (env.Exists(c.target)) {
      d.kept = c.target + "." + std::to_string(platform::ProcessId()) + ".old";
      if (int err = env.RenameFile(c.target, d.kept, /*replace=*/true); err != 0) {
        s = Failure(err, platform::Utf8ToCp1252(c.target), true);
        break;
      }
    }
    if (int err = env.RenameFile(c.side, c.target, /*replace=*/true); err != 0) {
      if (!d.kept.empty()) (void)env.RenameFile(d.kept, c.target, true);
      s = Failure(err, platform::Utf8ToCp1252(c.target), true);
      break;
    }
    done.push_back(std::move(d));
  }
  if (!s.ok()) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (it->kept.empty()) {
        (void)env.RemoveFile(it->target);
      } else {
        (void)env.RenameFile(it->kept, it->target, true);
      }
    }
    for (const StagedCopy& c : staged) (void)env.RemoveFile(c.side);
    return s;
  }
  for (const Done& d : done) {
    if (!d.kept.empty()) (void)env.RemoveFile(d.kept);
    platform::ForgetPath(d.target);
  }
  return Status::kOk;
}

}  // namespace

Status RestoreBackup(Slice folder) {
  if (!folder.ok()) return folder.status();
  AreaMark mark;
  const std::string root = Trim(folder).str();
  RestorePlan plan;
  Status s = PlanRestore(root, &plan);
  if (!s.ok()) return mark.Release(s);
  {
    const std::string moment = MomentText(plan.newest);
    Slice question = FormatMessage(kMessageLimit, Message(kRestoreQuestionMessage),
                                   Slice::Of(moment), Slice::Of(platform::ShownPath(root)));
    if (!question.ok()) return mark.Release(question.status());
    if (!AskYesNo(question)) return mark.Release(Status::kUserCanceled);
  }

  // The data files are closed while their files change under them, and
  // taken exclusively once first: another session working on them would
  // go on over files that are no longer there.
  std::vector<std::pair<int, int>> reopen;
  for (int f = 1; f <= FileCount(); ++f) {
    if (!DataFileIsOpen(f)) continue;
    reopen.emplace_back(f, DataFileControl(f)->open_flags);
    s = DataFileClose(f);
    if (s.failed()) break;
  }
  for (int f = 1; f <= FileCount() && !s.failed(); ++f) {
    std::string records = DataFilePath(f, DataFilePart::kRecords);
    if (records.empty() || !platform::FileExists(records)) continue;
    Status taken = DataFileOpen(f, kDataExclusive);
    if (taken == Status::kPermissionDenied) s = taken;
    if (DataFileIsOpen(f)) (void)DataFileClose(f);
  }

  std::vector<StagedCopy> staged;
  if (!s.failed()) {
    ScopedProgressHook hook;
    ScopedProgress progress(Message(kInProgressMessage), static_cast<int64_t>(plan.items.size()));
    for (size_t i = 0; i < plan.items.size(); ++i) {
      StagedCopy c;
      s = StageCopy(plan.items[i].copy, plan.items[i].target, {}, &c);
      if (!s.ok()) break;
      staged.push_back(std::move(c));
      if (!CurrentChoices().ProgressStep(static_cast<int64_t>(i) + 1,
                                         static_cast<int64_t>(plan.items.size()))) {
        s = Status::kUserCanceled;
        break;
      }
    }
  }
  if (s.ok()) {
    s = SwapIn(staged);
  } else {
    for (const StagedCopy& c : staged) (void)platform::CurrentEnv().RemoveFile(c.side);
  }
  if (s.ok()) {
    // Records put back without their index: the index is made from them.
    for (int f : plan.rebuild) {
      Status rebuilt = DataFileReorganize(f);
      if (s.ok() && rebuilt.failed()) s = rebuilt;
    }
  }
  for (const auto& [f, flags] : reopen) {
    Status reopened = DataFileOpen(f, flags);
    if (s.ok() && reopened.failed()) s = reopened;
  }
  if (s.ok()) {
    // The company details and the counters now come from the backup.
    Status loaded = LoadParameterFiles(kApplicationParameterFiles);
    if (loaded.failed()) s = loaded;
  }
  if (s.ok()) {
    Slice done = FormatMessage(kMessageLimit, Message(kRestoredMessage),
                               Slice::Of(MomentText(plan.newest)),
                               static_cast<int64_t>(plan.items.size()));
    if (done.ok()) (void)ShowMessageBox(done, Message(12), BoxKind::kInformation);
  }
  return mark.Release(s);
}

// ---- Backup and restore ----------------------------------------------------------------

Status BackupRun(int mode) {
  // Shown by whoever asked, as every failing process is.
  if (mode == kBackupRemoved) return SetDetail(Status::kFeatureRemoved, "Copy 2");
  if (mode != kBackupCopy && mode != kBackupRestore) {
    return SetDetail(Status::kBadInputData, Slice::Of("Copy " + std::to_string(mode)));
  }
  AreaMark mark;
  std::string current = TextOf(CurrentFolderPath());
  std::string backups = TextOf(Folder(kFolderBackRel));
  if (backups.empty() || !DirMake(Slice::Of(backups)).ok()) {
    return mark.Release(SetDetail(Status::kDiskWriteError, Slice::Of(backups)));
  }

  std::string chosen;
  std::vector<int> files;
  if (mode == kBackupCopy) {
    chosen = TextOf(FolderChoose(Slice::Of(backups), Slice()));
    if (chosen.empty()) return mark.Release(Status::kUserCanceled);
    for (int f = 1; f <= FileCount(); ++f) files.push_back(f);
  } else {
    // The folder a backup went to; a batch may still answer with one
    // record file of a backup, which restores that data file alone.
    chosen = TextOf(CurrentChoices().ChooseFolder(Slice::Of(backups), Message(kChooseSelectionMessage)));
    if (chosen.empty()) return mark.Release(Status::kUserCanceled);
    platform::FileInfo info;
    if (platform::StatFile(chosen, &info) == 0 && info.is_directory) {
      if (!current.empty()) (void)platform::ChangeFolder(current);
      return mark.Release(RestoreBackup(Slice::Of(chosen)));
    }
    Slice name = PathPart(Slice::Of(chosen), kPartName);
    Slice extension = PathPart(Slice::Of(chosen), kPartExtension);
    int f = DataFileNamed(name);
    std::string own_extension =
        f == 0
            ? std::string()
            : TextOf(PathPart(Slice::Of(DataFilePath(f, DataFilePart::kRecords)), kPartExtension));
    if (f == 0 || !EqualIgnoringCase(extension.view(), own_extension)) {
      return mark.Release(SetDetail(Status::kBadInputData, Slice::Of(chosen)));
    }
    files.push_back(f);
  }
  // Choosing may have moved the current folder; the data files are named
  // from it.
  if (!current.empty()) (void)platform::ChangeFolder(current);

  Status last;
  BackupSet set;
  {
    ScopedProgressHook hook;
    ScopedProgress progress(Message(kInProgressMessage), static_cast<int64_t>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
      Status s = mode == kBackupCopy ? StageDataFile(files[i], Slice::Of(chosen), &set)
                                     : RestoreDataFile(files[i], Slice::Of(chosen));
      last = s;
      if (s.is_error() || s == Status::kUserCanceled) break;
      if (!CurrentChoices().ProgressStep(static_cast<int64_t>(i) + 1,
                                         static_cast<int64_t>(files.size()))) {
        last = Status::kUserCanceled;
        break;
      }
    }
  }
  // Completion is reported only when the last file was copied: a backup
  // that the copy rule left alone did not copy anything to report (124
  // unchanged, 127 the copy is newer).
  // The new set replaces the previous one only whole; a failed or canceled
  // backup drops what it staged.
  if (mode == kBackupCopy && (last.ok() || last == Status::kUndefWarning ||
                              last == Status::kOutOfData)) {
    Status settings = StageSettings(Slice::Of(chosen), &set);
    if (!settings.ok()) last = settings;
  }
  if (last.ok() || last == Status::kUndefWarning || last == Status::kOutOfData) {
    Status committed = set.Commit();
    if (!committed.ok()) last = committed;
  }
  set.Discard();
  if (last.ok()) (void)ShowError(Status::kOk);
  return mark.Release(last);
}

// ---- Reorganisation ---------------------------------------------------------------------

Status ReorganizeFile(int file) {
  int f = 0;
  Status s = DataFileResolve(file, &f);
  if (!s.ok()) return s;
  int reopen = DataFileIsOpen(f) ? DataFileControl(f)->open_flags : -1;
  {
    AreaMark mark;
    // An index half rebuilt is worse than a wait: this work is not stopped.
    ScopedProgress progress(ReorganizationTitle(), kReorganizeSteps, /*can_stop=*/false);
    s = DataFileReorganize(
        f, [](int64_t done, int64_t total) { (void)CurrentChoices().ProgressStep(done, total); });
  }
  if (reopen >= 0) {
    Status reopened = DataFileOpen(f, reopen);
    if (s.ok() && reopened.failed()) s = reopened;
  }
  if (s.ok()) (void)ShowError(Status::kOk);
  return s;
}

Status ReorganizeChosen() {
  // Each file as the user knows it, its description, with its name after
  // it for whoever looks after the data.
  std::string items;
  for (int f = 1; f <= FileCount(); ++f) {
    std::string item = FileDescription(f).str();
    std::replace(item.begin(), item.end(), ',', ' ');
    item = item.empty() ? ShortName(f) : item + " (" + ShortName(f) + ")";
    items += (f > 1 ? "," : "") + item;
  }
  if (items.size() > kMaxTextLength) return SetDetail(Status::kStringTooLong, "Reorg");
  AreaMark mark;
  int chosen = CurrentChoices().ChooseItem(Message(kTableSelectionMessage), Slice::Of(items));
  if (chosen < 1 || chosen > FileCount()) return mark.Release(Status::kUserCanceled);
  return mark.Release(ReorganizeFile(chosen));
}

// ---- Processes -----------------------------------------------------------------------------

namespace {

Status CopyProcess(int, Slice parameters) {
  Slice mode = Trim(parameters);
  if (mode.empty()) return BackupRun(kBackupCopy);
  if (!AllDigits(mode.view())) return SetDetail(Status::kBadInputData, Concat("Copy ", mode));
  return BackupRun(Integer(mode));
}

Status ReorgProcess(int, Slice parameters) {
  Slice name = Unquote(Trim(parameters));
  if (name.empty()) return ReorganizeChosen();
  int f = AllDigits(name.view()) ? Integer(name) : DataFileNamed(name);
  if (f < 1 || f > FileCount()) return SetDetail(Status::kBadInputData, Concat("Reorg ", name));
  return ReorganizeFile(f);
}

}  // namespace

void InstallBackupProcesses() {
  SetProcessHandler(kProcCopy, &CopyProcess, /*needs_window=*/false);
  SetProcessHandler(kProcReorg, &ReorgProcess, /*needs_window=*/false);
}

}  // namespace tessaly
