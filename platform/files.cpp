/*
 * Implements file operations on runtime paths by translating and resolving each path through
 * paths.h, then calling the current Env. After a successful remove, rename, replace or folder
 * change it drops the remembered path matches that no longer hold. Copying and replacing go
 * through WriteBeside, which writes a uniquely named side file, gives it the target's permissions
 * and renames it over the target. ListFiles matches wildcards against a folder listing converted
 * to Windows-1252; StatFile and FileExists build on it for patterns. The native tree helpers take
 * Linux paths unchanged and recurse over Env listings.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/encoding.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tessaly::platform {
namespace {

// The folder part of a Linux path ("" for a bare name, "/" for the root) and
// its last component.
std::string_view FolderOf(std::string_view native) {
  // For "/home/ana/f.txt" FolderOf gives "/home/ana" and LastOf gives "f.txt"; for "/a/" they give
  // "/a" and "".
  size_t slash = native.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? native.substr(0, 1) : native.substr(0, slash);
}
std::string_view LastOf(std::string_view native) {
  size_t slash = native.rfind('/');
  return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // No second slash is added: Join("/", "x") is "/x", and Join("", "x") is the bare "x".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// A name beside `target` that no other writer uses: the process number and
// a counter keep two processes, and two calls, apart.
std::string SideName(const std::string& target) {
  // The counter is shared by all targets and grows on every call. For "/d/f.db" in process 412 the
  // first name is "/d/.f.db.tmp412-1".
  static unsigned counter = 0;
  // Appended piece by piece: a chain of + here trips a false -Wrestrict
  // in optimised builds.
  std::string name = ".";
  name.append(LastOf(target));
  name.append(".tmp").append(std::to_string(ProcessId()));
  name.append("-").append(std::to_string(++counter));
  return Join(FolderOf(target), name);
}

// Writes `fill` into a new file beside `target`, then renames it over the
// target, which keeps its permissions (a data folder shared by a group stays
// writable by the group). On any failure the side file is removed and the
// target is as it was.
template <typename Fill>
int WriteBeside(const std::string& target, Fill fill) {
  Env& env = CurrentEnv();
  std::string side;
  std::unique_ptr<File> out;
  int err = EEXIST;
  // Exclusive creation never opens a file another writer made; each EEXIST retries with the next
  // counter value, up to 8 names.
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    side = SideName(target);
    err = env.OpenFile(side, kOpenWrite | kOpenCreate | kOpenExclusive, &out);
  }
  if (err != 0) return err;
  FileInfo old;
  if (env.Stat(target, &old) == 0 && old.is_regular) {
    (void)env.SetPermissions(side, old.permissions);
  }
  err = fill(out.get());
  // The side file is closed before the rename, and before its removal on failure.
  out.reset();
  if (err == 0) err = env.RenameFile(side, target, /*replace=*/true);
  if (err != 0) {
    (void)env.RemoveFile(side);
    return err;
  }
  // The target may be new or may now hold different contents, so any remembered match for it is
  // dropped.
  ForgetPath(target);
  return 0;
}

int WriteAll(File* file, int64_t offset, const char* data, size_t n, size_t unit,
             int64_t* written) {
  size_t done = 0;
  while (done < n) {
    size_t piece = std::min(unit, n - done);
    int64_t w = file->WriteAt(offset + static_cast<int64_t>(done), data + done, piece);
    // The bytes written count even when the call then fails, so `written` reports what landed.
    // With n=10 and unit=4 the pieces are 4, 4 and 2; if the second stores 3, written is 7 and
    // ENOSPC is returned. A return of 0 counts as short, which keeps the loop from spinning.
    if (w > 0) done += static_cast<size_t>(w);
    if (written != nullptr) *written = static_cast<int64_t>(done);
    if (w < 0) return static_cast<int>(-w);
    if (static_cast<size_t>(w) < piece) return ENOSPC;
  }
  return 0;
}

int CopyContents(File* in, File* out) {
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (int64_t offset = 0;;) {
    // Each 64 KiB chunk is written at the offset it was read from; a read of 0 bytes marks the
    // end.
    int64_t r = in->ReadAt(offset, buffer.get(), kChunk);
    if (r < 0) return static_cast<int>(-r);
    if (r == 0) return 0;
    int e = WriteAll(out, offset, buffer.get(), static_cast<size_t>(r), kChunk, nullptr);
    if (e != 0) return e;
    offset += r;
  }
}

}  // namespace

int OpenFile(std::string_view path, int flags, std::unique_ptr<File>* file) {
  std::string native;
  // With kOpenCreate the path may name a file that does not exist yet, as long as its folders
  // resolve.
  Resolve mode = (flags & kOpenCreate) ? Resolve::kForCreate : Resolve::kExisting;
  int err = ResolvePath(path, mode, &native);
  if (err != 0) return err;
  return CurrentEnv().OpenFile(native, flags, file);
}

int RemoveFile(std::string_view path) {
  std::string native;
  int err = ResolvePath(path, Resolve::kExisting, &native);
  if (err != 0) return err;
  err = CurrentEnv().RemoveFile(native);
  if (err == 0) ForgetPath(native);
  return err;
}

int RenameFile(std::string_view from, std::string_view to) {
  std::string source, target;
  int err = ResolvePath(from, Resolve::kExisting, &source);
  if (err != 0) return err;
  err = ResolvePath(to, Resolve::kForCreate, &target);
  if (err != 0) return err;
  // The target as written, inside the folder that matched.
  std::string written = Join(FolderOf(target), LastOf(TranslatePath(to)));
  Env& env = CurrentEnv();
  if (target == source) {
    // Another spelling of the same name: change the spelling.
    if (written == source) return 0;
    err = env.RenameFile(source, written, /*replace=*/false);
  } else if (env.Exists(target)) {
    return EEXIST;
  } else {
    err = env.RenameFile(source, target, /*replace=*/false);
  }
  if (err == 0) ForgetPath(source);
  return err;
}

int ListFiles(std::string_view pattern, std::vector<std::string>* names) {
  names->clear();
  std::string translated = TranslatePath(pattern);
  std::string_view last = LastOf(translated);
  Env& env = CurrentEnv();
  if (!HasWildcards(last)) {
    std::string native;
    // A plain path that does not exist gives success with an empty list; only a missing folder of
    // a pattern gives an error.
    int err = ResolveNative(translated, Resolve::kExisting, &native);
    if (err == ENOENT) return 0;
    if (err != 0) return err;
    names->push_back(Utf8ToCp1252(LastOf(native)));
    return 0;
  }
  std::string folder(FolderOf(translated));
  std::string native_folder;
  if (folder.empty()) {
    // A pattern without a folder lists the current folder.
    native_folder = ".";
  } else {
    int err = ResolveNative(folder, Resolve::kExisting, &native_folder);
    if (err != 0) return err;
  }
  std::vector<std::string> entries;
  int err = env.ListFolder(native_folder, &entries);
  if (err != 0) return err;
  std::string wanted = Utf8ToCp1252(last);
  for (const std::string& e : entries) {
    std::string name = Utf8ToCp1252(e);
    if (MatchPattern(wanted, name)) names->push_back(std::move(name));
  }
  // Bytes are compared after FoldCp1252. Names that fold alike are ordered shorter first, then by
  // plain bytes, so "b.txt", "a.txt", "A.txt" sort as "A.txt", "a.txt", "b.txt" in a stable order.
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = FoldCp1252(static_cast<unsigned char>(a[i]));
      unsigned char y = FoldCp1252(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return 0;
}

int StatFile(std::string_view path_or_pattern, FileInfo* info, std::string* name) {
  std::string translated = TranslatePath(path_or_pattern);
  std::string native;
  if (HasWildcards(LastOf(translated))) {
    std::vector<std::string> names;
    int err = ListFiles(path_or_pattern, &names);
    if (err != 0) return err;
    if (names.empty()) return ENOENT;
    std::string folder(FolderOf(translated));
    if (!folder.empty() && ResolveNative(folder, Resolve::kExisting, &folder) != 0) return ENOENT;
    // The first match in ListFiles' sorted order is the one returned. An empty folder part leaves
    // a bare name, taken relative to the current folder.
    native = Join(folder, Cp1252ToUtf8(names.front()));
  } else {
    int err = ResolveNative(translated, Resolve::kExisting, &native);
    if (err != 0) return err;
  }
  if (name != nullptr) *name = Utf8ToCp1252(LastOf(native));
  return CurrentEnv().Stat(native, info);
}

bool FileExists(std::string_view path_or_pattern) {
  std::string translated = TranslatePath(path_or_pattern);
  if (HasWildcards(LastOf(translated))) {
    std::vector<std::string> names;
    return ListFiles(path_or_pattern, &names) == 0 && !names.empty();
  }
  std::string native;
  return ResolveNative(translated, Resolve::kExisting, &native) == 0;
}

int MakeFolders(std::string_view path) {
  std::string translated = TranslatePath(path);
  if (translated.empty()) return ENOENT;
  Env& env = CurrentEnv();
  // A leading slash starts from the root; otherwise components are joined onto the current folder.
  std::string current = translated[0] == '/' ? "/" : "";
  for (size_t start = 0; start <= translated.size();) {
    size_t end = translated.find('/', start);
    if (end == std::string::npos) end = translated.size();
    std::string_view comp(translated.data() + start, end - start);
    start = end + 1;
    // Empty components from "//" or a trailing slash are skipped.
    if (comp.empty()) continue;
    std::string candidate = Join(current, comp);
    std::string found;
    // An existing component continues under its on-disk spelling. For "/home/ana/Shop/Data" where
    // "/home/ana/shop" exists, Data is made as "/home/ana/shop/Data".
    if (ResolveNative(candidate, Resolve::kExisting, &found) == 0) {
      current = std::move(found);
      continue;
    }
    int err = env.MakeFolder(candidate);
    // EEXIST is accepted because the folder may have been made between the look-up and this call.
    if (err != 0 && err != EEXIST) return err;
    current = std::move(candidate);
  }
  FileInfo info;
  // The last component may be an existing file rather than a folder; this Stat turns that case
  // into ENOTDIR.
  int err = env.Stat(current, &info);
  if (err != 0) return err;
  return info.is_directory ? 0 : ENOTDIR;
}

int ChangeFolder(std::string_view path) {
  std::string native;
  int err = ResolvePath(path, Resolve::kExisting, &native);
  if (err != 0) return err;
  err = CurrentEnv().ChangeFolder(native);
  // Remembered relative matches belonged to the old folder.
  if (err == 0) ForgetAllPaths();
  return err;
}

int CurrentFolder(std::string* path) {
  std::string native;
  int err = CurrentEnv().CurrentFolder(&native);
  if (err != 0) return err;
  *path = RuntimeFormOf(native);
  return 0;
}

int CopyFile(std::string_view from, std::string_view to) {
  std::unique_ptr<File> in;
  // The source is opened first, so a missing source fails before any side file exists; `in` stays
  // open until the copy is written.
  int err = OpenFile(from, kOpenRead, &in);
  if (err != 0) return err;
  std::string target;
  err = ResolvePath(to, Resolve::kForCreate, &target);
  if (err != 0) return err;
  return WriteBeside(target, [&](File* out) { return CopyContents(in.get(), out); });
}

int ReplaceFile(std::string_view path, std::string_view bytes, size_t unit, int64_t* written) {
  // Zeroed first, so a failure in resolving reports 0 bytes written.
  if (written != nullptr) *written = 0;
  std::string target;
  int err = ResolvePath(path, Resolve::kForCreate, &target);
  if (err != 0) return err;
  // A unit of 0 writes everything in one piece. Empty bytes use a unit of 1, write nothing, and
  // still replace the file with an empty one.
  if (unit == 0) unit = bytes.size() > 0 ? bytes.size() : 1;
  return WriteBeside(target, [&](File* out) {
    return WriteAll(out, 0, bytes.data(), bytes.size(), unit, written);
  });
}

std::string NativePath(std::string_view path) {
  std::string translated = TranslatePath(path);
  std::string native;
  if (ResolveNative(translated, Resolve::kForCreate, &native) == 0) return native;
  return translated;
}

int LockWithin(File* file, int64_t offset, int64_t length, File::LockMode mode, int wait_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  // Holds are short (one record write): poll often at first, then back off.
  std::chrono::microseconds pause(200);
  for (;;) {
    // Lock is never asked to wait. Any answer except EAGAIN, success included, is returned at
    // once.
    int err = file->Lock(offset, length, mode, /*wait=*/false);
    if (err != EAGAIN) return err;
    Clock::time_point now = Clock::now();
    // A wait_ms of 0 or less still makes exactly one attempt.
    if (now >= deadline) return EAGAIN;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    // The pauses run 200, 400, 800 microseconds and so on up to 12800, then stay at 20000. Each
    // sleep is cut short at the deadline.
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// ---- Native folder trees ---------------------------------------------------

int MakeNativeFolders(const std::string& path) {
  Env& env = CurrentEnv();
  FileInfo info;
  if (env.Stat(path, &info) == 0) return info.is_directory ? 0 : ENOTDIR;
  std::string_view parent = FolderOf(path);
  // The recursion stops at the root, since FolderOf("/") is "/", and at the first component of a
  // relative path, whose folder is empty.
  if (!parent.empty() && parent != path) {
    int err = MakeNativeFolders(std::string(parent));
    if (err != 0) return err;
  }
  int err = env.MakeFolder(path);
  // EEXIST is success here because the folder may have appeared after the Stat above.
  return err == EEXIST ? 0 : err;
}

int CopyNativeTree(const std::string& from, const std::string& to) {
  Env& env = CurrentEnv();
  FileInfo info;
  int err = env.Stat(from, &info);
  if (err != 0) return err;
  if (!info.is_directory) {
    // What the target already holds is the user's: never replaced.
    if (env.Exists(to)) return 0;
    std::unique_ptr<File> in;
    err = env.OpenFile(from, kOpenRead, &in);
    if (err != 0) return err;
    return WriteBeside(to, [&](File* out) { return CopyContents(in.get(), out); });
  }
  err = MakeNativeFolders(to);
  if (err != 0) return err;
  std::vector<std::string> names;
  err = env.ListFolder(from, &names);
  if (err != 0) return err;
  // Sorting fixes the copy order. The first error stops the walk and leaves what was already
  // copied in place.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    err = CopyNativeTree(Join(from, name), Join(to, name));
    if (err != 0) return err;
  }
  return 0;
}

int RemoveNativeTree(const std::string& path) {
  Env& env = CurrentEnv();
  FileInfo info;
  int err = env.Stat(path, &info);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  if (!info.is_directory) return env.RemoveFile(path);
  std::vector<std::string> names;
  err = env.ListFolder(path, &names);
  if (err != 0) return err;
  // Contents are removed depth first; the folder itself goes last, once it is empty. The first
  // error stops the walk.
  for (const std::string& name : names) {
    err = RemoveNativeTree(Join(path, name));
    if (err != 0) return err;
  }
  return env.RemoveFolder(path);
}

std::string ShownPath(std::string_view path) { return Utf8ToCp1252(NativePath(path)); }

}  // namespace tessaly::platform
