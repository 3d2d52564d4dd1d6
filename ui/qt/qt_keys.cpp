// Key translation, the two key maps and the routing of control identifiers.

#include <QtCore/Qt>

#include "ui/qt/qt_windows.h"

namespace tessaly {
namespace {

// The action code of record operation n, as stored in the key maps.
constexpr uint16_t Op(int operation) { return static_cast<uint16_t>(ActionCode(kActRecordOp, operation)); }

// Indexed by key index. Map 1 browses by other keys: F3 and F11 change the
// mode, F4 does nothing.
constexpr uint16_t kKeyMaps[2][kKeyIndexCount] = {
    {kActNext, 0, 0, kActCancel, 0, 0, 0, 0, kActPrevious, kActNext, 0,  // 0-10
     kActHelp, kActRestoreField, Op(13), Op(12), Op(17), Op(7), Op(14), Op(10), Op(9),  // 11-19
     Op(16), Op(16), kActPreviousUp, Op(3), 0, 0, 0, 0, kActNextDown, Op(5), 0, 0,      // 20-31
     kActEndOfHeader},                                                                // 32
    {kActNext, 0, 0, kActCancel, 0, 0, 0, 0, kActPrevious, kActNext, 0,
     kActHelp, kActRestoreField, Op(15), 0, Op(17), Op(7), Op(14), Op(10), Op(9),
     Op(16), Op(15), kActPreviousUp, Op(3), 0, 0, 0, 0, kActNextDown, Op(5), 0, 0,
     kActEndOfHeader},
};
// Each map must have exactly kKeyIndexCount entries, one per key index from 0 to 32. The two maps
// differ only at indexes 13, 14 and 21.
static_assert(sizeof kKeyMaps[0] / sizeof kKeyMaps[0][0] == kKeyIndexCount);

struct QtKey {
  int key;
  int index;
};
// The first match wins. Return and the keypad's Enter both give kKeyEnter.
constexpr QtKey kQtKeys[] = {
    {Qt::Key_Return, kKeyEnter},     {Qt::Key_Enter, kKeyEnter},  {Qt::Key_Tab, kKeyTab},
    {Qt::Key_Backtab, kKeyShiftTab}, {Qt::Key_Escape, kKeyEsc},   {Qt::Key_F1, FunctionKey(1)},
    {Qt::Key_F2, FunctionKey(2)},    {Qt::Key_F3, FunctionKey(3)}, {Qt::Key_F4, FunctionKey(4)},
    {Qt::Key_F5, FunctionKey(5)},    {Qt::Key_F6, FunctionKey(6)}, {Qt::Key_F7, FunctionKey(7)},
    {Qt::Key_F8, FunctionKey(8)},    {Qt::Key_F9, FunctionKey(9)}, {Qt::Key_F10, FunctionKey(10)},
    {Qt::Key_F11, kKeyF11},          {Qt::Key_Up, kKeyUp},        {Qt::Key_PageUp, kKeyPgUp},
    {Qt::Key_Down, kKeyDown},        {Qt::Key_PageDown, kKeyPgDn},
};
static_assert(sizeof kQtKeys / sizeof kQtKeys[0] == 20);

// Identifier ranges and the actions they give, the parameter counted from
// the first identifier of the range.
struct IdRange {
  // ActionOfIdentifier packs the action into the low byte and the parameter above it, shifted by 8
  // bits.
  int first;
  int last;
  int action;
  int parameter_base;
};
constexpr IdRange kIdRanges[] = {
    {1500, 1699, kActMenuItem, 0},       {1700, 1949, kActCommandGroup15, 0},
    {3000, 3020, kActRecordOp, 0},       {3100, 3101, kActRecordOp, kOpConfirm},
    {3600, 3649, kActCommandGroup43, 0}, {3650, 3899, kActCommandGroup44, 0},
};

}  // namespace

int KeyIndexOf(int qt_key, bool shift, bool control) {
  // These two checks run before the table. Tab with Shift counts as Shift+Tab, and End counts only
  // together with Control. End alone is not in the table and gives kKeyOther. Modifiers are
  // ignored for all other keys, so Shift+F1 gives the same index as F1.
  if (qt_key == Qt::Key_Tab && shift) return kKeyShiftTab;
  if (qt_key == Qt::Key_End && control) return kKeyCtrlEnd;
  for (const QtKey& k : kQtKeys) {
    if (k.key == qt_key) return k.index;
  }
  return kKeyOther;
}

int KeyMapAction(int map, int index) {
  if (index < 0 || index >= kKeyIndexCount) return 0;
  // Any map number other than 1 reads map 0. An index out of range gives 0, meaning no action.
  return kKeyMaps[map == 1 ? 1 : 0][index];
}

int ActionOfIdentifier(int id) {
  for (const IdRange& r : kIdRanges) {
    // The first range containing id wins. For example, 1505 gives kActMenuItem | (5 << 8), and
    // 3101 gives kActRecordOp | ((1 + kOpConfirm) << 8). An id in no range gives 0.
    if (id >= r.first && id <= r.last) return r.action | ((id - r.first + r.parameter_base) << 8);
  }
  return 0;
}

}  // namespace tessaly
