// The table of screen definitions and the stack of open screen instances
// (runtime array 4), loading screens from their files, and the screen's
// options.
//
// An instance's memory is one block of the Screens area:
//
//   0              L             2L             2L+R           2L+2R
//   +--------------+--------------+--------------+--------------+
//   | screen buffer| saved buffer | record copy 1| record copy 2|
//   +--------------+--------------+--------------+--------------+
//   L = data length of the definition, R = record length of its main file
//   (both may be 0; the block holds at least one byte).

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/memory_blocks.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/values/dates.h"
#include "ui/screen_internal.h"

namespace tessaly {

namespace {

// Instances are copied in and out of runtime array 4 byte by byte.
static_assert(std::is_trivially_copyable_v<ScreenInstance>);

// The `_SCRSTAT` bits a load clears before it starts.
constexpr uint16_t kLoadClearedBefore = 0xF8;
// The maker's address at the end of a layout's title.
constexpr char kMakerAddress[] = "www.tessaly.org";

// Keeps a table of compiled screen definitions and a stack of open instances held in runtime array
// 4, and loads screens either from their definition files or from inline field lists. A load looks
// up a definition by name; if none exists, it reads the options and layout and compiles one. It
// then opens an instance whose block holds its buffers, draws the layout and pushes the extra
// text. Instances reference-count their definitions, and a definition is freed when its last
// instance closes. One shared table tracks the current instance and definition, and each switch
// sets aside the leaving instance's main-file record buffers and restores those of the entering
// one.
struct Table {
  std::vector<std::unique_ptr<ScreenDefinition>> definitions;
  std::vector<uint64_t> load_order;  // per slot: when it was loaded
  // Stamped into load_order on each add, so a later load always gets a larger stamp; only
  // ScreenResetAll sets it back to zero.
  uint64_t loads = 0;
  // -1 when no instance is current, else an index into runtime array 4 that is kept in step when
  // instances below it close.
  int current_instance = -1;
  // Mirrors the current instance's definition number and is cleared when that definition is freed.
  int current_definition = -1;
};
Table g;

// Negative or past-the-end numbers give null, which callers treat as no instance.
ScreenInstance* InstanceRecord(int n) {
  if (n < 0 || n >= rtarray::Count(rtarray::kScreens)) return nullptr;
  return static_cast<ScreenInstance*>(rtarray::Get(rtarray::kScreens, n));
}

// The slot stays in the vector, empty, so other definition numbers keep their meaning and
// AddDefinition can reuse it.
void FreeDefinition(int number) {
  if (number < 0 || number >= static_cast<int>(g.definitions.size())) return;
  g.definitions[static_cast<size_t>(number)].reset();
  if (g.current_definition == number) g.current_definition = -1;
}

// Among loaded definitions sharing a name, the one with the highest stamp wins, e.g. stamps 2 and
// 5 give the slot stamped 5; empty slots are skipped and -1 means no match.
int FindDefinitionByName(const std::string& name) {
  int found = -1;
  uint64_t latest = 0;
  for (size_t i = 0; i < g.definitions.size(); ++i) {
    const auto& d = g.definitions[i];
    if (d && d->name == name && (found < 0 || g.load_order[i] > latest)) {
      found = static_cast<int>(i);
      latest = g.load_order[i];
    }
  }
  return found;
}

// The main file's buffers go aside when another instance becomes current.
void TakeRecordCopies(ScreenInstance* inst) {
  // An instance without a main file, or with callbacks off, keeps no copies.
  if ((inst->state & kStateCallbacksOff) != 0 || inst->file == 0) return;
  RecordBuffers b = FileRecordBuffers(inst->file);
  // Copies the shorter of the file's buffer length and the record length fixed at open, e.g. a
  // 100-byte file buffer and record length 80 copy 80 bytes each, so neither side is overrun.
  uint16_t n = std::min(b.length, inst->record_length);
  if (b.current == nullptr || n == 0) return;
  std::memcpy(inst->record_copies, b.current, n);
  // The file's saved buffer goes record_length bytes further on, into the second copy.
  std::memcpy(inst->record_copies + inst->record_length, b.saved, n);
  inst->copies_taken = true;
}

void PutRecordCopiesBack(ScreenInstance* inst) {
  if (!inst->copies_taken) return;
  // The flag drops before the checks, so copies taken earlier are discarded if callbacks were
  // turned off meanwhile or nothing can be copied.
  inst->copies_taken = false;
  if ((inst->state & kStateCallbacksOff) != 0 || inst->file == 0) return;
  RecordBuffers b = FileRecordBuffers(inst->file);
  uint16_t n = std::min(b.length, inst->record_length);
  if (b.current == nullptr || n == 0) return;
  std::memcpy(b.current, inst->record_copies, n);
  std::memcpy(b.saved, inst->record_copies + inst->record_length, n);
}

// Makes instance n current without touching the one that was.
void EnterInstance(int n) {
  ScreenInstance* inst = InstanceRecord(n);
  // An invalid number leaves neither a current instance nor a current definition.
  if (inst == nullptr) {
    g.current_instance = -1;
    g.current_definition = -1;
    return;
  }
  g.current_instance = n;
  g.current_definition = inst->definition;
  if (const ScreenDefinition* def = ScreenDefinitionAt(inst->definition)) {
    // Each instance entered installs its own definition's key map.
    SetWord(kKeyMap, static_cast<uint16_t>(def->key_map));
  }
  // Restores this instance's record buffers last; taking the leaving instance's copies is the
  // caller's job and must come first.
  PutRecordCopiesBack(inst);
}

// Pops the parameter set it pushed on every return path.
class PushedSet {
 public:
  PushedSet() = default;
  PushedSet(const PushedSet&) = delete;
  PushedSet& operator=(const PushedSet&) = delete;
  // Pops only when its own push or load succeeded, so a failed push never pops another set.
  ~PushedSet() {
    if (pushed_) (void)ParameterSetPop();
  }
  Status Push(Slice set) {
    Status s = ParameterSetPush(set);
    pushed_ = s.ok();
    return s;
  }
  Status Load(Slice file, int number) {
    Status s = ParameterSetLoad(file, 1, number);
    // A screen without options file has an empty parameter set.
    if (s == Status::kFileNotFound) {
      // The failed load's detail is cleared so a missing options file leaves no error behind.
      ClearDetail();
      s = ParameterSetPush(Slice());
    }
    pushed_ = s.ok();
    return s;
  }

 private:
  bool pushed_ = false;
};

// Reads the layout lines of the screen into `source`: -1 when the file
// cannot be opened, else 0 or the negated status of the reader.
int ReadLayout(Slice pan, int number, screens::ScreenSource* source, int load_mode) {
  // DefinitionLines leaves count lines at the end of the line queue; a negative count goes back to
  // the caller unchanged.
  int count = DefinitionLines(pan, 2, number);
  if (count < 0) return count;
  int first = strtab::Count(strtab::kLineQueue) - count;
  for (int i = 0; i < count; ++i) {
    // A mark scoped to each line, so string-area use by the reader is bounded per line rather than
    // per layout.
    AreaMark mark;
    screens::ReadLayoutLine(strtab::Get(strtab::kLineQueue, first + i), source, load_mode);
  }
  // Removes exactly count lines from the end, restoring the queue to what it held before the call.
  for (int i = 0; i < count; ++i) {
    (void)strtab::Delete(strtab::kLineQueue, strtab::Count(strtab::kLineQueue) - 1);
  }
  return 0;
}

// " title  |  date  |  database  |  address  ": the date with its four-digit
// year, the database only when there is one; the working folder is no
// business of the person at the counter.
std::string LayoutTitle(const std::string& text) {
  AreaMark mark;
  // E.g. text "Orders" and database "SALES" give " Orders  |  date  |  SALES  |  " then
  // kMakerAddress and two spaces; if today's date cannot be built its part is empty but its
  // separators remain.
  std::string title = " ";
  // An empty text falls back to the environment description.
  title += text.empty() ? GetEnvironment(kEnvDescription).str() : text;
  title += "  |  ";
  Slice today = DateFromNumber(TodayDate());
  if (today.ok()) title += FormatDate(today, 2).str();
  Slice database = Trim(DatabaseParameter(2));
  if (database.ok() && !database.empty()) {
    title += "  |  ";
    title += database.str();
  }
  title += "  |  ";
  title += kMakerAddress;
  title += "  ";
  return title;
}

// Draws the layout's labels and title in the instance's window.
Status DrawLayout(const ScreenDefinition& def, WindowId window) {
  // Without a window there is nothing to draw, and that is not an error.
  if (window == kNoWindow) return Status::kOk;
  WindowLayer& layer = Windows();
  if (def.has_title) {
    std::string title = LayoutTitle(def.title_text);
    Status s = layer.SetWindowTitle(window, Slice::Of(title));
    if (!s.ok()) return s;
  }
  // Stops at the first label the window layer refuses, leaving earlier labels drawn.
  for (const ScreenLabel& label : def.labels) {
    Status s = layer.StaticText(window, label.row, label.column, Slice::Of(label.text));
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

// The definition's size option is applied first and the caller's size after it, so the caller's
// setting comes last.
void ApplySizes(const ScreenDefinition& def, Slice caller_size) {
  AreaMark mark;
  ScreenGeometrySet(screens::DefinitionOption(def, kKwScreenSize));
  ScreenGeometrySet(caller_size);
}

}  // namespace

namespace screens {

// Reuses the first empty slot or appends one, e.g. slots [A, empty, B] put the new definition in
// slot 1 with a stamp newer than B's; the slot number is stored in the definition and returned.
int AddDefinition(std::unique_ptr<ScreenDefinition> definition) {
  size_t slot = 0;
  while (slot < g.definitions.size() && g.definitions[slot]) ++slot;
  if (slot == g.definitions.size()) {
    g.definitions.emplace_back();
    g.load_order.push_back(0);
  }
  definition->number = static_cast<int>(slot);
  g.definitions[slot] = std::move(definition);
  g.load_order[slot] = ++g.loads;
  return static_cast<int>(slot);
}

// Null for numbers out of range and for freed slots.
ScreenDefinition* MutableDefinition(int number) {
  if (number < 0 || number >= static_cast<int>(g.definitions.size())) return nullptr;
  return g.definitions[static_cast<size_t>(number)].get();
}

// The definition's own parameter text is pushed only for this lookup; a value at least two
// characters long and wrapped in % at both ends, like "%NAME%", goes through ExpandNames, and Keep
// holds the result past the mark.
Slice DefinitionOption(const ScreenDefinition& definition, int keyword, int item) {
  AreaMark mark;
  Status s = ParameterSetPush(Slice::Of(definition.parameters));
  if (!s.ok()) return Slice::Error(s);
  Slice value = ParameterValue(keyword, item);
  (void)ParameterSetPop();
  if (value.ok() && value.size() >= 2 && StartsAndEndsWithPair(value, '%')) {
    value = ExpandNames(value);
  }
  return mark.Keep(value);
}

}  // namespace screens

// ---- Loading -------------------------------------------------------------------------------

Status ScreenLoad(const ScreenLoadRequest& request) {
  if (!request.file.ok()) return request.file.status();
  AreaMark mark;
  // The mode is read before the bits are cleared; clear_after then clears the mode bits on every
  // return path.
  const int load_mode = Word(kScrStat) & kScrStatLoadMode;
  (void)ClearBits(kScrStat, kLoadClearedBefore);
  struct ClearModeAfter {
    ~ClearModeAfter() { (void)ClearBits(kScrStat, kScrStatLoadMode); }
  } clear_after;

  // Without a name, file and number make one, e.g. file "ORD" and number 3 give "ORD3".
  std::string name = request.name.ok() && !request.name.empty()
                         ? request.name.str()
                         : request.file.str() + std::to_string(request.number);
  int number = FindDefinitionByName(name);
  if (number >= 0) {
    // A definition already loaded under this name is reused and only its sizes are applied again.
    ApplySizes(*g.definitions[static_cast<size_t>(number)], request.size);
  } else {
    // The options stay pushed until this block ends, so the geometry, the layout reader and
    // Compile all see them.
    PushedSet options;
    Status s = options.Load(DefinitionFileName(request.file, kDefMenu), request.number);
    if (!s.ok()) return RecordError(1, ErrorArea::kScreens, s);
    {
      AreaMark inner;
      ScreenGeometrySet(ParameterValue(kKwScreenSize));
      ScreenGeometrySet(request.size);
    }
    screens::ScreenSource source;
    source.name = name;
    Slice pan = DefinitionFileName(request.file, kDefScreen);
    int read = ReadLayout(pan, request.number, &source, load_mode);
    // A missing layout file is refused unless the load mode has kLoadMissingWarns; with it, the
    // screen compiles from the options alone.
    if (read == -1 && (load_mode & kLoadMissingWarns) == 0) {
      return FailWithDetail(ErrorArea::kScreens, Status::kFileNotFound, pan);
    }
    // Reader failures come back negated, e.g. -7 is recorded as status 7.
    if (read < -1) return RecordError(1, ErrorArea::kScreens, Status(static_cast<uint16_t>(-read)));
    s = screens::Compile(source, request.main_file, load_mode, &number);
    if (!s.ok()) return RecordError(1, ErrorArea::kScreens, s);
  }

  // Opening makes the new instance current, so each ScreenCloseInstance(-1) below closes it again.
  Status s = ScreenOpenInstance(number);
  if (!s.ok()) return s;
  s = DrawLayout(*g.definitions[static_cast<size_t>(number)], ScreenCurrentInstance()->window);
  if (!s.ok()) {
    (void)ScreenCloseInstance(-1);
    return s;
  }
  // The first field focus takes it (and pops it).
  s = strtab::Push(strtab::kExtraText, request.extra.ok() ? request.extra : Slice());
  // A failed push also closes the instance, so a failed load leaves no instance of its own open.
  if (!s.ok()) (void)ScreenCloseInstance(-1);
  return s;
}

Status ScreenOpenFieldList(Slice spec, int flags, int main_file) {
  if (!spec.ok()) return spec.status();
  AreaMark mark;
  // Load-mode handling matches ScreenLoad: read first, cleared on every return.
  const int load_mode = Word(kScrStat) & kScrStatLoadMode;
  (void)ClearBits(kScrStat, kLoadClearedBefore);
  struct ClearModeAfter {
    ~ClearModeAfter() { (void)ClearBits(kScrStat, kScrStatLoadMode); }
  } clear_after;

  std::string fields, options;
  screens::SplitFieldList(spec, &fields, &options);
  PushedSet set;
  // The options set stays pushed through Compile and the opening of the instance, and pops when
  // the function returns.
  Status s = set.Push(Slice::Of(options));
  if (!s.ok()) return s;
  screens::ScreenSource source;
  source.list_flags = flags;
  screens::ReadFieldList(Slice::Of(fields), &source, load_mode);
  // The name is derived from the fields that ReadFieldList has just filled in.
  source.name = screens::InlineScreenName(source.fields);
  int number = -1;
  s = screens::Compile(source, main_file, load_mode, &number);
  if (!s.ok()) return RecordError(1, ErrorArea::kScreens, s);
  s = ScreenOpenInstance(number);
  // No instance holds the just-compiled definition after a failed open, so it is freed here.
  if (!s.ok()) FreeDefinition(number);
  return s;
}

// ---- Instances ---------------------------------------------------------------------------------

Status ScreenOpenInstance(int definition) {
  ScreenDefinition* def = screens::MutableDefinition(definition);
  if (def == nullptr) return Status::kScreenStructError;
  ScreenInstance inst;
  inst.definition = definition;
  inst.file = def->main_file;
  // Without a main file the record length is 0 and the block has no room for copies.
  inst.record_length = inst.file != 0 ? RecordLength(inst.file) : 0;
  size_t length = static_cast<size_t>(def->data_length);
  // E.g. data length 120 and record length 80 give 400 bytes: buffer at 0, saved at 120, copies at
  // 240 and 320.
  size_t size = 2 * length + 2 * static_cast<size_t>(inst.record_length);
  char* block = static_cast<char*>(BlockAllocate(ErrorArea::kScreens, std::max<size_t>(size, 1), ' '));
  if (block == nullptr) return RecordError(1, ErrorArea::kScreens, Status(Status::kOutOfMemory));
  inst.buffer = block;
  inst.saved = block + length;
  inst.record_copies = block + 2 * length;
  {
    AreaMark mark;
    int index = Integer(screens::DefinitionOption(*def, kKwIndex));
    // A missing, zero or negative index option gives 1.
    inst.index = index > 0 ? index : 1;
  }
  // The instance draws into whichever window is on top when it opens.
  inst.window = Windows().TopWindow();

  // The new record goes one past the last, on top of the stack.
  int n = rtarray::Count(rtarray::kScreens);
  Status s = rtarray::Store(rtarray::kScreens, n, &inst, sizeof inst);
  if (!s.ok()) {
    (void)BlockFree(ErrorArea::kScreens, block);
    return s;
  }
  ++def->references;
  // Switching takes the record copies of the instance being left before entering this one.
  return ScreenSwitchTo(n);
}

Status ScreenCloseInstance(int instance) {
  // -1 means the current instance.
  int n = instance < 0 ? g.current_instance : instance;
  ScreenInstance* inst = InstanceRecord(n);
  if (inst == nullptr) return Status::kScreenStructError;
  int definition = inst->definition;
  // The free status is what the call returns; deletion and the definition release go ahead
  // regardless.
  Status freed = BlockFree(ErrorArea::kScreens, inst->buffer);
  (void)rtarray::Delete(rtarray::kScreens, n);

  if (ScreenDefinition* def = screens::MutableDefinition(definition)) {
    // The definition is freed when its last instance closes.
    if (--def->references <= 0) FreeDefinition(definition);
  }
  int count = rtarray::Count(rtarray::kScreens);
  if (g.current_instance == n) {
    // The one below becomes current, e.g. closing 1 of three enters 0, closing 0 of two enters the
    // new 0, and closing the only one gives -1, which leaves nothing current.
    EnterInstance(std::min(n - 1 >= 0 ? n - 1 : 0, count - 1));
  } else if (g.current_instance > n) {
    // A current index above the closed one drops by one to follow the deletion.
    --g.current_instance;
  }
  // Geometry is reset after every close, whichever instance it was.
  ScreenGeometryReset();
  return freed;
}

Status ScreenSwitchTo(int instance) {
  ScreenInstance* target = InstanceRecord(instance);
  if (target == nullptr) return Status::kScreenStructError;
  // Re-entering the current instance takes no copies; EnterInstance still reinstalls its key map.
  if (instance != g.current_instance) {
    if (ScreenInstance* leaving = InstanceRecord(g.current_instance)) TakeRecordCopies(leaving);
  }
  EnterInstance(instance);
  return Status::kOk;
}

int ScreenInstanceCount() { return rtarray::Count(rtarray::kScreens); }

// -1 when the stored index no longer names an instance.
int ScreenCurrentNumber() {
  return InstanceRecord(g.current_instance) != nullptr ? g.current_instance : -1;
}

ScreenInstance* ScreenInstanceAt(int instance) { return InstanceRecord(instance); }

ScreenInstance* ScreenCurrentInstance() { return InstanceRecord(g.current_instance); }

const ScreenDefinition* ScreenDefinitionAt(int definition) {
  return screens::MutableDefinition(definition);
}

const ScreenDefinition* ScreenCurrentDefinition() {
  // A definition counts as current only while an instance is current.
  if (ScreenCurrentInstance() == nullptr) return nullptr;
  return screens::MutableDefinition(g.current_definition);
}

// Counts occupied slots only; freed slots in between are not counted.
int ScreenDefinitionCount() {
  return static_cast<int>(std::count_if(g.definitions.begin(), g.definitions.end(),
                                        [](const auto& d) { return d != nullptr; }));
}

void ScreenResetAll() {
  // Blocks are freed last to first before the array is dropped; the table reset then destroys the
  // definitions and restarts the load stamps.
  for (int n = rtarray::Count(rtarray::kScreens) - 1; n >= 0; --n) {
    if (ScreenInstance* inst = InstanceRecord(n)) {
      (void)BlockFree(ErrorArea::kScreens, inst->buffer);
    }
  }
  rtarray::Free(rtarray::kScreens);
  g = Table();
  screens::ResetGeometryAll();
}

Status ScreenTakeSaved() {
  ScreenInstance* inst = ScreenCurrentInstance();
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (inst == nullptr || def == nullptr) return Status::kScreenEnviron;
  // Copies the whole data length, so the saved buffer matches the screen buffer; record copies are
  // not touched.
  std::memcpy(inst->saved, inst->buffer, static_cast<size_t>(def->data_length));
  return Status::kOk;
}

Slice ScreenOption(int keyword, int item) {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  // No current screen gives an empty slice, not an error.
  if (def == nullptr) return Slice();
  return screens::DefinitionOption(*def, keyword, item);
}

}  // namespace tessaly
