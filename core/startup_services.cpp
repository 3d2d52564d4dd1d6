/*
 * Routes each startup service of the runtime through one process-wide table of optional callbacks.
 * A function in namespace service calls the installed callback when one is set; otherwise it uses
 * a built-in default, or fails with kFeatureRemoved and a detail naming the absent part. The
 * defaults set the system words, read INPUT files whole into four fixed slots and hand them out
 * line by line, append log lines to a file, and look in the environment for a display. OpenInput,
 * ReadInputLine and CloseInput also keep a per-stream record of path and lines read, whichever
 * callback serves the stream, so that an over-long line is reported with its file and line number.
 */
#include "core/startup_services.h"

#include <map>
#include <memory>
#include <string>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tessaly {
namespace {

// A function-local static, so the table is built on first use by any caller.
StartupServices& Installed() {
  static StartupServices services;
  return services;
}

// Returns kFeatureRemoved with the detail set to the absent part, e.g. "expression evaluator".
Status Missing(const char* what) { return SetDetail(Status::kFeatureRemoved, what); }

// The defaults of the system words, for a run without the expression layer.
struct WordDefault {
  SysWord word;
  uint16_t value;
};
constexpr WordDefault kWordDefaults[] = {
    {kDevHig, 24}, {kDevWid, 80}, {kLastKey, 4},  {kUpStat, 1},  {kLb, 128},
    {kTrace, 1},   {kPrecis, 2},  {kBYear, 2000}, {kBkYear, 80},
};
static_assert(sizeof kWordDefaults / sizeof kWordDefaults[0] == 9);

void DefaultCreateVariables() {
  // Every system word is zeroed first, so any word absent from kWordDefaults starts at 0; the
  // table then sets nine of them, e.g. kDevWid becomes 80.
  for (int i = 0; i < kSysWordCount; ++i) SetWord(i, 0);
  for (const WordDefault& d : kWordDefaults) SetWord(d.word, d.value);
}

// The INPUT file read by the core itself: the whole file, handed out line by
// line.
struct InputReader {
  std::string text;
  // Offset of the next unread byte in text; open marks the slot as in use.
  size_t position = 0;
  bool open = false;
};
constexpr int kInputReaders = 4;
// Stream numbers are the slot plus 100, so the four slots answer to 100-103; ReaderOf reverses
// this.
constexpr int kFirstInputNumber = 100;
InputReader g_readers[kInputReaders];

// Takes the first free slot, loads the whole file and returns its stream number. Otherwise it
// returns -1 with *status (when given) set to the failure, with the path as detail: kBadInputData
// for an empty or error path, kDataOutBound when all four slots are open, kFileNotFound when the
// file cannot be opened, kDiskReadError on a failed read.
int DefaultOpenInput(Slice path, Status* status) {
  auto fail = [&](Status s) {
    if (status != nullptr) *status = SetDetail(s, path);
    return -1;
  };
  if (!path.ok() || path.empty()) return fail(Status::kBadInputData);
  int slot = 0;
  while (slot < kInputReaders && g_readers[slot].open) ++slot;
  if (slot == kInputReaders) return fail(Status::kDataOutBound);
  std::unique_ptr<platform::File> file;
  if (platform::OpenFile(path.view(), platform::kOpenRead, &file) != 0) {
    return fail(Status::kFileNotFound);
  }
  InputReader& r = g_readers[slot];
  r.text.clear();
  r.position = 0;
  char buffer[4096];
  // Reads 4096-byte chunks at a growing offset until a read returns 0.
  for (int64_t at = 0;;) {
    int64_t n = file->ReadAt(at, buffer, sizeof buffer);
    if (n < 0) return fail(Status::kDiskReadError);
    if (n == 0) break;
    r.text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  // The slot counts as open only once the whole file is in memory.
  r.open = true;
  if (status != nullptr) *status = Status::kOk;
  return kFirstInputNumber + slot;
}

// Returns null for a number outside 100-103 or for a closed slot, e.g. 99, or 101 after it was
// closed.
InputReader* ReaderOf(int stream) {
  int slot = stream - kFirstInputNumber;
  if (slot < 0 || slot >= kInputReaders || !g_readers[slot].open) return nullptr;
  return &g_readers[slot];
}

// Returns the next line without its line end, or an error slice: kDiskIo once the text is used up,
// kStringTooLong for a line over kMaxTextLength. CR, LF and CR LF each end a line. For "a\r\nb"
// the first call finds CR at 1, skips the LF, leaves position at 3 and returns "a"; the second
// returns "b"; the third returns kDiskIo.
Slice DefaultReadInputLine(int stream) {
  InputReader* r = ReaderOf(stream);
  if (r == nullptr || r->position >= r->text.size()) return Slice::Error(Status::kDiskIo);
  // A Ctrl-Z that ends the file is not data.
  if (r->position + 1 == r->text.size() && r->text[r->position] == 26) {
    r->position = r->text.size();
    return Slice::Error(Status::kDiskIo);
  }
  size_t end = r->text.find_first_of("\r\n", r->position);
  size_t next;
  if (end == std::string::npos) {
    end = next = r->text.size();
  } else {
    next = end + 1;
    // LF followed by CR is two line ends, the second giving an empty line.
    if (r->text[end] == '\r' && next < r->text.size() && r->text[next] == '\n') ++next;
  }
  size_t length = end - r->position;
  size_t start = r->position;
  // Position moves past the line before the length test, so an over-long line is consumed and the
  // next call reads the line after it.
  r->position = next;
  if (length > kMaxTextLength) return Slice::Error(Status::kStringTooLong);
  return Area().Push(Slice(r->text.data() + start, static_cast<uint16_t>(length)));
}

void DefaultCloseInput(int stream) {
  // Closing an unknown or already closed stream does nothing; closing frees the slot for the next
  // open.
  if (InputReader* r = ReaderOf(stream)) {
    r->open = false;
    r->text.clear();
  }
}

// Appends text and CR LF to the log only when level shares a bit with the kTrace word: with the
// default kTrace of 1, levels 1 and 3 are written and level 2 is not. The file name is slot 10 of
// the language table, or the application code followed by log.txt when that slot is empty. An
// error slice is written as its code, e.g. "Error #146". If the file cannot be opened, the line is
// dropped without a status.
void DefaultLogLine(Slice text, int level) {
  if ((level & Word(kTrace)) == 0) return;
  AreaMark mark;
  Slice name = strtab::Get(strtab::kLanguage, 10);
  if (!name.ok() || name.empty()) name = Concat(ApplicationCode(), "log.txt");
  if (!name.ok()) return;
  std::string line = text.ok() ? text.str() : "Error #" + std::to_string(text.status().code());
  line += "\r\n";
  std::unique_ptr<platform::File> file;
  int flags = platform::kOpenWrite | platform::kOpenCreate | platform::kOpenAppend;
  if (platform::OpenFile(name.view(), flags, &file) != 0) return;
  (void)file->WriteAt(0, line.data(), line.size());
}

// True when any of the three variables is set and non-empty.
bool DefaultDisplayAvailable() {
  platform::Env& env = platform::CurrentEnv();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    std::optional<std::string> v = env.GetVariable(name);
    if (v && !v->empty()) return true;
  }
  return false;
}

}  // namespace

// Copies the whole table, so every callback left unset in services falls back to its default.
void InstallStartupServices(const StartupServices& services) { Installed() = services; }
const StartupServices& InstalledStartupServices() { return Installed(); }
void ResetStartupServices() { Installed() = StartupServices(); }

namespace service {

void CreateVariables() {
  if (Installed().create_variables) return Installed().create_variables();
  DefaultCreateVariables();
}

// With no callback installed, releasing does nothing.
void ReleaseVariables() {
  if (Installed().release_variables) Installed().release_variables();
}

Status EvaluateForErrors(Slice text) {
  if (Installed().evaluate_for_errors) return Installed().evaluate_for_errors(text);
  return Missing("expression evaluator");
}

Slice EvaluateToText(Slice text) {
  if (Installed().evaluate_to_text) return Installed().evaluate_to_text(text);
  return Slice::Error(Missing("expression evaluator"));
}

Status AssignText(Slice name, Slice value) {
  if (Installed().assign_text) return Installed().assign_text(name, value);
  return Missing("variables");
}

Status LoadDictionary(Slice code, Slice default_folder, Slice folder_list) {
  if (Installed().load_dictionary) {
    return Installed().load_dictionary(code, default_folder, folder_list);
  }
  return Missing("application dictionary");
}

// With no callback installed, both this and CloseDataFiles count as success.
Status DefineFileVariables() {
  if (Installed().define_file_variables) return Installed().define_file_variables();
  return Status::kOk;
}

Status ReindexFiles() {
  if (Installed().reindex_files) return Installed().reindex_files();
  return Missing("data file reorganisation");
}

Status CloseDataFiles() {
  if (Installed().close_data_files) return Installed().close_data_files();
  return Status::kOk;
}

namespace {

// What an open input file is called and how many of its lines were read,
// so that a line that cannot be read names itself.
struct InputName {
  std::string path;
  int64_t lines = 0;
};

std::map<int, InputName>& InputNames() {
  static std::map<int, InputName> names;
  return names;
}

}  // namespace

int OpenInput(Slice path, Status* status) {
  int stream = Installed().open_input ? Installed().open_input(path, status)
                                      : DefaultOpenInput(path, status);
  if (stream >= 0) InputNames()[stream] = InputName{path.ok() ? path.str() : std::string()};
  return stream;
}

// Counts the lines read per stream. Streams not opened through OpenInput get the line back
// unchanged. An over-long line is counted too, so the detail carries that line's own number, e.g.
// 3 for the third line.
Slice ReadInputLine(int stream) {
  Slice line = Installed().read_input_line ? Installed().read_input_line(stream)
                                           : DefaultReadInputLine(stream);
  auto it = InputNames().find(stream);
  if (it == InputNames().end()) return line;
  if (line.ok()) {
    ++it->second.lines;
    return line;
  }
  // The end of the file is no error; anything else is a line that cannot be
  // read whole (longer than a text can be), and skipping it would run the
  // lines after it out of their order.
  if (line.status() == Status::kDiskIo) return line;
  ++it->second.lines;
  std::string detail = platform::ShownPath(it->second.path) + ", line " +
                       std::to_string(it->second.lines) + ": longer than " +
                       std::to_string(kMaxTextLength) + " characters";
  return Slice::Error(SetDetail(Status::kStringTooLong, Slice::Of(detail)));
}

void CloseInput(int stream) {
  // The name is dropped before closing, so a later open that reuses the number starts a fresh
  // count.
  InputNames().erase(stream);
  if (Installed().close_input) return Installed().close_input(stream);
  DefaultCloseInput(stream);
}

void LogLine(Slice text, int level) {
  if (Installed().log_line) return Installed().log_line(text, level);
  DefaultLogLine(text, level);
}

Status RunMainMenu(Slice menu_file) {
  if (Installed().run_main_menu) return Installed().run_main_menu(menu_file);
  return Missing("main menu window");
}

// Returns -1, with no detail set, when no selection callback is installed.
int ChooseItem(Slice title, Slice items) {
  if (Installed().choose_item) return Installed().choose_item(title, items);
  return -1;
}

Slice ChooseItems(Slice title, Slice items) {
  if (Installed().choose_items) return Installed().choose_items(title, items);
  return Slice::Error(Missing("selection window"));
}

bool DisplayAvailable() {
  if (Installed().display_available) return Installed().display_available();
  return DefaultDisplayAvailable();
}

}  // namespace service
}  // namespace tessaly
