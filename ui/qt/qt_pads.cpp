// Button pads, choice windows and the windows of procedures on the Qt
// window layer.
//
// Pad layout (pixels; the area is the window's content less the geometry
// margins):
//   columns: given, one per item (one row), 1, or open: as many as fit at
//            width + width/4 each (one column: at most 3/4 of the area wide)
//   rows:    given, items / columns rounded up, or open: as many as fit at
//            height + height/4 each
//   size:    (longest item + 5) columns by 2 rows, or given (-1: 200 x 50);
//            fixed columns that do not fit share the width less 1/16, fixed
//            rows the height less 1/64; while open counts hold fewer places
//            than items, the open dimension shrinks to 90 %
//   gaps:    spread (flags 2 and 1) or 6 pixels; the first button half a
//            gap in from the area's left and top edges

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <algorithm>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/pads.h"
#include "ui/qt/qt_pads.h"
#include "ui/qt/qt_windows_internal.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

// Choice buttons take identifiers from 1500 up. ChoiceAction turns the parameter of a pick action
// into the 1-based choice, parameter + 1.
constexpr int kChoiceFirstId = 1500;
constexpr int kChoiceListId = 3350;
constexpr int kChoiceWindowKind = 9;
constexpr int kPickAction = 16;      // a button of command group 16 (1500 + k)
// This bit of the kSysCompat word makes PictureOf look for a file whose name starts with the
// button text.
constexpr int kSysCompatStarNames = 32;

// A pad button: plain, a picture, or drawn by the runtime in the colours
// of its identifier's attribute.
class PadButton : public QPushButton {
 public:
  // An attribute below 0 keeps the toolkit's own painting. PictureOf buttons are always made with
  // -1.
  PadButton(const QString& text, int attribute, QWidget* parent)
      : QPushButton(text, parent), attribute_(attribute) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (attribute_ < 0) {
      QPushButton::paintEvent(e);
      return;
    }
    // Attribute colours: a small fixed palette, the attribute's number
    // choosing the face.
    static const QColor kFaces[] = {QColor(200, 200, 200), QColor(120, 170, 230),
                                    QColor(130, 200, 130), QColor(235, 200, 110),
                                    QColor(230, 130, 120), QColor(190, 150, 220),
                                    QColor(120, 200, 200), QColor(240, 240, 160)};
    // The face comes from the attribute modulo 8, so attributes 3 and 11 share a colour. The face
    // is darker while the button is pressed, and the border is 2 pixels wide while it has focus.
    QColor face = kFaces[attribute_ % 8];
    if (isDown()) face = face.darker(130);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(face.darker(160), hasFocus() ? 2 : 1));
    p.setBrush(face);
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
  }

 private:
  int attribute_;
};

struct PadItem {
  std::string caption;
  int attribute = -1;
};

// Splits a pad list into captions and "/#n" attributes.
std::vector<PadItem> PadItems(const std::string& list) {
  // For example, "/#3,Yes,No/#5" gives Yes with attribute 3 and No with attribute 5. A first item
  // with an empty caption and an attribute is not a button; it sets the attribute of every item
  // that has none. The text after "/#" is read with atoi, so a non-number gives 0.
  std::vector<PadItem> items;
  int all = -1;
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    PadItem p;
    size_t mark = item.rfind("/#");
    if (mark != std::string::npos) {
      p.attribute = std::atoi(item.c_str() + mark + 2);
      item.erase(mark);
    }
    p.caption = Trim(Slice::Of(item)).str();
    if (first && p.caption.empty() && p.attribute >= 0) {
      all = p.attribute;
    } else {
      items.push_back(p);
    }
    first = false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (all >= 0) {
    for (PadItem& p : items) {
      if (p.attribute < 0) p.attribute = all;
    }
  }
  return items;
}

// The Linux path of the image a button text names; empty when none.
QString PictureOf(const std::string& text) {
  // With the star-names bit set, the first file matching text followed by "*" replaces the file
  // name and keeps the text's folder. The result must resolve to an existing file that QPixmap can
  // load, or the button falls back to its text.
  if (text.empty()) return {};
  std::string native;
  std::string name = text;
  if ((Word(kSysCompat) & kSysCompatStarNames) != 0) {
    std::vector<std::string> found;
    if (platform::ListFiles(text + "*", &found) == 0 && !found.empty()) {
      size_t slash = text.find_last_of("\\/");
      name = (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + found.front();
    }
  }
  if (platform::ResolvePath(name, platform::Resolve::kExisting, &native) != 0) return {};
  QPixmap probe(QString::fromStdString(native));
  return probe.isNull() ? QString() : QString::fromStdString(native);
}

}  // namespace

PadPlan PlanPad(const QRect& area, int count, int longest, const ButtonPadSpec& spec,
                CellMetrics m) {
  PadPlan plan;
  if (count <= 0) return plan;
  // A flags value of 255 is treated as 3, here and in CreateButtonPad.
  int flags = spec.flags == 255 ? 3 : spec.flags;
  int aw = std::max(1, area.width());
  int ah = std::max(1, area.height());
  bool open_columns = spec.columns < 0;
  bool open_rows = spec.rows < 0;
  int columns = spec.columns > 0 ? spec.columns : ((flags & kPadOneRow) != 0 ? count : 1);
  auto rows_for = [&](int c) { return (count + c - 1) / c; };
  int rows = spec.rows > 0 ? spec.rows : rows_for(columns);
  int width = 0;
  int height = 0;
  // If either size is -1, both sizes become 200 by 50. Otherwise sizes of 0 come from the longest
  // caption and the cell size.
  if (spec.button_width == -1 || spec.button_height == -1) {
    width = 200;
    height = 50;
  } else {
    width = spec.button_width > 0 ? spec.button_width : (longest + 5) * m.width;
    height = spec.button_height > 0 ? spec.button_height : 2 * m.height;
  }
  // A fixed count that overflows the area shares it less a sixteenth. For example, 6 columns of 80
  // in 400 pixels become (400 - 25) / 6 = 62 wide.
  if (!open_columns && columns * width > aw) width = (aw - aw / 16) / columns;
  if (!open_rows && rows * height > ah) height = (ah - ah / 64) / rows;
  // An open count is as many buttons as fit at size plus a quarter. A fixed column count with no
  // rows given recomputes rows as items divided by columns, rounded up.
  auto recount = [&] {
    if (open_columns) {
      columns = std::max(1, aw / std::max(1, width + width / 4));
      if (columns == 1) width = std::min(width, aw * 3 / 4);
    }
    if (open_rows) {
      rows = std::max(1, ah / std::max(1, height + height / 4));
    } else if (spec.rows <= 0) {
      rows = rows_for(columns);
    }
  };
  recount();
  // Both open sizes shrink by a tenth at a time until the places hold every item, or until a side
  // reaches 4 pixels.
  while ((open_columns || open_rows) && columns * rows < count && width > 4 && height > 4) {
    if (open_columns) width = width * 9 / 10;
    if (open_rows) height = height * 9 / 10;
    recount();
  }
  // Spreading first drops trailing rows or columns that the rest can do without. The leftover
  // space is then shared out as the gaps, and half a gap comes before the first button.
  if ((flags & kPadSpreadRows) != 0 && open_rows) {
    while (rows > 1 && (rows - 1) * columns >= count) --rows;
  }
  if ((flags & kPadSpreadColumns) != 0 && open_columns) {
    while (columns > 1 && (columns - 1) * rows >= count) --columns;
  }
  int hgap = (flags & kPadSpreadColumns) != 0 ? std::max(0, aw - columns * width) / columns : 6;
  int vgap = (flags & kPadSpreadRows) != 0 ? std::max(0, ah - rows * height) / rows : 6;
  plan.columns = columns;
  plan.rows = rows;
  int x0 = area.left() + hgap / 2;
  int y0 = area.top() + vgap / 2;
  // Buttons fill row by row. For example, in a 400 by 300 area at top 20 with 5 items of 80 by 32,
  // 4 open columns and 6-pixel gaps, item 4 starts the second row at (3, 61).
  for (int k = 0; k < count; ++k) {
    int r = k / columns;
    int c = k % columns;
    plan.buttons.emplace_back(x0 + c * (width + hgap), y0 + r * (height + vgap), width, height);
  }
  return plan;
}

// The pad's area: the window's content less the geometry margins (the left
// one only without kPadNoLeftMargin).
QRect PadArea(QWidget* canvas, int flags) {
  // The top edge is one pixel above CellY(1). Width and height never fall below 1.
  ScreenGeometry g = ScreenGeometryInForce();
  int left = (flags & kPadNoLeftMargin) != 0 ? 0 : CellsWidth(g.left);
  int top = CellY(1) - 1;
  int bottom = CellsHeight(g.bottom);
  QSize size = canvas->size();
  return QRect(left, top, std::max(1, size.width() - left), std::max(1, size.height() - top - bottom));
}

Status QtWindowLayer::CreateButtonPad(WindowId window, const ButtonPadSpec& spec) {
  Slot* s = Live(window);
  // A window that is not live gives kBadInputData. An empty item list creates nothing and
  // succeeds.
  if (s == nullptr) return Status::kBadInputData;
  std::vector<PadItem> items = PadItems(spec.items);
  if (items.empty()) return Status::kOk;
  int longest = 0;
  for (const PadItem& p : items) longest = std::max(longest, static_cast<int>(p.caption.size()));
  int flags = spec.flags == 255 ? 3 : spec.flags;
  QWidget* canvas = s->window->canvas();
  PadPlan plan = PlanPad(PadArea(canvas, flags), static_cast<int>(items.size()), longest, spec,
                         CurrentCellMetrics());
  for (size_t k = 0; k < items.size(); ++k) {
    int id = spec.first_id + static_cast<int>(k);
    // An item's own attribute is stored for its id first, and the id's attribute is then read
    // back. So an attribute set earlier for the id still applies to an item that names none.
    if (items[k].attribute >= 0) (void)SetIdentifierAttribute(window, id, items[k].attribute);
    int attribute = IdentifierAttribute(window, id);
    if (attribute < 0) attribute = items[k].attribute;
    QString picture = PictureOf(items[k].caption);
    auto* button = new PadButton(picture.isEmpty() ? ToQt(Slice::Of(items[k].caption)) : QString(),
                                 picture.isEmpty() ? attribute : -1, canvas);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    button->setFont(QApplication::font());
    button->setGeometry(plan.buttons[k]);
    button->setAutoDefault(false);
    // A picture button has no text and keeps normal painting. Its icon is 8 pixels smaller than
    // the button, and its caption becomes the tooltip.
    if (!picture.isEmpty()) {
      button->setIcon(QIcon(picture));
      button->setIconSize(plan.buttons[k].size() - QSize(8, 8));
      button->setToolTip(ToQt(Slice::Of(items[k].caption)));
    }
    QObject::connect(button, &QPushButton::clicked, s->window,
                     [this, window, id] { CommandAction(window, id); });
    button->show();
    s->window->SetControl(id, button);
  }
  return Status::kOk;
}

void QtWindowLayer::DestroyButtons(WindowId window, int first_id, int count) {
  Slot* s = Live(window);
  if (s == nullptr) return;
  // Clears ids first_id to first_id + count - 1. ForgetControl runs for each id, even one without
  // a widget.
  for (int id = first_id; id < first_id + count; ++id) {
    if (s->window->Control(id) != nullptr) s->window->SetControl(id, nullptr);
    s->window->ForgetControl(id);
  }
}

// ---- The choice window --------------------------------------------------------------------

namespace {

// One choice window while its loop runs.
struct Choosing {
  // loop is set only in a borrowed window. The saved action and context go back to that window
  // when the choice ends.
  QtWindowLayer* layer = nullptr;
  WindowId window = kNoWindow;
  std::vector<QPointer<QPushButton>> buttons;
  QPointer<QListWidget> list;
  int highlighted = -1;
  int chosen = 0;
  bool done = false;
  QEventLoop* loop = nullptr;           // in a borrowed window
  WindowActionFn saved_action = nullptr;
  void* saved_context = nullptr;
};

// Only the first call counts. The choice, with 0 for none, goes to the kStat word. Finish then
// either quits the nested loop or closes the choice window, which ends RunWindow.
void Finish(Choosing* c, int chosen) {
  if (c->done) return;
  c->done = true;
  c->chosen = chosen;
  SetWord(kStat, static_cast<uint16_t>(chosen));
  if (c->loop != nullptr) {
    c->loop->quit();
  } else {
    (void)Windows().CloseWindow(c->window, Status::kOk);
  }
}

// A pick action finishes with its parameter + 1. Actions 21 and 28 finish with 0. The exact action
// 25 | (100 << 8) finishes with the list's current row + 1 when there is a list. Any other action
// is ignored.
Status ChoiceAction(void* context, WindowId, int action) {
  auto* c = static_cast<Choosing*>(context);
  int low = action & 0xff;
  if (low == kPickAction) {
    Finish(c, (action >> 8) + 1);
  } else if (low == 21 || low == 28) {
    Finish(c, 0);
  } else if (action == (25 | (100 << 8)) && c->list != nullptr) {
    Finish(c, c->list->currentRow() + 1);
  }
  return Status::kOk;
}

// A highlighted button is shown held down with setDown, and the one before it is released. The
// caller passes an index from 0 to the button count - 1.
void Highlight(Choosing* c, int index) {
  if (c->highlighted >= 0 && c->highlighted < static_cast<int>(c->buttons.size())) {
    if (QPushButton* b = c->buttons[static_cast<size_t>(c->highlighted)]) b->setDown(false);
  }
  c->highlighted = index;
  if (QPushButton* b = c->buttons[static_cast<size_t>(index)]) b->setDown(true);
}

// The keys of a choice window, wherever its focus is.
class ChoiceKeys : public QObject {
 public:
  explicit ChoiceKeys(Choosing* c) : c_(c) {}

 protected:
  // Once the choice is done, keys pass through unfiltered. Enter with nothing highlighted is
  // swallowed without choosing. Up and Down return false when there is a list, so the list moves
  // its own row. Up from no highlight picks the first button, and Down the last. Up adds count - 1
  // to wrap: with 4 buttons, Up from 0 gives 3.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || c_->done) return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    int count = static_cast<int>(c_->buttons.size());
    switch (k->key()) {
      case Qt::Key_Escape:
        Finish(c_, 0);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (c_->list != nullptr) {
          if (c_->list->currentRow() >= 0) Finish(c_, c_->list->currentRow() + 1);
        } else if (c_->highlighted >= 0) {
          Finish(c_, c_->highlighted + 1);
        }
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (c_->list != nullptr || count == 0) return false;
        if (c_->highlighted < 0) {
          Highlight(c_, k->key() == Qt::Key_Up ? 0 : count - 1);
        } else {
          int step = k->key() == Qt::Key_Up ? count - 1 : 1;
          Highlight(c_, (c_->highlighted + step) % count);
        }
        return true;
      default:
        return QObject::eventFilter(watched, e);
    }
  }

 private:
  Choosing* c_;
};

}  // namespace

// Returns -1 without an application or when the window cannot open. Otherwise it returns 0 when
// nothing was chosen, else the 1-based choice. Choices are split at commas and trimmed.
int QtWindowLayer::ChoiceWindow(Slice title, Slice choices, int flags) {
  if (QApplication::instance() == nullptr) return -1;
  std::vector<std::string> items;
  {
    std::string list = choices.str();
    size_t start = 0;
    for (;;) {
      size_t comma = list.find(',', start);
      items.push_back(Trim(Slice::Of(list.substr(
                               start, comma == std::string::npos ? std::string::npos : comma - start)))
                          .str());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  int count = static_cast<int>(items.size());
  int longest = 0;
  for (const std::string& i : items) longest = std::max(longest, static_cast<int>(i.size()));
  CellMetrics m = CurrentCellMetrics();
  QRect work = WorkArea();
  const bool list_box = (flags & kChoiceListBox) != 0;

  // Content in cells. Buttons: the longest choice plus 5 by three rows a
  // choice, the width doubled and the count halved while it is higher
  // than the work area.
  int columns = longest + 5;
  int rows = count * 3;
  if (list_box) {
    ScreenGeometry g = ScreenGeometryInForce();
    // The list shows the choices, capped at the geometry's row count when that count is positive,
    // plus one row. It is at least as wide as the title and 15 cells.
    rows = std::min(count, g.rows > 0 ? g.rows : count) + 1;
    columns = std::max({longest + 5, static_cast<int>(title.size()), 15});
  } else {
    int shown = count;
    // Example: 20 choices, cells 16 high and a 500-pixel work area. 20 * 3 * 16 = 960 is too high,
    // so the width doubles and 10 shown give 480, which fits; the content is then 30 rows high.
    while (shown > 1 && work.height() < shown * 3 * m.height) {
      columns *= 2;
      shown = (shown + 1) / 2;
    }
    rows = shown * 3;
  }

  Choosing c;
  c.layer = this;
  // Without kChoiceOwnWindow the top window lends its area. When there is no top window, TopWindow
  // gives kNoWindow and a window of its own is opened.
  WindowId borrowed = (flags & kChoiceOwnWindow) == 0 ? TopWindow() : kNoWindow;
  ScreenGeometry before = ScreenGeometryInForce();
  if (borrowed == kNoWindow) {
    // The margins are zeroed while the window opens and the pad is planned, since PadArea reads
    // the geometry in force. They are restored on every path below.
    ScreenGeometrySetMargins(0, 0, 0);
    WindowRequest r;
    r.kind = kChoiceWindowKind;
    r.flags = kWindowModal | ((flags & kChoiceAtFocus) != 0 ? kWindowAtFocus : 0);
    r.title = title;
    r.columns = columns;
    r.rows = rows;
    r.action = &ChoiceAction;
    r.context = &c;
    Status status;
    c.window = OpenWindow(r, &status);
    if (c.window == kNoWindow) {
      ScreenGeometrySetMargins(before.left, before.top, before.bottom);
      return -1;
    }
  } else {
    // The top window lends its area: its own actions wait meanwhile.
    c.window = borrowed;
    Slot* s = Live(borrowed);
    c.saved_action = s->action;
    c.saved_context = s->context;
    s->action = &ChoiceAction;
    s->context = &c;
  }
  Slot* s = Live(c.window);
  CellWindow* w = s->window;
  QWidget* canvas = w->canvas();
  if (list_box) {
    auto* list = new QListWidget(canvas);
    list->setObjectName(QStringLiteral("choices"));
    list->setFont(WindowFont());
    for (const std::string& i : items) list->addItem(ToQt(Slice::Of(i)));
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(0, m.height - 3));
    list->setGeometry(canvas->rect().adjusted(2, 2, -2, -2));
    list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                     [&c, list](QListWidgetItem* item) { Finish(&c, list->row(item) + 1); });
    list->show();
    w->SetControl(kChoiceListId, list);
    c.list = list;
  } else {
    ButtonPadSpec pad;
    pad.items = choices.str();
    pad.first_id = kChoiceFirstId;
    // Flags 3 give the same layout that PlanPad gives for 255.
    pad.flags = 3;
    (void)CreateButtonPad(c.window, pad);
    for (int k = 0; k < count; ++k) {
      auto* b = qobject_cast<QPushButton*>(w->Control(kChoiceFirstId + k));
      // The buttons take no focus, so every key reaches the window and its filter.
      if (b != nullptr) b->setFocusPolicy(Qt::NoFocus);
      c.buttons.emplace_back(b);
    }
  }
  if (borrowed == kNoWindow) ScreenGeometrySetMargins(before.left, before.top, before.bottom);

  ChoiceKeys keys(&c);
  w->installEventFilter(&keys);
  if (c.list != nullptr) c.list->installEventFilter(&keys);
  // kStat reads 0 unless Finish sets it.
  SetWord(kStat, 0);
  if (borrowed == kNoWindow) {
    w->setFocusPolicy(Qt::StrongFocus);
    QPointer<QListWidget> list = c.list;
    // Focus is deferred until events are processed inside RunWindow, after the window is shown.
    QTimer::singleShot(0, w, [list, w] {
      if (list != nullptr) list->setFocus();
      else w->setFocus();
    });
    (void)RunWindow(c.window);
  } else {
    QEventLoop loop;
    c.loop = &loop;
    if (c.list != nullptr) c.list->setFocus();
    else w->setFocus();
    // The lending window may be closed meanwhile: then nobody can choose.
    QTimer guard;
    // If the lending window is closed, the loop is quit every 100 ms check. The while loop
    // re-enters exec only while no choice is made and the window is still live.
    QObject::connect(&guard, &QTimer::timeout, &loop, [this, &c, &loop] {
      if (Live(c.window) == nullptr) loop.quit();
    });
    guard.start(100);
    while (!c.done && Live(c.window) != nullptr) loop.exec();
    // The borrowed window gets back its action and context, and loses the list and the buttons,
    // only if it still exists.
    if (Slot* back = Live(c.window)) {
      w->removeEventFilter(&keys);
      back->action = c.saved_action;
      back->context = c.saved_context;
      if (c.list != nullptr) {
        w->SetControl(kChoiceListId, nullptr);
        w->ForgetControl(kChoiceListId);
      }
      DestroyButtons(c.window, kChoiceFirstId, count);
    }
  }
  // The list may outlive this call until the toolkit deletes it.
  if (c.list != nullptr) QObject::disconnect(c.list, nullptr, nullptr, nullptr);
  return c.chosen;
}

// ---- Windows of procedures ------------------------------------------------------------------

Status QtWindowLayer::SetWindowColors(WindowId window, int text, int background) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  QWidget* canvas = s->window->canvas();
  QPalette p = canvas->palette();
  // A negative colour leaves that colour unchanged. Values are QRgb. The text page gets the
  // palette too, because it holds its own copy.
  if (text >= 0) {
    p.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(text)));
    p.setColor(QPalette::Text, QColor::fromRgb(static_cast<QRgb>(text)));
  }
  if (background >= 0) {
    p.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(background)));
    p.setColor(QPalette::Base, QColor::fromRgb(static_cast<QRgb>(background)));
  }
  canvas->setAutoFillBackground(true);
  canvas->setPalette(p);
  if (auto* page = canvas->findChild<QPlainTextEdit*>(QStringLiteral("textpage"))) page->setPalette(p);
  return Status::kOk;
}

Status QtWindowLayer::RaiseWindow(WindowId window) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  // Only a window not already on top moves to the end of order_, which is then saved and used to
  // update which windows are enabled.
  if (TopWindow() != window) {
    std::erase(order_, window);
    order_.push_back(window);
    SaveOrder();
    UpdateEnabled();
  }
  if (!s->window->isVisible()) s->window->show();
  s->window->raise();
  s->window->activateWindow();
  return Status::kOk;
}

Status QtWindowLayer::AppendWindowLine(WindowId window, Slice line) {
  Slot* s = Live(window);
  if (s == nullptr) return Status::kBadInputData;
  QWidget* canvas = s->window->canvas();
  auto* page = canvas->findChild<QPlainTextEdit*>(QStringLiteral("textpage"));
  // The first line creates a read-only text page covering the canvas as it is now, with the
  // canvas's palette. Later lines are only appended.
  if (page == nullptr) {
    page = new QPlainTextEdit(canvas);
    page->setObjectName(QStringLiteral("textpage"));
    page->setReadOnly(true);
    page->setFont(WindowFont());
    page->setFrameShape(QFrame::NoFrame);
    page->setPalette(canvas->palette());
    page->setGeometry(canvas->rect());
    page->show();
  }
  page->appendPlainText(ToQt(line));
  return Status::kOk;
}

}  // namespace tessaly
