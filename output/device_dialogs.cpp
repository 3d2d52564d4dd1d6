// The device selection, the file dialog kinds and their headless answers.

#include "output/device_dialogs.h"

#include <string>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/messages.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/io/choices.h"
#include "data/io/streams.h"
#include "output/device.h"
#include "output/printer_config.h"

namespace tessaly {
namespace {

// g_dialogs never becomes null: InstallDeviceDialogs swaps null for these headless answers.
HeadlessDeviceDialogs g_headless;
DeviceDialogs* g_dialogs = &g_headless;

// Items are 1-based for Item. The 4th and 5th are both "DAT", and kinds 1 and 10 use the 5th.
constexpr char kKindExtensions[] = "PPN,PAN,STP,DAT,DAT,PDC,PRX,KVA,PMT,PDF,TXT,PDI,HLP,CFG";

struct DialogKind {
  int kind;
  int message;
  int extension_item;  // in kKindExtensions
  const char* default_suffix;  // after the application code; null for none
};
// Kind 10 shares kind 1's message and extension but has no default name. Kind 9 is absent, so it
// finds nothing.
constexpr DialogKind kFileKinds[] = {
    {1, 61, 5, "DICC.DAT"}, {2, 62, 2, nullptr}, {3, 63, 6, nullptr}, {4, 64, 7, nullptr},
    {5, 65, 8, nullptr},    {6, 66, 1, "MENU.PPN"}, {7, 67, 10, nullptr}, {8, 68, 11, nullptr},
    {10, 61, 5, nullptr},
};
static_assert(sizeof(kFileKinds) / sizeof(kFileKinds[0]) == 9);

// Only the low seven bits are compared, so 0x81 finds kind 1 with its flag ignored. Any unlisted
// kind gives null.
const DialogKind* FindDialogKind(int kind) {
  for (const DialogKind& k : kFileKinds) {
    if (k.kind == (kind & 0x7F)) return &k;
  }
  return nullptr;
}

// Which controls each offered device enables (speed, line format, Lines,
// Width, Step, View).
constexpr int kPrinterControls = kSelectLines | kSelectWidth | kSelectStep;
// Indexed by the device's 1-based position in kDeviceNames minus one. Each entry holds the
// SelectionControl bits.
constexpr int kDeviceControls[kDeviceNameCount] = {
    kPrinterControls,                                                // CON
    kPrinterControls, kPrinterControls, kPrinterControls,            // LPT1-3
    kPrinterControls, kPrinterControls, kPrinterControls,            // LPT4-6
    kPrinterControls | kSelectView, kPrinterControls | kSelectView,  // PDF, TXT
    kSelectSpeed | kSelectLineFormat | kPrinterControls,             // COM1:
    kSelectSpeed | kSelectLineFormat | kPrinterControls,             // COM2:
    0, 0,                                                            // DEV, WINPRN
};

}  // namespace

// ---- Headless answers ---------------------------------------------------------------------

Slice HeadlessDeviceDialogs::SelectDevice(Slice) { return BatchAnswer(); }

// Always fails, naming the printer configuration file.
Status HeadlessDeviceDialogs::ConfigurePrinter(int) {
  return SetDetail(Status::kFeatureRemoved, kPrinterConfigName);
}

Slice HeadlessDeviceDialogs::ChooseOutputFile(int, bool) { return BatchAnswer(); }

DeviceDialogs* InstallDeviceDialogs(DeviceDialogs* dialogs) {
  DeviceDialogs* previous = g_dialogs;
  g_dialogs = dialogs != nullptr ? dialogs : &g_headless;
  return previous;
}

DeviceDialogs& CurrentDeviceDialogs() { return *g_dialogs; }

// ---- The device selection -------------------------------------------------------------------

Slice SelectDevice(Slice proposed) {
  (void)SetBits(kSysCompat, 0x80);
  AreaMark mark;
  // The compatibility bit is set even when nothing is chosen. A failed or empty answer returns
  // empty and leaves the stored selection as it was. Keep holds the answer past the mark.
  Slice chosen = Trim(CurrentDeviceDialogs().SelectDevice(proposed));
  if (!chosen.ok() || chosen.empty()) return mark.Keep(Slice());
  (void)strtab::Set(kOutputTable, kSelectedDeviceItem, chosen);
  return mark.Keep(chosen);
}

Slice SelectedDevice() { return strtab::Get(kOutputTable, kSelectedDeviceItem); }

int SelectionControls(Slice device_name) {
  int n = ItemPosition(kDeviceNames, Trim(device_name), ',');
  // A name not in the list has position 0 and enables no controls.
  return n > 0 ? kDeviceControls[n - 1] : 0;
}

int SelectionPrinter(Slice device_name) {
  return ItemPosition(kPrinterPorts, Trim(device_name), ',');
}

// For a serial port the speed follows the name with no separator: "COM1:" with "9600" and "N,8,1"
// gives "COM1:9600,N,8,1". Each enabled, non-empty field then gets its mark, which carries its own
// leading blank. "LPT1" with lines "60" and step "2" gives "LPT1 /LP:60 /ST:2". A filled field
// whose control the device lacks is skipped.
Slice BuildSelection(const SelectionParts& p) {
  AreaMark mark;
  int controls = SelectionControls(p.name);
  std::string spec = (p.target.ok() && !p.target.empty() ? p.target : p.name).str();
  if (controls & kSelectSpeed) {
    spec += Trim(p.speed).str() + "," + Trim(p.line_format).str();
  }
  const Slice fields[] = {p.lines, p.width, p.step, p.view};
  const int bits[] = {kSelectLines, kSelectWidth, kSelectStep, kSelectView};
  for (int i = 0; i < 4; ++i) {
    Slice value = fields[i].ok() ? Trim(fields[i]) : Slice();
    if (!(controls & bits[i]) || value.empty()) continue;
    spec += Item(kSelectionMarks, ',', i + 1).str() + value.str();
  }
  return mark.Keep(Slice::Of(spec));
}

// ---- File dialog kinds -------------------------------------------------------------------------

Slice FileKindExtension(int kind) {
  const DialogKind* k = FindDialogKind(kind);
  return k == nullptr ? Slice() : Item(kKindExtensions, ',', k->extension_item);
}

// For kind 8, the pattern "*.TXT" fills message 68 twice. The all-files entry from message 60
// follows after a comma.
Slice FileKindFilter(int kind) {
  const DialogKind* k = FindDialogKind(kind);
  if (k == nullptr) return Slice();
  AreaMark mark;
  Slice pattern = Concat("*.", FileKindExtension(kind));
  Slice own = FormatMessage(kMessageLimit, Message(k->message), pattern, pattern);
  Slice all = FormatMessage(kMessageLimit, Message(60), Slice("*.*"), Slice("*.*"));
  return mark.Keep(Join(own, ",", all));
}

Slice FileKindDefaultName(int kind) {
  const DialogKind* k = FindDialogKind(kind);
  if (k == nullptr || k->default_suffix == nullptr) return Slice();
  AreaMark mark;
  Slice code = ApplicationCode();
  if (code.empty()) code = "??";
  return mark.Keep(Concat(code, k->default_suffix));
}

// The current folder is saved before the dialog and restored after it, even when nothing is
// chosen. The answer is copied out first and placed back on the area under Keep.
Slice ChooseOutputFile(int kind, bool save) {
  AreaMark mark;
  std::string folder;
  if (kind & 0x80) folder = DirCurrent().str();
  Slice chosen = CurrentDeviceDialogs().ChooseOutputFile(kind, save);
  std::string kept = chosen.ok() ? chosen.str() : std::string();
  if (!folder.empty()) (void)DirChange(Slice::Of(folder));
  return mark.Keep(Slice::Of(kept));
}

}  // namespace tessaly
