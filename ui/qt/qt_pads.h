// The layout of button pads, shared by the Qt layer's pads and choice
// windows and by their tests.
#pragma once

#include <QtCore/QRect>
#include <vector>

#include "ui/qt/qt_windows.h"
#include "ui/window_layer.h"

class QWidget;

namespace tessaly {

struct PadPlan {
  int columns = 0;
  int rows = 0;
  std::vector<QRect> buttons;  // row by row, left to right
};

// Lays out `count` buttons whose longest caption has `longest` characters
// in `area` (pixels), by the rules of ButtonPadSpec.
PadPlan PlanPad(const QRect& area, int count, int longest, const ButtonPadSpec& spec,
                CellMetrics metrics);

// A window's pad area: its content less the geometry margins (the left one
// unless kPadNoLeftMargin).
QRect PadArea(QWidget* canvas, int flags);

}  // namespace tessaly
