// Buttons, list views, combo boxes, the picture, the font table and the
// private messages of the Qt window layer.
//
// List views and combo boxes live in process-wide slots (4 and 80); a slot
// is free again once its control is destroyed or its window has closed.
// The picture is one per process: showing it in another window moves it.

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/startup.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/paths.h"
#include "ui/qt/qt_windows_internal.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

// List view v is registered in its window as control kListViewIdBase + v (3200 to 3203), combo k
// as kComboIdBase + k (3500 to 3579).
constexpr int kListViewSlots = 4;
constexpr int kComboSlots = 80;
constexpr int kListViewIdBase = 3200;
constexpr int kComboIdBase = 3500;
// The command a double click in a list view, or Enter in a combo box, sends through CommandAction.
constexpr int kConfirmId = 3100;
constexpr int kLogoResource = 102;

// The font entry made current by SelectFontEntry; 0: the window font.
int g_current_font = 0;

// The types that make a list view column right-aligned; a zero type counts as text.
bool IsNumericType(char type) {
  return type != '\0' && std::string_view("NL123456789").find(type) != std::string_view::npos;
}

// Splits on every comma and trims each part, so "Red, Green" gives "Red" and "Green", while an
// empty list or a trailing comma gives an empty item.
std::vector<std::string> ComboItems(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    items.push_back(Trim(Slice::Of(item)).str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Our own start-up logo: a field of hexagonal tiles behind the name.
QPixmap DrawLogo() {
  QPixmap logo(360, 180);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, logo.height());
  sky.setColorAt(0, QColor(22, 48, 92));
  sky.setColorAt(1, QColor(18, 110, 130));
  p.fillRect(logo.rect(), sky);
  // Pointy-top hexagons of radius 18: a tile is sqrt(3)*18, about 31.2 pixels, wide, rows are
  // 1.5*18 = 27 pixels apart and odd rows shift by half a tile so the rows interlock; the loops
  // run one tile past the edges so partial tiles fill the borders.
  const double r = 18;
  const double w = std::sqrt(3.0) * r;
  for (int row = 0; row * 1.5 * r < logo.height() + r; ++row) {
    for (int col = 0; col * w < logo.width() + w; ++col) {
      double cx = col * w + (row % 2 != 0 ? w / 2 : 0);
      double cy = row * 1.5 * r;
      QPainterPath hex;
      for (int k = 0; k < 6; ++k) {
        double a = (60.0 * k - 30.0) * M_PI / 180.0;
        // Drawing at radius r - 2 leaves a gap between neighbouring tiles.
        QPointF pt(cx + (r - 2) * std::cos(a), cy + (r - 2) * std::sin(a));
        if (k == 0)
          hex.moveTo(pt);
        else
          hex.lineTo(pt);
      }
      hex.closeSubpath();
      // The alpha cycles through 40, 52, 64, 76 and 88; row 1, column 2 gives (7 + 6) % 5 = 3, so
      // alpha 76.
      int shade = 40 + ((row * 7 + col * 3) % 5) * 12;
      p.fillPath(hex, QColor(255, 255, 255, shade));
    }
  }
  // A darker band from y 58 to 122 sits behind the name, which is centred in the same rectangle.
  p.fillRect(QRect(0, 58, logo.width(), 64), QColor(10, 20, 40, 150));
  QFont name = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  name.setPixelSize(44);
  name.setBold(true);
  p.setFont(name);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 58, logo.width(), 64), Qt::AlignCenter, QStringLiteral("Tessaly"));
  p.end();
  return logo;
}

}  // namespace

bool PlainControls() { return TestBits(kCompat, kCompatPlainControls); }

// ---- Font table ---------------------------------------------------------------------

int RegisterWindowFont(int height, int width, int weight, Slice face) {
  CellMetrics m = CurrentCellMetrics();
  FontEntry entry;
  // A height or width of -1 takes the current cell's; weight 0 becomes 400 and 1 becomes 700, any
  // other value is kept; the face is cut to 31 characters.
  entry.height = height == -1 ? m.height : height;
  entry.width = width == -1 ? m.width : width;
  entry.weight = weight == 0 ? 400 : weight == 1 ? 700 : weight;
  entry.face = Substring(face, 0, 31).str();
  return RegisterFont(entry);
}

Status SelectFontEntry(int n) {
  // An unregistered entry is refused and the current one stays.
  if (GetFont(n) == nullptr) return Status::kBadInputData;
  g_current_font = n;
  return Status::kOk;
}

int CurrentFontEntry() {
  // A selected entry that is no longer registered falls back to the window font's entry, and to
  // entry 1 when there is none.
  if (g_current_font != 0 && GetFont(g_current_font) != nullptr) return g_current_font;
  return WindowFontEntry() != 0 ? WindowFontEntry() : 1;
}

Status SetControlFont(QWidget* control, int kind) {
  // REQUIRES: control is not null.
  assert(control != nullptr);
  // Only kinds 0 (the system's general font) and 2 (the window font) are known; any other kind, 1
  // included, is refused and the font is left alone.
  switch (kind) {
    case 0:
      control->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
      return Status::kOk;
    case 2:
      control->setFont(WindowFont());
      return Status::kOk;
    default:
      return Status::kBadInputData;
  }
}

QPixmap LogoPixmap() {
  // Drawn once, on the first call; each later call returns the same pixmap.
  static const QPixmap logo = DrawLogo();
  return logo;
}

// ---- Private messages ------------------------------------------------------------------

bool PostPortData(WindowId window, int parameter) {
  QWidget* w = WindowWidget(window);
  if (w == nullptr) return false;
  // The event is posted, not sent, so it is handled later from the event loop; false when the
  // window has no widget.
  QCoreApplication::postEvent(w, new ParameterEvent(kPortDataEvent, parameter));
  return true;
}

bool PostFieldWindowRequest(WindowId window, int field) {
  // Only a field shown in a line edit can take the request.
  auto* edit = qobject_cast<QLineEdit*>(FieldWidget(window, field));
  if (edit == nullptr) return false;
  QCoreApplication::postEvent(edit, new ParameterEvent(kFieldWindowEvent, field));
  return true;
}

void QtWindowLayer::PrivateMessage(WindowId window, int field, const ParameterEvent& e) {
  if (e.type() == kPortDataEvent) {
    // Only the parameter's low byte goes into the action code: 0x1234 sends port data 0x34.
    Dispatch(window, 0, ActionCode(kActScannerPort, e.parameter() & 0xff));
  } else if (e.type() == kFieldWindowEvent) {
    Dispatch(window, field, kActEditMessage);
  }
}

// ---- Buttons ----------------------------------------------------------------------------

WindowActionFn QtWindowLayer::WindowAction(WindowId window, void** context) {
  // The context is cleared too when the window is not live, so the caller never keeps a value from
  // before.
  Slot* s = Live(window);
  *context = s == nullptr ? nullptr : s->context;
  return s == nullptr ? nullptr : s->action;
}

QPoint QtWindowLayer::ControlCorner(const Slot& s, const ButtonSpec& spec) const {
  CellMetrics m = CurrentCellMetrics();
  // Negative cells count from the far edges of the window: the right edge
  // of the content, the last row of the bottom margin.
  int column = spec.column > 0 ? spec.column : s.columns + spec.column + 1;
  int row = spec.row > 0 ? spec.row : s.rows + ScreenGeometryInForce().bottom + spec.row + 1;
  // Cells below 1 are clamped to 1; half_up raises the control by half a cell, and y never goes
  // above the canvas top.
  int x = CellX(std::max(1, column));
  int y = CellY(std::max(1, row)) - (spec.half_up ? m.height / 2 : 0);
  return QPoint(x, std::max(0, y));
}

Status QtWindowLayer::CreateButton(WindowId window, const ButtonSpec& spec) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  CellMetrics m = CurrentCellMetrics();
  QPoint at = ControlCorner(*s, spec);
  auto* button = new QPushButton(ToQt(Slice::Of(spec.text)), s->window->canvas());
  button->setObjectName(QStringLiteral("button%1").arg(spec.id));
  button->setFont(WindowFont());
  button->setGeometry(at.x(), at.y(), CellsWidth(spec.width), m.height + 2);
  // Without auto-default, Enter in the window does not press the button; a click sends its id to
  // CommandAction.
  button->setAutoDefault(false);
  int id = spec.id;
  QObject::connect(button, &QPushButton::clicked, s->window,
                   [this, window, id] { CommandAction(window, id); });
  button->show();
  s->window->SetControl(id, button);
  return Status::kOk;
}

namespace {

// The caption with an Alt+letter mnemonic on its first letter that no
// earlier button of the toolbar took; captions without a free letter (the
// symbols of a narrow toolbar) get none.
QString WithMnemonic(const QString& caption, QString* taken) {
  QString escaped = caption;
  // Ampersands already in the caption are doubled so they show as written; a letter right after an
  // ampersand is skipped so the inserted marker cannot pair with it.
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  for (qsizetype i = 0; i < escaped.size(); ++i) {
    QChar c = escaped[i];
    if (!c.isLetter() || taken->contains(c.toLower())) continue;
    if (i > 0 && escaped[i - 1] == QLatin1Char('&')) continue;
    // Letters are kept in lower case: after "Save" took s, "Search" becomes "S&earch".
    taken->append(c.toLower());
    return escaped.left(i) + QLatin1Char('&') + escaped.mid(i);
  }
  return escaped;
}

}  // namespace

Status QtWindowLayer::CreateToolbar(WindowId window, const std::vector<ToolbarButton>& buttons,
                                    bool fixed_width) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  // The previous toolbar's buttons are dropped first, so each call replaces it; an empty list
  // leaves the window without one.
  for (int id : s->toolbar) s->window->SetControl(id, nullptr);
  s->toolbar.clear();
  if (buttons.empty()) return Status::kOk;
  const int count = static_cast<int>(buttons.size());
  // The area is at least the count, so the share per button is never zero.
  const int area = std::max(count, s->window->canvas()->width());
  constexpr int kFixedWidth = 60;
  constexpr int kGap = 2;
  const int width = fixed_width ? kFixedWidth : std::max(1, area / count - kGap);
  // The row of buttons is centred: a 640-pixel canvas with 8 buttons gives width 80 - 2 = 78 and
  // left (640 - 640 + 2) / 2 = 1; with fixed 60-pixel buttons, 5 of them start at (640 - 310 + 2)
  // / 2 = 166.
  const int left = (area - count * (width + kGap) + kGap) / 2;
  // The toolbar fills the top margin's row, two pixels below its edge.
  const int height = std::max(8, CellY(1) - 3);
  QString taken;
  for (int i = 0; i < count; ++i) {
    const ToolbarButton& b = buttons[static_cast<size_t>(i)];
    auto* button =
        new QPushButton(WithMnemonic(ToQt(Slice::Of(b.text)), &taken), s->window->canvas());
    button->setObjectName(QStringLiteral("button%1").arg(b.id));
    button->setFont(WindowFont());
    // Toolbar buttons take no focus, so a click leaves the input in the current field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setGeometry(std::max(0, left) + i * (width + kGap), 2, width, height);
    int id = b.id;
    QObject::connect(button, &QPushButton::clicked, s->window,
                     [this, window, id] { CommandAction(window, id); });
    button->show();
    s->window->SetControl(id, button);
    s->toolbar.push_back(id);
  }
  return Status::kOk;
}

Status QtWindowLayer::EnableControl(WindowId window, int id, bool enabled) {
  Slot* s = Live(window);
  QWidget* c = s == nullptr ? nullptr : s->window->Control(id);
  // A window that is not live and a missing control give the same error.
  if (c == nullptr) return Status::kWindowsControlError;
  c->setEnabled(enabled);
  return Status::kOk;
}

Status QtWindowLayer::CreateTextBox(WindowId window, const ButtonSpec& spec) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  CellMetrics m = CurrentCellMetrics();
  QPoint at = ControlCorner(*s, spec);
  auto* box = new QLineEdit(ToQt(Slice::Of(spec.text)), s->window->canvas());
  box->setObjectName(QStringLiteral("box%1").arg(spec.id));
  box->setFont(WindowFont());
  // A read-only box that takes no focus, placed like a button: it only shows text.
  box->setReadOnly(true);
  box->setFocusPolicy(Qt::NoFocus);
  box->setGeometry(at.x(), at.y(), CellsWidth(spec.width), m.height + 2);
  box->show();
  s->window->SetControl(spec.id, box);
  return Status::kOk;
}

int QtWindowLayer::PopupMenu(WindowId window, int field, const std::vector<std::string>& items) {
  Slot* s = Live(window);
  // 0 answers a window that is not live, an empty list and a menu closed without a choice.
  if (s == nullptr || items.empty()) return 0;
  QMenu menu(s->window);
  menu.setObjectName(QStringLiteral("popup"));
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* a = menu.addAction(ToQt(Slice::Of(items[i])));
    // Each action carries 1700 plus its 1-based position, so the third item comes back as 1703 -
    // 1700 = 3.
    a->setData(static_cast<int>(1700 + i + 1));
  }
  QPoint anchor = QCursor::pos();
  // The anchor is the field control's bottom-right corner, or the mouse pointer when there is no
  // field or control.
  if (QWidget* c = field > 0 ? s->window->Control(FieldControlId(field)) : nullptr) {
    anchor = c->mapToGlobal(QPoint(c->width(), c->height()));
  }
  // The menu's bottom edge at the anchor.
  QPoint at(anchor.x(), anchor.y() - menu.sizeHint().height());
  QAction* chosen = menu.exec(at);
  return chosen == nullptr ? 0 : chosen->data().toInt() - 1700;
}

bool QtWindowLayer::HasControl(WindowId window, int id) {
  Slot* s = Live(window);
  return s != nullptr && s->window->Control(id) != nullptr;
}

Status QtWindowLayer::SetControlText(WindowId window, int id, Slice text) {
  Slot* s = Live(window);
  QWidget* c = s == nullptr ? nullptr : s->window->Control(id);
  // Only buttons, labels and line edits take a text; list views, combo boxes and other controls
  // are refused.
  if (auto* b = qobject_cast<QAbstractButton*>(c)) {
    b->setText(ToQt(text));
  } else if (auto* l = qobject_cast<QLabel*>(c)) {
    l->setText(ToQt(text));
  } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
    e->setText(ToQt(text));
  } else {
    return Status::kWindowsControlError;
  }
  return Status::kOk;
}

// ---- List views -------------------------------------------------------------------------

ListViewControl::ListViewControl(QtWindowLayer* layer, WindowId window, QWidget* parent)
    : QTableWidget(parent), layer_(layer), window_(window) {
  // Whole rows are selected, one at a time, and cells cannot be edited; each row is one cell high.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(CurrentCellMetrics().height);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  setFont(WindowFont());
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(224, 224, 255));
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
  QObject::connect(this, &QTableWidget::cellDoubleClicked, this,
                   [this](int, int) { layer_->CommandAction(window_, kConfirmId); });
}

void ListViewControl::keyPressEvent(QKeyEvent* e) {
  // The confirmation and the cancel of a list are its own notifications,
  // not key translation: they stay with plain controls too.
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter with no row selected does nothing, yet the key is still consumed.
      if (!selectionModel()->selectedRows().isEmpty()) layer_->ListConfirmed(window_);
      return;
    case Qt::Key_Escape:
      layer_->ListEscape(window_);
      return;
    default:
      QTableWidget::keyPressEvent(e);
  }
}

void QtWindowLayer::ListConfirmed(WindowId window) {
  // The last key is recorded as kKeyOther before the dispatch.
  SetWord(kLastKey, kKeyOther);
  Dispatch(window, 0, kActListConfirmed);
}

void QtWindowLayer::ListEscape(WindowId window) {
  SetWord(kLastKey, kKeyEsc);
  // Esc takes whatever action the current key map gives it; with none, nothing is dispatched.
  int action = KeyMapAction(Word(kKeyMap), kKeyEsc);
  if (action != 0) Dispatch(window, 0, action);
}

ListViewControl* QtWindowLayer::ListView(int view) const {
  if (view < 0 || view >= kListViewSlots) return nullptr;
  const ListSlot& l = lists_[static_cast<size_t>(view)];
  if (l.view == nullptr) return nullptr;
  const Slot& s = slots_[static_cast<size_t>(l.window)];
  // A slot whose window is gone or closed counts as free, even when ListViewDestroy never ran for
  // it.
  return s.window != nullptr && !s.closed ? l.view.data() : nullptr;
}

// Takes the first free slot of the four; -1 when all are taken or the window is not live.
int QtWindowLayer::ListViewCreate(WindowId window, const ListViewSpec& spec) {
  Slot* s = Live(window);
  if (s == nullptr) return -1;
  for (int v = 0; v < kListViewSlots; ++v) {
    if (ListView(v) != nullptr) continue;
    auto* view = new ListViewControl(this, window, s->window->canvas());
    view->setObjectName(QStringLiteral("listview%1").arg(v));
    view->setGeometry(CellX(spec.column), CellY(spec.row), CellsWidth(spec.columns),
                      CellsHeight(spec.rows));
    view->show();
    s->window->SetControl(kListViewIdBase + v, view);
    lists_[static_cast<size_t>(v)] = ListSlot{view, window};
    return v;
  }
  return -1;
}

Status QtWindowLayer::ListViewAddColumn(int view, Slice title, int width, char type) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return Status::kWindowsControlError;
  int column = v->columnCount();
  v->setColumnCount(column + 1);
  bool right = IsNumericType(type);
  auto* header = new QTableWidgetItem(ToQt(title));
  header->setTextAlignment(right ? Qt::AlignRight | Qt::AlignVCenter
                                 : Qt::AlignLeft | Qt::AlignVCenter);
  v->setHorizontalHeaderItem(column, header);
  v->setColumnWidth(column, CellsWidth(std::max(1, width)));
  // right_aligned grows with the columns, so each added column keeps its type's alignment.
  v->right_aligned.resize(static_cast<size_t>(column) + 1);
  v->right_aligned[static_cast<size_t>(column)] = right;
  return Status::kOk;
}

Status QtWindowLayer::ListViewSetItem(int view, int row, int column, Slice text) {
  ListViewControl* v = ListView(view);
  if (v == nullptr || row < 0 || column < 0) return Status::kWindowsControlError;
  // The table grows to fit the row and column; a column added this way has no type and its items
  // are left-aligned.
  if (row >= v->rowCount()) v->setRowCount(row + 1);
  if (column >= v->columnCount()) v->setColumnCount(column + 1);
  auto* item = new QTableWidgetItem(ToQt(text));
  bool right = static_cast<size_t>(column) < v->right_aligned.size() &&
               v->right_aligned[static_cast<size_t>(column)];
  item->setTextAlignment(right ? Qt::AlignRight | Qt::AlignVCenter
                               : Qt::AlignLeft | Qt::AlignVCenter);
  // Items are selectable but never editable.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  v->setItem(row, column, item);
  return Status::kOk;
}

Slice QtWindowLayer::ListViewItem(int view, int row, int column) {
  ListViewControl* v = ListView(view);
  QTableWidgetItem* item = v == nullptr ? nullptr : v->item(row, column);
  if (item == nullptr) return Slice();
  // The text goes on the string area; an empty slice when the view or the cell is missing.
  return Area().Push(Slice::Of(FromQt(item->text())));
}

int QtWindowLayer::ListViewRowCount(int view) {
  ListViewControl* v = ListView(view);
  return v == nullptr ? 0 : v->rowCount();
}

Status QtWindowLayer::ListViewClear(int view) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return Status::kWindowsControlError;
  v->clearSelection();
  // Only the rows go; the columns and their headers stay.
  v->setRowCount(0);
  return Status::kOk;
}

int QtWindowLayer::ListViewSelected(int view) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return -1;
  QModelIndexList rows = v->selectionModel()->selectedRows();
  // The first selected row, or -1 when none is selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

int QtWindowLayer::ListViewRowAtCursor(int view) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return -1;
  QPoint at = v->viewport()->mapFromGlobal(QCursor::pos());
  // -1 when the pointer is outside the rows' area; rowAt also gives -1 below the last row.
  if (!v->viewport()->rect().contains(at)) return -1;
  return v->rowAt(at.y());
}

Status QtWindowLayer::ListViewSelect(int view, int row, bool selected) {
  ListViewControl* v = ListView(view);
  if (v == nullptr || row < 0 || row >= v->rowCount()) return Status::kWindowsControlError;
  if (selected) {
    // Selecting makes the row current, clears any other selection and scrolls it into view.
    v->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollToItem(v->item(row, 0));
  } else if (ListViewSelected(view) == row) {
    v->clearSelection();
  }
  return Status::kOk;
}

Status QtWindowLayer::ListViewScroll(int view, int lines) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return Status::kWindowsControlError;
  QScrollBar* bar = v->verticalScrollBar();
  // With per-item scrolling the bar counts rows, so lines moves that many rows, up when negative;
  // the bar keeps the value within its range.
  bar->setValue(bar->value() + lines);
  return Status::kOk;
}

Status QtWindowLayer::ListViewShow(int view) {
  ListViewControl* v = ListView(view);
  if (v == nullptr) return Status::kWindowsControlError;
  v->show();
  // The focus lets Enter and Esc reach the view's own key handling.
  v->setFocus(Qt::OtherFocusReason);
  return Status::kOk;
}

void QtWindowLayer::ListViewDestroy(int view) {
  for (int v = 0; v < kListViewSlots; ++v) {
    // A negative view destroys every slot.
    if (view >= 0 && v != view) continue;
    ListSlot& l = lists_[static_cast<size_t>(v)];
    if (Slot* s = Live(l.window)) s->window->ForgetControl(kListViewIdBase + v);
    if (l.view != nullptr) {
      l.view->hide();
      // Deletion waits for the event loop, so a view destroyed while one of its own events runs is
      // not deleted beneath it.
      l.view->deleteLater();
    }
    l = ListSlot{};
  }
}

// ---- Combo boxes --------------------------------------------------------------------------

namespace {
// Enter confirms the window, Esc takes the key map's action for Esc;
// false when the key is the control's own.
bool ComboKey(QtWindowLayer* layer, WindowId window, QKeyEvent* e) {
  // With plain controls every key is the control's own.
  if (PlainControls()) return false;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      layer->CommandAction(window, kConfirmId);
      return true;
    case Qt::Key_Escape:
      layer->ListEscape(window);
      return true;
    default:
      return false;
  }
}
}  // namespace

ComboDropDown::ComboDropDown(QtWindowLayer* layer, WindowId window, QWidget* parent)
    : QComboBox(parent), layer_(layer), window_(window) {}

void ComboDropDown::keyPressEvent(QKeyEvent* e) {
  if (!ComboKey(layer_, window_, e)) QComboBox::keyPressEvent(e);
}

ComboSimple::ComboSimple(QtWindowLayer* layer, WindowId window, QWidget* parent)
    : QListWidget(parent), layer_(layer), window_(window) {}

void ComboSimple::keyPressEvent(QKeyEvent* e) {
  if (!ComboKey(layer_, window_, e)) QListWidget::keyPressEvent(e);
}

// The same rules as for list views: a slot is free once its window is gone or closed.
QWidget* QtWindowLayer::Combo(int combo) const {
  if (combo < 0 || combo >= kComboSlots) return nullptr;
  const ComboSlot& c = combos_[static_cast<size_t>(combo)];
  if (c.box == nullptr) return nullptr;
  const Slot& s = slots_[static_cast<size_t>(c.window)];
  return s.window != nullptr && !s.closed ? c.box.data() : nullptr;
}

int QtWindowLayer::ComboCreate(WindowId window, const ComboSpec& spec) {
  Slot* s = Live(window);
  if (s == nullptr) return -1;
  for (int k = 0; k < kComboSlots; ++k) {
    if (Combo(k) != nullptr) continue;
    std::vector<std::string> items = ComboItems(spec.list);
    int longest = 0;
    for (const std::string& item : items)
      longest = std::max(longest, static_cast<int>(item.size()));
    CellMetrics m = CurrentCellMetrics();
    // The longest item's width plus 20 pixels, plus 20 more for a drop-down's arrow: an
    // 8-character longest item gives CellsWidth(8) + 40.
    int width = CellsWidth(longest) + 20 + (spec.drop_down ? 20 : 0);
    QWidget* box = nullptr;
    if (spec.drop_down) {
      auto* drop = new ComboDropDown(this, window, s->window->canvas());
      for (const std::string& item : items) drop->addItem(ToQt(Slice::Of(item)));
      // An opened drop-down shows at most five items.
      drop->setMaxVisibleItems(5);
      // Nothing is chosen at first, so ComboSelection answers -1 until an item is picked.
      drop->setCurrentIndex(-1);
      drop->setGeometry(CellX(spec.column), CellY(spec.row), width, m.height + 4);
      box = drop;
    } else {
      auto* list = new ComboSimple(this, window, s->window->canvas());
      for (const std::string& item : items) list->addItem(ToQt(Slice::Of(item)));
      // Every item shows: the list is as high as its lines and never scrolls.
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setUniformItemSizes(true);
      list->setSpacing(0);
      for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(width, m.height));
      // As high as all its lines and its frame: 3 items 16 pixels high with a 1-pixel frame give 3
      // * 16 + 2 = 50.
      list->setGeometry(CellX(spec.column), CellY(spec.row), width,
                        static_cast<int>(items.size()) * m.height + 2 * list->frameWidth());
      box = list;
    }
    box->setObjectName(QStringLiteral("combo%1").arg(k));
    box->setFont(WindowFont());
    box->show();
    s->window->SetControl(kComboIdBase + k, box);
    combos_[static_cast<size_t>(k)] = ComboSlot{box, window};
    return k;
  }
  return -1;
}

int QtWindowLayer::ComboSelection(int combo) {
  QWidget* box = Combo(combo);
  // -1 for no selection and for a slot without a box.
  if (auto* drop = qobject_cast<QComboBox*>(box)) return drop->currentIndex();
  if (auto* list = qobject_cast<QListWidget*>(box)) {
    QList<QListWidgetItem*> chosen = list->selectedItems();
    return chosen.isEmpty() ? -1 : list->row(chosen.first());
  }
  return -1;
}

Status QtWindowLayer::ComboSelect(int combo, int item) {
  QWidget* box = Combo(combo);
  if (auto* drop = qobject_cast<QComboBox*>(box)) {
    // Item -1 clears the choice; anything outside -1 to count - 1 is refused.
    if (item < -1 || item >= drop->count()) return Status::kWindowsControlError;
    drop->setCurrentIndex(item);
    return Status::kOk;
  }
  if (auto* list = qobject_cast<QListWidget*>(box)) {
    if (item < -1 || item >= list->count()) return Status::kWindowsControlError;
    if (item == -1)
      list->clearSelection();
    else
      list->setCurrentRow(item, QItemSelectionModel::ClearAndSelect);
    return Status::kOk;
  }
  return Status::kWindowsControlError;
}

void QtWindowLayer::ComboDestroy(int combo) {
  for (int k = 0; k < kComboSlots; ++k) {
    // As for list views: a negative combo destroys every slot, and deletion waits for the event
    // loop.
    if (combo >= 0 && k != combo) continue;
    ComboSlot& c = combos_[static_cast<size_t>(k)];
    if (Slot* s = Live(c.window)) s->window->ForgetControl(kComboIdBase + k);
    if (c.box != nullptr) {
      c.box->hide();
      c.box->deleteLater();
    }
    c = ComboSlot{};
  }
}

// ---- The picture ----------------------------------------------------------------------------

Status QtWindowLayer::ShowPicture(WindowId window, Slice file) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  QPixmap pixmap;
  // The logo's name shows the drawn logo; a name starting with '#' loads nothing, and a path is
  // loaded only when it resolves to an existing file.
  if (file.ok() && file.str() == kLogoPicture) {
    pixmap = LogoPixmap();
  } else if (file.ok() && !file.empty() && file[0] != '#') {
    std::string native;
    if (platform::ResolvePath(file.view(), platform::Resolve::kExisting, &native) == 0) {
      (void)pixmap.load(QString::fromStdString(native));
    }
  }
  if (pixmap.isNull()) {
    // The picture already shown stays.
    return SetDetail(Status::kBadInputData, file.ok() ? file : Slice());
  }
  // The full-size pixmap is kept so PlacePicture can scale again from it whenever the window's
  // size changes.
  picture_pixmap_ = pixmap;
  // One label for the whole process: when it lives in another window it is deleted and a new one
  // is made on this window's canvas.
  if (picture_ != nullptr && picture_window_ != window) {
    picture_->hide();
    picture_->deleteLater();
    picture_ = nullptr;
  }
  if (picture_ == nullptr) {
    picture_ = new QLabel(s->window->canvas());
    picture_->setObjectName(QStringLiteral("picture"));
    picture_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture_->setAlignment(Qt::AlignCenter);
  }
  picture_window_ = window;
  PlacePicture(window);
  picture_->show();
  return Status::kOk;
}

void QtWindowLayer::PlacePicture(WindowId window) {
  Slot* s = Live(window);
  // Only the window now showing the picture places it.
  if (s == nullptr || picture_ == nullptr || picture_window_ != window) return;
  QSize client = s->window->scrollArea()->viewport()->size();
  // The label keeps a 3-pixel margin inside the viewport and is at least 1 pixel each way.
  QRect area(3, 3, std::max(1, client.width() - 6), std::max(1, client.height() - 6));
  picture_->setGeometry(area);
  QSize room = picture_->contentsRect().size();
  QPixmap shown = picture_pixmap_;
  // Pictures only shrink, keeping their proportions, and never grow: 800 by 600 in a room of 394
  // by 294 becomes 392 by 294.
  if (shown.width() > room.width() || shown.height() > room.height()) {
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture_->setPixmap(shown);
}

}  // namespace tessaly
