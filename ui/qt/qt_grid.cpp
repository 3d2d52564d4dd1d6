// The grid views of the Qt window layer: list views laid out in the grid's
// pixel rules, their events for the grid above, and field controls placed
// over their cells.

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>
#include <algorithm>

#include "ui/qt/qt_windows_internal.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

// At most four grid views exist at once. GridViewCreate takes the lowest free slot; its index is
// both the handle returned and the offset from kListViewIdBase, so slot 2 is registered as control
// 3202.
constexpr int kListViewSlots = 4;
constexpr int kListViewIdBase = 3200;
// Room for the vertical scroll bar when there are more rows than shown.
constexpr int kScrollBarRoom = 24;

// Column types N, L and the digits 1 to 9 count as numeric, and their header and cells are right
// aligned. Any other type, '\0' included, is left aligned.
bool IsNumericType(char type) {
  return type != '\0' && std::string_view("NL123456789").find(type) != std::string_view::npos;
}

// A list view whose clicks, keys and focus go to the grid first.
class GridViewControl : public ListViewControl {
 public:
  // The slot is kept so that every event tells the grid handler which of the layer's views it came
  // from.
  GridViewControl(QtWindowLayer* layer, WindowId window, int slot, QWidget* parent)
      : ListViewControl(layer, window, parent), slot_(slot) {}

  // Until a handler is set, Send returns false, so each event keeps the list view's own behaviour.
  void SetHandler(ListViewEventFn handler, void* context) {
    handler_ = handler;
    context_ = context;
  }

 protected:
  // A key is consumed only when it has a key index and the handler returns true. Keys without an
  // index, or ones the handler declines, fall through to the list view's default handling.
  void keyPressEvent(QKeyEvent* e) override {
    bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    bool control = (e->modifiers() & Qt::ControlModifier) != 0;
    int index = KeyIndexOf(e->key(), shift, control);
    if (index != kKeyOther && Send(ListEvent::kKey, index)) return;
    ListViewControl::keyPressEvent(e);
  }
  // The base press runs first so that the selection already holds the clicked row when Send reads
  // it. The handler's answer is ignored, so a click is never withheld from the view.
  void mousePressEvent(QMouseEvent* e) override {
    ListViewControl::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) (void)Send(ListEvent::kClick, kKeyOther);
    if (e->button() == Qt::RightButton) (void)Send(ListEvent::kRightClick, kKeyOther);
  }
  // Unlike a single click, a double click goes to the grid first and reaches the list view only
  // when the handler declines it.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && Send(ListEvent::kDoubleClick, kKeyOther)) return;
    ListViewControl::mouseDoubleClickEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    ListViewControl::focusInEvent(e);
    (void)Send(ListEvent::kFocus, kKeyOther);
  }

 private:
  // The event carries the first selected row, or -1 when nothing is selected. The return value
  // tells the caller whether the handler took the event.
  bool Send(ListEvent kind, int key) {
    if (handler_ == nullptr) return false;
    ListViewEvent event;
    event.kind = kind;
    event.key_index = key;
    QModelIndexList rows = selectionModel()->selectedRows();
    event.row = rows.isEmpty() ? -1 : rows.first().row();
    return handler_(context_, slot_, event);
  }

  int slot_;
  ListViewEventFn handler_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

// Returns the new view's slot, or -1 when the window is not live or all four slots are taken. Each
// column is EditWidth of its character count (at least 1) wide, and one more pixel per column goes
// into the total width.
int QtWindowLayer::GridViewCreate(WindowId window, const GridViewSpec& spec) {
  Slot* s = Live(window);
  if (s == nullptr) return -1;
  int v = 0;
  while (v < kListViewSlots && ListView(v) != nullptr) ++v;
  if (v == kListViewSlots) return -1;
  CellMetrics m = CurrentCellMetrics();
  auto* view = new GridViewControl(this, window, v, s->window->canvas());
  view->setObjectName(QStringLiteral("listview%1").arg(v));
  view->verticalHeader()->setMinimumSectionSize(1);
  // Rows are one pixel lower than a cell, and the header is two pixels higher than one. The
  // minimum section size is set to 1 just before this line.
  view->verticalHeader()->setDefaultSectionSize(m.height - 1);
  view->horizontalHeader()->setFixedHeight(m.height + 2);
  view->setColumnCount(static_cast<int>(spec.columns.size()));
  view->right_aligned.assign(spec.columns.size(), false);
  int width = 0;
  for (size_t i = 0; i < spec.columns.size(); ++i) {
    const GridColumnSpec& c = spec.columns[i];
    bool right = IsNumericType(c.type);
    auto* header = new QTableWidgetItem(ToQt(Slice::Of(c.title)));
    header->setTextAlignment(right ? Qt::AlignRight | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
    view->setHorizontalHeaderItem(static_cast<int>(i), header);
    int w = EditWidth(std::max(1, c.characters));
    view->setColumnWidth(static_cast<int>(i), w);
    view->right_aligned[i] = right;
    width += w + 1;
  }
  if (spec.scroll_room) width += kScrollBarRoom;
  // The visible rows at m.height - 1 each, plus the header at m.height + 2, plus 4 pixels. With
  // m.height 16 and 10 rows: 10 * 15 + 16 + 6 = 172, before the frame is added on both sides.
  int height = spec.visible_rows * (m.height - 1) + m.height + 6;
  int frame = 2 * view->frameWidth();
  view->setGeometry(CellX(spec.column), CellY(spec.row), width + frame, height + frame);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  s->window->SetControl(kListViewIdBase + v, view);
  // Recording the view here makes ListView(v) find it, so the next GridViewCreate skips this slot.
  lists_[static_cast<size_t>(v)] = ListSlot{view, window};

  if (spec.fit_window) {
    // The window's content is the view inside the margins, plus the rows
    // asked for below it; buttons placed from the far edges follow it.
    ScreenGeometry g = ScreenGeometryInForce();
    QRect r = view->geometry();
    // The canvas reaches to the view's right edge plus the left margin in cells (at least one
    // cell) and half a cell. The canvas height likewise adds the extra rows and the bottom margin.
    int content_w = r.right() + 1 + CellsWidth(std::max(g.left, 1)) + m.width / 2;
    int content_h = r.bottom() + 1 + CellsHeight(spec.extra_rows + g.bottom) + m.height / 2;
    s->window->canvas()->setFixedSize(content_w, content_h);
    // The window's cell counts are derived from the view's edges. For example, right edge 399 and
    // m.width 8 give 400 / 8 = 50, less g.left 2 plus 1, which makes 49 columns.
    s->columns = std::max(1, (r.right() + 1) / m.width - g.left + 1);
    int row_height = std::max(1, CellsHeight(1));
    s->rows = std::max(1, (r.bottom() + row_height) / row_height - g.top + spec.extra_rows);
    QRect work = WorkArea();
    // The frame is two pixels larger than the content but never larger than the work area. It is
    // then moved just far enough to lie wholly inside the work area.
    int w = std::min(content_w + 2, work.width());
    int h = std::min(content_h + 2, work.height());
    s->window->resize(w, h);
    QPoint at = s->window->pos();
    at.setX(std::max(work.left(), std::min(at.x(), work.right() - w)));
    at.setY(std::max(work.top(), std::min(at.y(), work.bottom() - h)));
    s->window->move(at);
    s->window->ClientResized();
  }
  view->show();
  return v;
}

Status QtWindowLayer::ListViewSetEvents(int view, ListViewEventFn handler, void* context) {
  // The cast fails for an empty slot and for any view not made by GridViewCreate, and both give
  // the error.
  auto* v = dynamic_cast<GridViewControl*>(ListView(view));
  if (v == nullptr) return Status::kWindowsControlError;
  v->SetHandler(handler, context);
  return Status::kOk;
}

Status QtWindowLayer::ListViewCellControl(int view, int row, int column,
                                          const FieldControlSpec& spec) {
  ListViewControl* v = ListView(view);
  if (v == nullptr || row < 0 || column < 0 || column >= v->columnCount()) {
    return Status::kWindowsControlError;
  }
  WindowId window = lists_[static_cast<size_t>(view)].window;
  Slot* s = Live(window);
  if (s == nullptr) return Status::kWindowsControlError;
  // Rows are added up to the asked row so that a cell exists to place the control over.
  if (row >= v->rowCount()) v->setRowCount(row + 1);
  FieldControlSpec grid = spec;
  grid.grid = true;
  Status status = CreateFieldControl(window, grid);
  if (!status.ok()) return status;
  QWidget* c = s->window->Control(FieldControlId(spec.field));
  if (c == nullptr) return Status::kWindowsControlError;
  // The cell is scrolled into view first, because visualRect is measured in the viewport's current
  // scroll position.
  v->scrollTo(v->model()->index(row, column));
  QRect cell = v->visualRect(v->model()->index(row, column));
  // The control fits the cell less 6 pixels but is at least 15 wide, inset 3 pixels from the
  // cell's edges. Example: a 60-pixel control in a 100-wide cell at x 200 sits at 203 when left
  // aligned and at 200 + 100 - 60 - 3 = 237 when right aligned.
  int width = std::max(15, std::min(c->width(), cell.width() - 6));
  int x = spec.right_aligned ? cell.left() + cell.width() - width - 3 : cell.left() + 3;
  // Reparented to the viewport, the control scrolls with the cells instead of staying on the
  // canvas.
  c->setParent(v->viewport());
  c->setGeometry(x, cell.top() + 3, width, c->height());
  c->show();
  c->raise();
  return Status::kOk;
}

Status QtWindowLayer::RemoveFieldControl(WindowId window, int field) {
  Slot* s = Live(window);
  // A window that is no longer live counts as success. ForgetControl runs even when no widget was
  // registered under the id.
  if (s == nullptr) return Status::kOk;
  int id = FieldControlId(field);
  if (s->window->Control(id) != nullptr) s->window->SetControl(id, nullptr);
  s->window->ForgetControl(id);
  return Status::kOk;
}

// Returns the number n from a focused widget named "field<n>". It does so only when that widget
// lies inside this window and is the one registered under FieldControlId(n). Otherwise it returns
// 0, which therefore means no field.
int QtWindowLayer::FocusedField(WindowId window) {
  Slot* s = Live(window);
  QWidget* focus = QApplication::focusWidget();
  if (s == nullptr || focus == nullptr || !s->window->isAncestorOf(focus)) return 0;
  QString name = focus->objectName();
  if (!name.startsWith(QStringLiteral("field"))) return 0;
  bool ok = false;
  int field = name.mid(5).toInt(&ok);
  return ok && s->window->Control(FieldControlId(field)) == focus ? field : 0;
}

Status QtWindowLayer::ListViewFocus(int view) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return Status::kWindowsControlError;
  v->setFocus(Qt::OtherFocusReason);
  return Status::kOk;
}

}  // namespace tessaly
