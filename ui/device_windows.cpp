// The printer configuration captures, the free device text, and the
// windows a run leaves open.

#include "ui/device_windows.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/choices.h"
#include "output/printer_config.h"
#include "proc/procedures.h"
#include "ui/accept.h"
#include "ui/window_layer.h"

namespace tessaly {
namespace {

// The grid capture covers this many control code fields, and each has kPrinterFieldSize byte
// fields.
constexpr int kControlFieldCount = 10;

// A field text of a capture: 'label':'N3'::'value' and its placement.
std::string NumberField(const std::string& label, int value, int row = 0, int column = 0) {
  // NumberField("Width:", 80) gives "'Width:':'N3'::'80'". Adding row 2 and column 18 appends
  // "/ROW=2;/COL=18". A row of 0 adds no placement.
  std::string field = "'" + label + "':'N3'::'" + std::to_string(value) + "'";
  if (row > 0) field += "/ROW=" + std::to_string(row) + ";/COL=" + std::to_string(column);
  return field;
}

// The values of a confirmed capture ('v1','v2',...) as numbers.
std::vector<int> Values(const std::string& values) {
  std::vector<int> numbers;
  AreaMark mark;
  // Each item is trimmed, unquoted and trimmed again before Integer converts it. Only the ints
  // outlive the area mark, so the temporary slices are released.
  for (Slice item : Split(Slice::Of(values), ',')) numbers.push_back(Integer(Trim(Unquote(Trim(item)))));
  return numbers;
}

WindowDeviceDialogs g_dialogs;

class WindowResources final : public RunResources {
 public:
  int Mark() override { return Windows().WindowCount(); }
  // Closes top windows until the count is back at the mark. It stops early when no top window
  // exists or a close did not lower the count, so a window that refuses to close cannot loop
  // forever.
  void ReleaseTo(int mark) override {
    while (Windows().WindowCount() > mark) {
      int before = Windows().WindowCount();
      WindowId top = Windows().TopWindow();
      if (top == kNoWindow) return;
      (void)Windows().CloseWindow(top, Status::kUserCanceled);
      if (Windows().WindowCount() >= before) return;
    }
  }
};
WindowResources g_window_resources;

}  // namespace

Status ConfigurePrinterWithCaptures(int printer) {
  std::string file, path;
  Status s = ReadPrinterConfigFile(&file, &path);
  if (!s.ok()) return s;
  AreaMark mark;
  std::string title = "   Lpt" + std::to_string(printer) + " Config";

  // A negative byte read from the file is shown as 0.
  std::string first = NumberField(PrinterConfigLabel(file, 11) + ":",
                                  std::max(0, PrinterConfigByte(file, printer, kWidthField, 0))) +
                      "," +
                      NumberField(PrinterConfigLabel(file, 12) + ":",
                                  std::max(0, PrinterConfigByte(file, printer, kLinesField, 0)));
  AcceptResult r = AcceptAndStore(Slice::Of(title), Slice::Of(first));
  // Cancelling returns success, and nothing is written, because the file is saved only at the end.
  if (r.status == Status::kUserCanceled) return mark.Release(Status::kOk);
  if (!r.status.ok()) return mark.Release(r.status);
  std::vector<int> sizes = Values(r.values);
  // With fewer than two values, width and lines keep their old bytes.
  if (sizes.size() >= 2) {
    s = SetPrinterConfigByte(&file, printer, kWidthField, 0, sizes[0]);
    if (s.ok()) s = SetPrinterConfigByte(&file, printer, kLinesField, 0, sizes[1]);
    if (!s.ok()) return mark.Release(s);
  }

  // The longest label over fields 1 to 10 fixes the grid's left edge. With a longest label of 12,
  // bytes 1 to 8 sit at columns 18, 24, up to 60.
  size_t longest = 0;
  for (int f = 1; f <= kControlFieldCount; ++f) {
    longest = std::max(longest, PrinterConfigLabel(file, f).size());
  }
  std::string grid;
  for (int f = 0; f < kControlFieldCount; ++f) {
    for (int b = 1; b <= kPrinterFieldSize; ++b) {
      if (!grid.empty()) grid += ",";
      // Only byte 1 carries the label. Row f+1 shows field f, whose label number is f+1.
      grid += NumberField(b == 1 ? PrinterConfigLabel(file, f + 1) : std::string(),
                          std::max(0, PrinterConfigByte(file, printer, f, b - 1)), f + 1,
                          static_cast<int>(longest) + 6 * b);
    }
  }
  r = AcceptAndStore(Slice::Of(title), Slice::Of(grid));
  if (r.status == Status::kUserCanceled) return mark.Release(Status::kOk);
  if (!r.status.ok()) return mark.Release(r.status);
  std::vector<int> bytes = Values(r.values);
  // Values arrive row by row. With 8 bytes per field, i = 17 is field 2, byte 1. Extra values
  // beyond the grid are ignored.
  for (size_t i = 0; i < bytes.size() && i < kControlFieldCount * kPrinterFieldSize; ++i) {
    s = SetPrinterConfigByte(&file, printer, static_cast<int>(i / kPrinterFieldSize),
                             static_cast<int>(i % kPrinterFieldSize), bytes[i]);
    if (!s.ok()) return mark.Release(s);
  }
  return mark.Release(WritePrinterConfigFile(path, file));
}

Slice AskFreeDevice() {
  AreaMark mark;
  for (;;) {
    // Any non-ok status, cancelling included, gives an empty slice. An empty answer asks again.
    AcceptResult r = AcceptAndStore(Message(82), "'':'A50'");
    if (!r.status.ok()) return mark.Keep(Slice());
    Slice text = Trim(Unquote(Trim(Slice::Of(r.values))));
    if (!text.empty()) return mark.Keep(text);
  }
}

Slice WindowDeviceDialogs::SelectDevice(Slice proposed) {
  AreaMark mark;
  Slice chosen = Trim(HeadlessDeviceDialogs::SelectDevice(proposed));
  // Only the choice "DEV" asks for a free device text; every other choice is returned as chosen.
  if (chosen == Slice("DEV")) chosen = AskFreeDevice();
  return mark.Keep(chosen);
}

void InstallDeviceWindows() {
  (void)InstallDeviceDialogs(&g_dialogs);
  // Lets the run release the windows it opened through WindowResources.
  SetRunResources(RunResourceKind::kWindows, &g_window_resources);
}

}  // namespace tessaly
