/*
 * Keeps a fixed table of numbered streams over platform files and serves reads, writes and
 * whole-file operations that report failures as statuses. Slots below kFirstFileSlot are the
 * current Env's standard streams. These are read byte by byte, with one byte held back after a CR
 * that did not begin CR LF. Higher slots own an opened file and their own position, which reads
 * and writes advance and StreamSeek sets. A read is either a line (count -1) or a block, and
 * StreamReadNew puts either on the string area. The whole-file and path helpers open, use and drop
 * a file on each call.
 */
#include "data/io/streams.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/string_area.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tessaly {
namespace {

namespace pf = platform;

// One opened file stream. A slot whose file is null is free; StreamOpen scans for the first such
// slot.
struct Slot {
  std::unique_ptr<pf::File> file;
  std::string path;  // as given, for the error detail
  // The kStream flags given at open. Silent and the append rule of StreamWrite read them.
  int flags = 0;
  // Where a read or write passed position -1 starts. It is kept here, apart from the file object,
  // and every file read or write updates it.
  int64_t position = 0;
};

// Slots 0-2 are never stored: they are the current Env's standard streams,
// so a test that installs another Env gets its streams too.
struct StreamTable {
  // Indexed by stream number. Entries below kFirstFileSlot stay empty.
  std::array<Slot, kStreamSlots> slots;
  // A byte read ahead from a standard stream after a CR that turned out not
  // to start a CR LF pair; -1 when none.
  std::array<int, kFirstFileSlot> pending = {-1, -1, -1};
};

// Built on first use and shared by every stream call of the process.
StreamTable& Table() {
  static StreamTable table;
  return table;
}

// True only for slots from kFirstFileSlot up that hold an open file. Closed or out-of-range
// numbers give false.
bool IsFileSlot(int slot) {
  return slot >= kFirstFileSlot && slot < kStreamSlots && Table().slots[slot].file != nullptr;
}
bool IsStandard(int slot) { return slot >= 0 && slot < kFirstFileSlot; }

// Null for a closed or out-of-range slot; every caller turns null into -1 or a failure.
pf::File* FileOf(int slot) {
  if (IsStandard(slot)) return pf::CurrentEnv().StandardStream(slot);
  return IsFileSlot(slot) ? Table().slots[slot].file.get() : nullptr;
}

bool Silent(int slot) { return IsFileSlot(slot) && (Table().slots[slot].flags & kStreamSilent); }

Slice NameOf(int slot) {
  if (!IsFileSlot(slot)) return Slice();
  return Slice::Of(Table().slots[slot].path);
}

// Records a failure as the current error with the path as its detail; a
// silent caller only gets the code back.
Status Fail(Status code, Slice path, bool silent = false) {
  // Statuses that are not errors, such as kOk, pass through without being recorded.
  if (silent || !code.is_error()) return code;
  // Shown as the user's system writes the path.
  return FailWithDetail(ErrorArea::kStreams, code,
                        path.ok() ? Slice::Of(platform::ShownPath(path.view())) : Slice());
}

// Maps an errno from the platform calls to a status. Any errno not listed becomes kFileIo.
Status StatusOfError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Status::kFileNotFound;
    case EEXIST:
      return Status::kFileExist;
    case EACCES:
    case EPERM:
    case EROFS:
      return Status::kPermissionDenied;
    default:
      return Status::kFileIo;
  }
}

// Rejects error slices, empty paths and paths longer than kMaxPathLength before any platform call.
bool GoodPath(Slice path) {
  return path.ok() && !path.empty() && path.size() <= kMaxPathLength;
}

// Setting bit 0x20 folds upper case, so "CON" and "Con" match. Only these exact three letters
// count: "con.txt" does not.
bool IsConsole(Slice path) {
  return path.size() == 3 && (path[0] | 0x20) == 'c' && (path[1] | 0x20) == 'o' &&
         (path[2] | 0x20) == 'n';
}

// Write truncates or creates and append creates, while plain update opens an existing file.
// Without kStreamReadOnly each also gets the other direction. Flags 0 give read plus write.
int PlatformFlags(int flags) {
  bool update = !(flags & kStreamReadOnly);
  if (flags & kStreamWrite) {
    return pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate | (update ? pf::kOpenRead : 0);
  }
  if (flags & kStreamAppend) {
    return pf::kOpenAppend | pf::kOpenCreate | (update ? pf::kOpenRead : 0);
  }
  return pf::kOpenRead | (update ? pf::kOpenWrite : 0);
}

// One byte of a standard stream, the byte held back first; -1 at the end.
int NextByte(int slot, pf::File* file) {
  // A byte held back by ReadSequentialLine is returned before anything new is read.
  int& pending = Table().pending[slot];
  if (pending >= 0) {
    int c = pending;
    pending = -1;
    return c;
  }
  unsigned char c;
  return file->ReadAt(0, &c, 1) == 1 ? c : -1;
}

// A line of a standard stream, read one byte at a time since it cannot be
// read ahead and put back. A line longer than the buffer is dropped up to
// its end: the next call reads the next line.
int ReadSequentialLine(int slot, pf::File* file, char* buffer, size_t size) {
  // Returns -1 at the end of input with nothing read, and for an overlong line. Otherwise it
  // returns the line's length.
  size_t len = 0;
  bool any = false;
  bool too_long = false;
  for (;;) {
    int c = NextByte(slot, file);
    if (c < 0) {
      if (!any) return -1;
      break;
    }
    any = true;
    if (c == '\n') break;
    // The byte after a CR is read at once and held back unless it is LF. So "a\rb" gives "a", and
    // "b" starts the next line. A CR at the end of input holds nothing.
    if (c == '\r') {
      int next = NextByte(slot, file);
      if (next >= 0 && next != '\n') Table().pending[slot] = next;
      break;
    }
    if (len < size) {
      buffer[len++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
  // The overlong line's bytes are already consumed, so the line is lost and the caller gets -1 as
  // at the end.
  if (too_long) return -1;
  // A line that exactly fills the buffer gets no terminating zero; only the returned length marks
  // its end.
  if (len < size) buffer[len] = '\0';
  return static_cast<int>(len);
}

struct ReadResult {
  int64_t count;  // bytes of the line or block; -1 none
  int error;      // errno of a failing read, 0 otherwise
  bool too_long = false;  // a file's line did not fit; the stream is at its start
};

// Block read from a file stream in transfer units, never past the end.
ReadResult ReadBlock(Slot& s, int64_t pos, size_t want, char* buffer) {
  size_t done = 0;
  int err = 0;
  // Reads at most kTransferUnit bytes at a time. A piece shorter than asked means the end of the
  // file and ends the loop.
  while (done < want) {
    size_t piece = std::min<size_t>(kTransferUnit, want - done);
    int64_t r = s.file->ReadAt(pos + static_cast<int64_t>(done), buffer + done, piece);
    // A negative result carries the errno as its magnitude.
    if (r < 0) {
      err = static_cast<int>(-r);
      break;
    }
    done += static_cast<size_t>(r);
    if (static_cast<size_t>(r) < piece) break;  // the end of the file
  }
  // The position advances by what was read, even when a later piece failed.
  s.position = pos + static_cast<int64_t>(done);
  // With nothing read, the result is -1 and the errno is kept. With some bytes read, a later
  // failure returns those bytes with error 0.
  if (done == 0 && want > 0) return {-1, err};
  return {static_cast<int64_t>(done), 0};
}

// One line of a file stream, read in transfer units from `pos`. On success
// the stream is left after the terminator. A line that does not fit the
// buffer leaves the stream at `pos`, the start of that line.
ReadResult ReadLine(Slot& s, int64_t pos, char* buffer, size_t size) {
  char chunk[kTransferUnit];
  size_t len = 0;
  int64_t at = pos;
  for (;;) {
    int64_t r = s.file->ReadAt(at, chunk, sizeof chunk);
    if (r < 0) return {-1, static_cast<int>(-r)};
    if (r == 0) {
      // The end of the file: what was gathered is the last line, less a
      // Ctrl-Z that marked the end of the text.
      if (len > 0 && buffer[len - 1] == 26) --len;
      s.position = at;
      // An empty remainder at the end is the end of input: -1 with no error, and the stream is
      // left at the end.
      if (len == 0) return {-1, 0};
      break;
    }
    size_t n = static_cast<size_t>(r);
    size_t i = 0;
    while (i < n && chunk[i] != '\r' && chunk[i] != '\n') ++i;
    // The line's bytes so far plus this piece must fit size. With size 10, a 12-byte line fails
    // here even when its terminator lies in this same chunk.
    if (len + i > size) {
      s.position = pos;  // at the start of the line: nothing is lost
      return {-1, 0, true};
    }
    std::copy(chunk, chunk + i, buffer + len);
    len += i;
    // No terminator in this chunk, so gathering continues from the next one.
    if (i == n) {
      at += r;
      continue;
    }
    // An LF or a lone CR is skipped as one byte; CR LF is skipped as two.
    int64_t skip = 1;
    if (chunk[i] == '\r') {
      char next = 0;
      // A CR as the chunk's last byte needs one more byte read to see whether LF follows. At the
      // end of the file, the CR stands alone.
      if (i + 1 < n) {
        next = chunk[i + 1];
      } else if (s.file->ReadAt(at + r, &next, 1) != 1) {
        next = 0;
      }
      if (next == '\n') skip = 2;
    }
    // For "ab\r\ncd" read from 0, i is 2 and skip is 2, so the stream is left at 4, the start of
    // "cd".
    s.position = at + static_cast<int64_t>(i) + skip;
    break;
  }
  // As with standard streams, a line filling the buffer exactly gets no zero.
  if (len < size) buffer[len] = '\0';
  return {static_cast<int64_t>(len), 0};
}

// StreamRead with the reason of a failure kept apart.
ReadResult Read(int slot, int64_t position, int count, char* buffer, size_t size) {
  assert(buffer != nullptr || size == 0);
  pf::File* file = FileOf(slot);
  // Count -1 asks for a line. Any lower count, or a closed slot, reads nothing.
  if (file == nullptr || count < -1) return {-1, 0};
  if (file->IsSequential()) {
    if (count == -1) return {ReadSequentialLine(slot, file, buffer, size), 0};
    // A block read takes at most the smaller of count and size.
    size_t want = std::min(static_cast<size_t>(count), size);
    size_t done = 0;
    while (done < want) {
      int c = NextByte(slot, file);
      if (c < 0) break;
      buffer[done++] = static_cast<char>(c);
    }
    return {done == 0 && want > 0 ? -1 : static_cast<int64_t>(done), 0};
  }
  Slot& s = Table().slots[slot];
  // -1 uses the stream's own position. An explicit position moves the stream too, because every
  // file read sets s.position.
  int64_t pos = position == -1 ? s.position : position;
  if (pos < 0) return {-1, 0};
  if (count == -1) return ReadLine(s, pos, buffer, size);
  return ReadBlock(s, pos, std::min(static_cast<size_t>(count), size), buffer);
}

// Writes in transfer units at `pos` (a file opened for appending puts each
// piece at the end); the bytes written.
size_t WriteUnits(pf::File* file, int64_t pos, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t piece = std::min<size_t>(kTransferUnit, n - done);
    int64_t w = file->WriteAt(pos + static_cast<int64_t>(done), data + done, piece);
    // A short or failed piece ends the loop; done counts only the bytes the file accepted.
    if (w > 0) done += static_cast<size_t>(w);
    if (w < static_cast<int64_t>(piece)) break;
  }
  return done;
}

}  // namespace

// Gives the C-library open mode: write wins over append, and read-only drops the "+". Append with
// read-only is index 4+1, "ab".
const char* StreamMode(int flags) {
  static constexpr const char* kModes[] = {"rb+", "rb", "wb+", "wb", "ab+", "ab"};
  static_assert(sizeof kModes / sizeof kModes[0] == 6);
  int kind = (flags & kStreamWrite) ? 2 : (flags & kStreamAppend) ? 4 : 0;
  return kModes[kind + ((flags & kStreamReadOnly) ? 1 : 0)];
}

// ---- Streams ------------------------------------------------------------------

int StreamOpen(Slice path, int flags, Status* status) {
  bool silent = flags & kStreamSilent;
  auto failed = [&](Status code) {
    Status s = Fail(code, path, silent);
    if (status != nullptr) *status = s;
    return kNoStream;
  };
  if (status != nullptr) *status = Status::kOk;
  if (!GoodPath(path)) return failed(Status::kBadInputData);
  StreamTable& table = Table();
  int slot = kFirstFileSlot;
  while (slot < kStreamSlots && table.slots[slot].file != nullptr) ++slot;
  // Every file slot is taken.
  if (slot == kStreamSlots) return failed(Status::kDataOutBound);
  // The console name takes no slot: it gives stream 1 when opened for plain writing and stream 0
  // otherwise. It comes after the free-slot check, so a full table fails even for it.
  if (IsConsole(path)) return (flags & ~kStreamSilent) == kStreamWrite ? 1 : 0;

  std::unique_ptr<pf::File> file;
  std::string name = path.str();
  int err = pf::OpenFile(name, PlatformFlags(flags), &file);
  // Only plain update opens, with none of read-only, write or append set, retry with creation.
  if (err == ENOENT && !(flags & (kStreamReadOnly | kStreamWrite | kStreamAppend))) {
    // Opening for update creates a missing file. Only a missing one: an
    // existing file that failed to open for another reason is never
    // emptied.
    err = pf::OpenFile(name, PlatformFlags(flags) | pf::kOpenCreate, &file);
  }
  // Every open failure is reported as kFileNotFound, whatever the errno.
  if (err != 0) return failed(Status::kFileNotFound);
  Slot& s = table.slots[slot];
  s.file = std::move(file);
  s.path = std::move(name);
  s.flags = flags;
  s.position = 0;
  return slot;
}

// Closing a standard stream or an unknown number does nothing. A closed slot is reused by the next
// StreamOpen.
void StreamClose(int slot) {
  if (slot < kFirstFileSlot || slot >= kStreamSlots) return;
  Slot& s = Table().slots[slot];
  s.file.reset();
  s.path.clear();
  s.flags = 0;
  s.position = 0;
}

void StreamCloseAll() {
  for (int slot = kFirstFileSlot; slot < kStreamSlots; ++slot) StreamClose(slot);
  // Also forgets the bytes held back on the standard streams, so the next reads start fresh.
  Table().pending = {-1, -1, -1};
}

bool StreamIsOpen(int slot) { return IsStandard(slot) || IsFileSlot(slot); }

Slice StreamName(int slot) { return NameOf(slot); }

platform::File* StreamFile(int slot) { return FileOf(slot); }

int64_t StreamSize(int slot) {
  if (!IsFileSlot(slot)) return -1;
  int64_t size = Table().slots[slot].file->Size();
  return size < 0 ? -1 : size;
}

// Standard streams never report an end here; only a read returning -1 shows it. A closed slot, or
// a file whose size cannot be read, counts as at its end.
bool StreamAtEnd(int slot) {
  if (IsStandard(slot)) return false;
  if (!IsFileSlot(slot)) return true;
  int64_t size = StreamSize(slot);
  return size < 0 || Table().slots[slot].position >= size;
}

// Standard streams report 0 and unknown numbers -1; only file slots have a real position.
int64_t StreamTell(int slot) {
  if (slot == 0) return 0;
  if (IsStandard(slot)) return 0;
  if (!IsFileSlot(slot)) return -1;
  return Table().slots[slot].position;
}

// Only the stored position moves; nothing is checked against the size, so a read past the end
// later gets -1. Failing on a slot that is not a file records nothing.
Status StreamSeek(int slot, int64_t position) {
  if (!IsFileSlot(slot) || position < 0) {
    return Fail(Status::kDiskIo, NameOf(slot), Silent(slot) || !IsFileSlot(slot));
  }
  Table().slots[slot].position = position;
  return Status::kOk;
}

int StreamRead(int slot, int64_t position, int count, char* buffer, size_t size) {
  ReadResult r = Read(slot, position, count, buffer, size);
  // Only read errors are recorded. The end of input returns -1 without any error record.
  if (r.error != 0) (void)Fail(Status::kDiskIo, NameOf(slot), Silent(slot));
  return static_cast<int>(r.count);
}

Slice StreamReadNew(int slot, int64_t position, int count) {
  if (count < -1) return Slice::Error(Status::kBadInputData);
  AreaMark mark;
  StringArea& area = Area();
  // The most one read may put on the area: the free bytes, capped at kMaxTextLength.
  size_t room = std::min<size_t>(area.free_bytes(), kMaxTextLength);
  if (count >= 0 && static_cast<size_t>(count) > room) {
    return Slice::Error(Fail(Status::kOutOfMemory, NameOf(slot), Silent(slot)));
  }
  // Most lines are short: try a small space first and take the whole free
  // area only for a line that did not fit (a file stream is then still at
  // its start). Standard input cannot read a line twice.
  constexpr size_t kFirstTry = 1024;
  size_t size = count >= 0 ? static_cast<size_t>(count)
                : IsFileSlot(slot) ? std::min(room, kFirstTry)
                                   : room;
  for (;;) {
    Slice space = area.Reserve(size);
    if (!space.ok()) return space;
    ReadResult r = Read(slot, position, count, area.MutableTop(), size);
    if (r.count >= 0) return mark.Keep(area.TruncateTop(static_cast<uint16_t>(r.count)));
    // The reservation is given back before deciding. A read error, the end of input and an
    // overlong line are then told apart.
    area.Release(mark.depth());
    if (r.error != 0) return Slice::Error(Fail(Status::kDiskIo, NameOf(slot), Silent(slot)));
    // The end of input comes back as kDiskIo, but nothing is recorded.
    if (!r.too_long) return Slice::Error(Status::kDiskIo);  // the end: not an error
    // A line that does not fit all the free room is out of memory. Otherwise the read is tried
    // once more with all of it. ReadLine left the stream at the line's start, so a 3000-byte line
    // missed in 1024 bytes is read whole on the second pass.
    if (size == room) return Slice::Error(Fail(Status::kOutOfMemory, NameOf(slot), Silent(slot)));
    size = room;
  }
}

int StreamWrite(int slot, int64_t position, const void* data, size_t n) {
  assert(data != nullptr || n == 0);
  pf::File* file = FileOf(slot);
  if (file == nullptr || position < -1) return -1;
  if (n == 0) return 0;
  const char* bytes = static_cast<const char*>(data);
  if (file->IsSequential()) {
    // Standard streams write everything or return -1; nothing is recorded for them.
    return WriteUnits(file, 0, bytes, n) == n ? static_cast<int>(n) : -1;
  }
  Slot& s = Table().slots[slot];
  int64_t pos = position;
  // -1 writes at the current end of the file, not at the stream's position.
  if (pos == -1) {
    pos = file->Size();
    if (pos < 0) return -1;
  }
  size_t done = WriteUnits(file, pos, bytes, n);
  // An appending stream's position follows the end of the file. Any other follows the bytes
  // written, even when only part was written.
  s.position = (s.flags & kStreamAppend) ? std::max<int64_t>(file->Size(), 0)
                                          : pos + static_cast<int64_t>(done);
  if (done < n) {
    (void)Fail(Status::kFileIo, NameOf(slot), Silent(slot));
    return -1;
  }
  return static_cast<int>(n);
}

int StreamWrite(int slot, int64_t position, Slice bytes) {
  if (!bytes.ok()) return -1;
  return StreamWrite(slot, position, bytes.data(), bytes.size());
}

int StreamWriteAll(int slot, int64_t position, Slice text) {
  if (!text.ok()) return -1;
  // 0 only when every byte went out, else -1.
  return StreamWrite(slot, position, text.data(), text.size()) == text.size() ? 0 : -1;
}

Status StreamSync(int slot) {
  pf::File* file = FileOf(slot);
  if (file == nullptr) return Status::kDiskIo;
  if (file->Sync() != 0) return Fail(Status::kDiskIo, NameOf(slot), Silent(slot));
  return Status::kOk;
}

// ---- Whole files ------------------------------------------------------------

Slice FileRead(Slice path, int64_t offset, int count) {
  if (!path.ok()) return path;
  if (!GoodPath(path) || count < -1) {
    return Slice::Error(Fail(Status::kBadInputData, path));
  }
  std::unique_ptr<pf::File> file;
  if (pf::OpenFile(path.view(), pf::kOpenRead, &file) != 0) {
    return Slice::Error(Fail(Status::kFileNotFound, path));
  }
  int64_t size = file->Size();
  if (size < 0) return Slice::Error(Fail(Status::kDiskIo, path));
  // A negative offset counts as 0, and an offset past the end reads nothing. A 100-byte file read
  // at offset 90 with count 20 gives 10 bytes.
  offset = std::max<int64_t>(offset, 0);
  int64_t want = std::max<int64_t>(size - offset, 0);
  if (count >= 0) want = std::min<int64_t>(want, count);
  AreaMark mark;
  StringArea& area = Area();
  if (want > static_cast<int64_t>(std::min<size_t>(area.free_bytes(), kMaxTextLength))) {
    return Slice::Error(Fail(Status::kOutOfMemory, path));
  }
  // The size was checked against the free room just above, so the reservation holds the whole
  // read.
  Slice space = area.Reserve(static_cast<size_t>(want));
  if (!space.ok()) return Slice::Error(Fail(space.status(), path));
  int64_t r = file->ReadAt(offset, area.MutableTop(), static_cast<size_t>(want));
  if (r < 0) return Slice::Error(Fail(Status::kDiskIo, path));
  // A file that shrank since its size was read gives what is there.
  return mark.Keep(area.TruncateTop(static_cast<uint16_t>(r)));
}

Slice FileReadLines(Slice path, char separator) {
  AreaMark mark;
  Slice whole = FileRead(path, 0, -1);
  Slice sep(&separator, 1);
  // CR LF pairs are replaced first so each pair becomes one separator, then lone LFs; lone CRs
  // stay. With ',', "a\r\nb\nc" gives "a,b,c".
  Slice joined = ReplaceAll(whole, Slice("\r\n", 2), sep, /*plain=*/true);
  joined = ReplaceAll(joined, Slice("\n", 1), sep, /*plain=*/true);
  // An error from FileRead passes through without a second record; only a failing replace is
  // recorded here.
  if (!joined.ok() && whole.ok()) return Slice::Error(Fail(joined.status(), path));
  return mark.Keep(joined);
}

// Position -2 replaces the whole file, -1 appends, and 0 or more writes at that offset, creating
// the file when needed. Returns the byte count or -1.
int FileWrite(Slice path, int64_t position, Slice bytes) {
  if (!path.ok() || !bytes.ok()) return -1;
  if (!GoodPath(path) || position < -2) {
    (void)Fail(Status::kBadInputData, path);
    return -1;
  }
  if (position == -2) {
    int64_t written = 0;
    int err = pf::ReplaceFile(path.view(), bytes.view(), kTransferUnit, &written);
    if (err != 0) {
      (void)Fail(err == ENOENT ? Status::kFileNotFound : Status::kFileIo, path);
      return -1;
    }
    return bytes.size();
  }
  std::unique_ptr<pf::File> file;
  int flags = pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate;
  if (position == -1) flags |= pf::kOpenAppend;
  if (pf::OpenFile(path.view(), flags, &file) != 0) {
    (void)Fail(Status::kFileNotFound, path);
    return -1;
  }
  // For -1 the append flag places the bytes, and max turns the position into offset 0 for
  // WriteUnits.
  size_t done = WriteUnits(file.get(), std::max<int64_t>(position, 0), bytes.data(), bytes.size());
  if (done < bytes.size()) {
    (void)Fail(Status::kFileIo, path);
    return -1;
  }
  return bytes.size();
}

// A short count, -1 or an error slice is all recorded as kFileIo with the path.
Status FileWriteChecked(Slice path, int64_t position, Slice bytes) {
  if (FileWrite(path, position, bytes) == static_cast<int>(bytes.size()) && bytes.ok()) {
    return Status::kOk;
  }
  return Fail(Status::kFileIo, path);
}

// Gives 0 both for an empty file and for one that cannot be opened; FileLength tells these apart
// with -1.
int64_t FileSize(Slice path) {
  if (!GoodPath(path)) return 0;
  std::unique_ptr<pf::File> file;
  if (pf::OpenFile(path.view(), pf::kOpenRead, &file) != 0) return 0;
  return std::max<int64_t>(file->Size(), 0);
}

// ---- File system -------------------------------------------------------------

Status FileDelete(Slice path) {
  if (!GoodPath(path)) return Fail(Status::kBadInputData, path);
  int err = pf::RemoveFile(path.view());
  if (err == 0) return Status::kOk;
  // A file that is already gone is not worth an error record.
  if (err == ENOENT || err == ENOTDIR) return Status::kFileNotFound;
  return Fail(StatusOfError(err), path);
}

Status FileRename(Slice old_path, Slice new_path) {
  if (!GoodPath(old_path) || !GoodPath(new_path)) {
    // The detail names the first bad path, the old one when both are bad.
    return Fail(Status::kBadInputData, GoodPath(old_path) ? new_path : old_path);
  }
  int err = pf::RenameFile(old_path.view(), new_path.view());
  if (err == 0) return Status::kOk;
  // EEXIST points at the target name; every other failure names the source.
  return Fail(StatusOfError(err), err == EEXIST ? new_path : old_path);
}

Status FileExists(Slice path) {
  if (!GoodPath(path)) return Status::kFileNotFound;
  return pf::FileExists(path.view()) ? Status::kOk : Status::kFileNotFound;
}

// Joins the names with a NUL byte between them and none after the last. No match and a listing
// failure both give kFileNotFound without a record.
Slice FileList(Slice pattern) {
  if (!pattern.ok()) return pattern;
  if (!GoodPath(pattern)) return Slice::Error(Fail(Status::kBadInputData, pattern));
  std::vector<std::string> names;
  if (pf::ListFiles(pattern.view(), &names) != 0 || names.empty()) {
    return Slice::Error(Status::kFileNotFound);
  }
  std::string joined;
  for (const std::string& n : names) {
    if (!joined.empty()) joined.push_back('\0');
    joined += n;
  }
  Slice list = Slice::Of(joined);
  if (!list.ok()) return Slice::Error(Fail(list.status(), pattern));
  Slice kept = Area().Push(list);
  if (!kept.ok()) return Slice::Error(Fail(kept.status(), pattern));
  return kept;
}

int64_t FileLength(Slice path) {
  pf::FileInfo info;
  if (!GoodPath(path) || pf::StatFile(path.view(), &info) != 0) return -1;
  return info.size;
}

// The kind picks the creation, access or write time, and any other kind means written. Form
// kFileDate gives the date number; any other form gives milliseconds since local midnight.
int64_t FileTime(Slice path, int kind, int form) {
  pf::FileInfo info;
  if (!GoodPath(path) || pf::StatFile(path.view(), &info) != 0) return -1;
  int64_t seconds = kind == kFileCreated    ? info.created
                    : kind == kFileAccessed ? info.accessed
                                            : info.written;
  pf::LocalTime t = pf::LocalTimeOf(seconds);
  return form == kFileDate ? pf::DateNumber(t) : t.ms_of_day;
}

// A name starting with a dot is hidden. Anything neither a folder nor a regular file is marked
// system; regular files get the archive bit.
int FileAttributes(Slice path) {
  pf::FileInfo info;
  std::string name;
  if (!GoodPath(path) || pf::StatFile(path.view(), &info, &name) != 0) return -1;
  int bits = 0;
  if (!info.writable) bits |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') bits |= kAttrHidden;
  if (info.is_directory) {
    bits |= kAttrFolder;
  } else if (info.is_regular) {
    bits |= kAttrArchive;
  } else {
    bits |= kAttrSystem;
  }
  return bits;
}

Status DirChange(Slice path) {
  if (!GoodPath(path)) return Fail(Status::kBadInputData, path);
  int err = pf::ChangeFolder(path.view());
  return err == 0 ? Status(Status::kOk) : Fail(StatusOfError(err), path);
}

Status DirMake(Slice path) {
  if (!GoodPath(path)) return Fail(Status::kBadInputData, path);
  int err = pf::MakeFolders(path.view());
  if (err == 0) return Status::kOk;
  return Fail(StatusOfError(err), path);
}

// An empty slice when the folder cannot be read or is longer than kMaxPathLength.
Slice DirCurrent() {
  std::string folder;
  if (pf::CurrentFolder(&folder) != 0 || folder.size() > kMaxPathLength) return Slice();
  return Area().Push(Slice::Of(folder));
}

Slice EnvValue(Slice name) {
  if (!name.ok()) return name;
  return Area().Push(Slice::Of(pf::EnvironmentValue(name.view())));
}

// The name is "TS", the process id, "_" and a counter kept for the process, so calls in one
// process differ. It has no folder part, so it names a file in the current folder. A file already
// of that name is deleted.
Slice TempName(Slice extension) {
  if (!extension.ok()) return extension;
  static unsigned counter = 0;
  AreaMark mark;
  std::string generated = "TS" + std::to_string(pf::ProcessId()) + "_" + std::to_string(++counter);
  Slice name = NameWithExt(Slice::Of(generated), extension);
  if (name.ok()) (void)pf::RemoveFile(name.view());
  return mark.Keep(name);
}

// ---- Building paths -------------------------------------------------------------

Slice NameWithExt(Slice name, Slice extension) {
  if (!name.ok()) return name;
  if (!extension.ok()) return extension;
  // An empty extension gives a copy of the name with no dot added.
  if (extension.empty()) return Copy(name);
  return Concat({name, Slice("."), extension});
}

// Splits the path into a drive (up to the first colon), a folder (up to the last slash or
// backslash), a base name, and an extension after the last dot of the file part. It then joins the
// parts asked for: "C:\data\inv.txt" with drive, folder and name gives "C:\data\inv".
Slice PathPart(Slice path, int parts) {
  if (!path.ok()) return path;
  std::string_view p = path.view();
  size_t colon = p.find(':');
  std::string_view drive = colon == std::string_view::npos ? std::string_view() : p.substr(0, colon + 1);
  std::string_view rest = p.substr(drive.size());
  size_t slash = rest.find_last_of("\\/");
  bool has_slash = slash != std::string_view::npos;
  std::string_view directory = has_slash ? rest.substr(0, slash) : std::string_view();
  std::string_view file = has_slash ? rest.substr(slash + 1) : rest;
  size_t dot = file.rfind('.');
  std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);

  std::string out;
  if (parts & kPartDrive) out += drive;
  if (parts & kPartDirectory) out += directory;
  if (parts & kPartName) {
    bool before = parts & (kPartDrive | kPartDirectory);
    bool rooted = (parts & kPartDirectory) && has_slash;
    // A backslash goes before the name when the folder part was asked for and the path had one, or
    // after a non-empty prefix not ending in a colon. Drive and name alone give "C:inv".
    if (before && (rooted || (!out.empty() && out.back() != ':'))) out.push_back('\\');
    out += base;
  }
  // The dot is added only when the file part has one.
  if ((parts & kPartExtension) && dot != std::string_view::npos) {
    out.push_back('.');
    out += extension;
  }
  return Area().Push(Slice::Of(out));
}

// The kKindLowerCase bit is stripped to pick the text, which is lowered afterwards. Kind 2 gives
// "DIR", and kind 2 with that bit gives "dir". Out-of-range kinds give an empty slice.
Slice KindExtension(int kind) {
  static constexpr const char* kExtensions[] = {"", "FD", "DIR", "NDX", "TMP", "TXT"};
  static_assert(sizeof kExtensions / sizeof kExtensions[0] == kKindText + 1);
  int number = kind & ~kKindLowerCase;
  if (number < 0 || number > kKindText) return Slice();
  Slice ext(kExtensions[number]);
  return (kind & kKindLowerCase) ? Lower(ext) : ext;
}

}  // namespace tessaly
