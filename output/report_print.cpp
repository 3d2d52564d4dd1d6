// Printing a document: the run state, the document loop, one pass of the
// template, lines and their values, detail groups and page breaks.

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/io/streams.h"
#include "data/values/conditions.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "output/device.h"
#include "output/printer_config.h"
#include "output/report.h"
#include "output/report_internal.h"

namespace tessaly {
namespace report {
namespace {

constexpr int kNotDefinedMessage = 10;  // "Not defined"
constexpr char kAccumulators[] = "_#";
constexpr int kAccumulatorBound = 255;
constexpr uint16_t kAuxKeepTotals = 0x01;  // `_AUXSTAT`: totals run across documents
constexpr uint16_t kUpStatSql = 0x04;      // `_UPSTAT`: records come from a database
constexpr int kNoLimit = INT_MAX;
// The progress text follows the records at most this often.
constexpr auto kProgressTextEvery = std::chrono::milliseconds(100);

// How a pass of a detail group ended.
enum class GroupEnd { kNoRecord, kOnRecord };
// What the main file's next record is.
enum class Next { kNone, kRecord, kGroupEnd };

struct Run {
  Device* device = nullptr;
  std::vector<TemplateLine> lines;
  // Prepared masks per line, and the decimals they were prepared for.
  std::vector<std::vector<std::string>> masks;
  std::vector<int> masks_for;
  uint32_t flags = 0;
  int main_file = 0;
  std::string group_key;
  std::string selection;  // the document's record selection
  std::string global;     // the global report condition
  std::string progress_mode;
  RunProgress progress;
  bool show_progress = false;
  int64_t progress_count = 0;
  std::chrono::steady_clock::time_point progress_text_at;
  // A nested group ended on a record the outer group has not seen yet.
  bool pending_record = false;
};

Status LineFailure(const TemplateLine& l, Status s) {
  AreaMark mark;
  std::string where = "\r\n" + l.file + "(" + std::to_string(l.file_line) + "): " + l.raw;
  return mark.Release(SetDetail(s, Slice::Of(where), true));
}

int DeviceStep(const Run& r) { return r.device->step > 0 ? r.device->step : 1; }

// Nothing printed yet on this page.
bool FreshPage(const Run& r) { return r.device->line == 1 && r.device->column == 1; }

// A condition: 1 true, 0 false, or a status of 122 and more.
Status Test(Slice condition) {
  Status c = Condition(condition);
  if (c.code() >= 122) return c;
  return Status(c.code() == 1 ? 1 : 0);
}

// The row a line prints at when it is reached in order.
int RowOf(const Run& r, int index) {
  const TemplateLine& l = r.lines[index];
  int row = l.row;
  if (l.conditional || l.kind == LineKind::kRelative) {
    int previous = index > 0 ? r.lines[index - 1].row : 0;
    int offset = l.conditional ? DeviceStep(r) : l.row - previous;
    row = r.device->line + offset;
    if (FreshPage(r)) row -= DeviceStep(r);
  }
  return std::max(row, 1);
}

// The first row free for `index` after a page break: its own row on a page
// where nothing reaches it, else the line below the last one printed.
int NextFreeRow(const Run& r, int index) {
  const TemplateLine& l = r.lines[index];
  bool own_row = !l.conditional && l.kind != LineKind::kRelative;
  if (FreshPage(r)) return own_row ? std::max(l.row, 1) : 1;
  if (own_row && r.device->line < l.row) return l.row;
  return r.device->line + DeviceStep(r);
}

// The last row a detail line may use.
int MaxLine(const Run& r, int index) {
  const int page = r.device->lines_per_page;
  if (page == 0) return kNoLimit;
  const TemplateLine& l = r.lines[index];
  int m = 0;
  if (l.has_max_line && l.max_line != 0) {
    m = l.max_line < 0 ? page + l.max_line : l.max_line;
  } else {
    m = page - 3;
    for (size_t j = static_cast<size_t>(index) + 1; j < r.lines.size(); ++j) {
      const TemplateLine& p = r.lines[j];
      if (!p.conditional && p.kind == LineKind::kPositioned) {
        // A positioned line above the detail rows is no bottom for them.
        if (p.row - 2 >= l.row) m = p.row - 2;
        break;
      }
    }
  }
  return std::clamp(m, 1, static_cast<int>(page));
}

// ---- Progress ---------------------------------------------------------------------

Status ProgressStep(Run& r) {
  if (!r.show_progress) return Status::kOk;
  ++r.progress_count;
  if (r.progress_mode != "PROGRESS") {
    auto now = std::chrono::steady_clock::now();
    if (now >= r.progress_text_at) {
      r.progress_text_at = now + kProgressTextEvery;
      AreaMark mark;
      Slice text;
      if (r.progress_mode.empty()) {
        text = r.main_file > 0 ? DataFileKeyText(r.main_file, 0, 1) : Slice();
      } else {
        text = EvaluateToText(Slice::Of(r.progress_mode));
      }
      if (text.ok()) (void)r.progress.Text(text);
    }
  }
  Status s = r.progress.Step(r.progress_count);
  if (!s.ok()) r.flags |= kRunCancelled;
  return s;
}

// ---- Values -------------------------------------------------------------------------

Status EnsureAccumulators(int last) {
  if (ArrayElement(kAccumulators, &last, 1).ok()) return Status::kOk;
  int first = 0;
  if (ArrayElement(kAccumulators, &first, 1).ok()) {
    // The accumulators exist but are too few: more room, values kept.
    AreaMark mark;
    std::string dim = "_#('DIM';" + std::to_string(last) + ")";
    Status s = Evaluate(Slice::Of(dim));
    return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
  }
  int bound = std::max(last, kAccumulatorBound);
  return DeclareArray(kAccumulators, kNumberVariable, 0, &bound, 1);
}

Status AddToAccumulator(int index, int64_t value) {
  Status s = EnsureAccumulators(index);
  if (s.failed()) return s;
  AreaMark mark;
  s = ReadElement(kAccumulators, &index, 1);
  if (s != kNumberValue) return mark.Release(s.failed() ? s : Status(Status::kTypeMismatch));
  Slice sum = Area().PushNumber(Area().TopNumber() + value);
  return mark.Release(AssignElement(kAccumulators, &index, 1, sum, kNumberValue));
}

Status ClearAccumulators() {
  Status s = EnsureAccumulators(kAccumulatorBound);
  if (s.failed()) return s;
  AreaMark mark;
  s = Evaluate("_#('CLS')");
  return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
}

// A mask with its ",." decimals given (`_DX`, or `_PRECIS` when it is 0)
// and its shorthand and self-sizing part rewritten.
std::string PrepareReportMask(const std::string& mask, int decimals) {
  std::string m = mask;
  size_t at = m.find(",.", 1);
  if (at != std::string::npos) {
    size_t after = at + 2;
    if (after >= m.size() || m[after] < '0' || m[after] > '9') {
      m.insert(after, std::to_string(decimals));
    }
  }
  AreaMark mark;
  Slice prepared = PrepareMask(Slice::Of(m));
  return prepared.ok() ? prepared.str() : m;
}

const std::vector<std::string>& MasksOf(Run& r, int index) {
  int decimals = Word(kDx) != 0 ? Word(kDx) : Word(kPrecis);
  if (r.masks_for[index] != decimals) {
    std::vector<std::string>& out = r.masks[index];
    out.clear();
    for (const std::string& m : r.lines[index].masks) out.push_back(PrepareReportMask(m, decimals));
    r.masks_for[index] = decimals;
  }
  return r.masks[index];
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

// The text of value i of a line, appended to `out`.
Status AppendValue(Run& r, int index, size_t i, bool fields, std::string* out) {
  const TemplateLine& l = r.lines[index];
  const std::string& mask = MasksOf(r, index)[i];
  const std::string expression = i < l.expressions.size() ? l.expressions[i] : std::string();
  AreaMark mark;
  Slice value;
  bool number = false;
  int64_t n = 0;
  if (Blank(expression)) {
    int field = static_cast<int>(i) + 1;
    if (!fields || field > FieldCount(r.main_file)) {
      out->append(l.masks[i]);  // no value: the mask as written
      return Status::kOk;
    }
    value = FieldFetch(r.main_file, field);
    if (!value.ok()) return mark.Release(value.status());
  } else {
    Status s = Evaluate(Slice::Of(expression));
    if (s.code() >= 128) return mark.Release(s);
    if (s == kNumberValue) {
      number = true;
      n = Area().TopNumber();
      value = FormatCurrent(n);
    } else if (s == kTextValue) {
      value = Area().Top();
    } else {
      out->append(l.masks[i]);
      return mark.Release(Status::kOk);
    }
  }
  if (number && l.total_base > 0) {
    Status s = AddToAccumulator(l.total_base + static_cast<int>(i), n);
    if (s.failed()) return mark.Release(s);
  }
  if (!number && value.empty()) {
    out->append(mask.size(), ' ');
    return mark.Release(Status::kOk);
  }
  // An empty mask shapes nothing: the value as it is.
  if (mask.empty()) {
    out->append(value.view());
    return mark.Release(Status::kOk);
  }
  Slice shown = ApplyMask(Slice::Of(mask), value, kMaskByContent);
  if (!shown.ok()) return mark.Release(shown.status());
  out->append(shown.view());
  return mark.Release(Status::kOk);
}

// Page size and width may change between pages: they are taken again from
// `_DEVHIG` and `_DEVWID` at the top of a page.
void ReadPageSize(Run& r, uint16_t* saved_width, int line_width) {
  if (r.device->line != 1) return;
  r.device->lines_per_page = Word(kDevHig);
  *saved_width = Word(kDevWid);
  r.device->width = line_width >= 0 ? static_cast<uint16_t>(line_width) : *saved_width;
}

Status PrintLine(Run& r, int index, int row) {
  const TemplateLine& l = r.lines[index];
  Device* d = r.device;
  const uint16_t width = d->width;
  uint16_t restore_width = width;
  if (l.width >= 0) d->width = static_cast<uint16_t>(l.width);
  Status s = DevicePosition(d, row, l.column);
  std::string text;
  if (s.ok() && l.kind == LineKind::kLiteral) {
    ReadPageSize(r, &restore_width, l.width);
    text = l.text;
  } else if (s.ok()) {
    const bool detail = l.kind == LineKind::kDetail;
    const bool fields = detail && r.main_file > 0 && l.at_end.empty();
    for (size_t i = 0; i < l.masks.size() && s.ok(); ++i) {
      if (i > 0) text += ' ';
      s = AppendValue(r, index, i, fields, &text);
      if (i == 0 && s.ok()) {
        ReadPageSize(r, &restore_width, l.width);
        if (detail) s = ProgressStep(r);
      }
    }
    if (!s.ok() && s != Status::kUserCanceled) s = LineFailure(l, s);
  }
  if (s.ok() && !text.empty()) {
    AreaMark mark;
    Slice t = Slice::Of(text);
    s = t.ok() ? DeviceWrite(d, t) : LineFailure(l, t.status());
  }
  d->width = restore_width;
  return s;
}

// Prints a line once as it stands (a header, a footer, a line printed
// again after a page break), its condition first for a row-0 line.
Status PrintOnce(Run& r, int index, int row) {
  const TemplateLine& l = r.lines[index];
  if (l.conditional) {
    Status c = Test(Slice::Of(l.condition));
    if (c.code() >= 122) return LineFailure(l, c);
    if (c.code() == 0) return Status::kOk;
  }
  return PrintLine(r, index, row);
}

// ---- The main file ---------------------------------------------------------------------

// Whether the main file's current record lies beyond the group key (the
// default end of a group, "(KEY$()>'key~')").
bool BeyondGroup(const Run& r) {
  if (r.group_key.empty()) return false;
  AreaMark mark;
  std::string bound = r.group_key + "~";
  Slice key = DataFileKeyText(r.main_file, 0, 1);
  if (!key.ok()) return false;
  return key.view() > std::string_view(bound);
}

// Positions the main file on the first record from the current one that
// meets the document's selection within the group. 0 on it, 2 when there
// is none, or a status.
Status Select(Run& r) {
  for (;;) {
    const DataFileCtrl* ctrl = DataFileControl(r.main_file);
    if (ctrl == nullptr || ctrl->last_result >= 2 || BeyondGroup(r)) return Status(2);
    Status c = Test(Slice::Of(r.selection));
    if (c.code() >= 122) return c;
    if (c.code() == 1) return Status::kOk;
    Status moved = DataFileMove(r.main_file, kMoveNext);
    if (moved.code() >= 122) return moved;
    Status p = ProgressStep(r);
    if (!p.ok()) return p;
  }
}

// Whether a group has ended: its BRKEND$ evaluated, or, for the default
// "(KEY$()>'<group key>~')", the same comparison of the main file's current
// key made here instead of evaluated for every record (KEY$() reads the
// current file, which is the main file unless the template chose another).
Status GroupEnded(const Run& r, bool default_end, Slice group_end) {
  if (!default_end || r.main_file <= 0 || Word(kCurFil) != r.main_file) return Test(group_end);
  AreaMark mark;
  Slice key = DataFileKeyText(r.main_file, 0, 1);
  if (!key.ok()) return mark.Release(Test(group_end));
  const std::string bound = r.group_key + "~";
  return mark.Release(Status(key.view() > std::string_view(bound) ? 1 : 0));
}

// The next record of a group: moves on while records fail `selection`,
// stopping on the first that meets it or that `group_end` says is past the
// group.
Status NextRecord(Run& r, Slice selection, bool default_end, Slice group_end, Next* next) {
  for (;;) {
    Status moved = DataFileMove(r.main_file, kMoveNext);
    if (moved.code() >= 122) return moved;
    if (moved.code() >= 2) {
      *next = Next::kNone;
      return Status::kOk;
    }
    Status p = ProgressStep(r);
    if (!p.ok()) return p;
    Status e = GroupEnded(r, default_end, group_end);
    if (e.code() >= 122) return e;
    if (e.code() == 1) {
      *next = Next::kGroupEnd;
      return Status::kOk;
    }
    Status c = Test(selection);
    if (c.code() >= 122) return c;
    if (c.code() == 1) {
      *next = Next::kRecord;
      return Status::kOk;
    }
  }
}

// ---- Pages --------------------------------------------------------------------------

Status DetailLoop(Run& r, int d, int start_row, int* last, GroupEnd* ended);

// Prints lines from..to-1 once, the first at `row` and each following one
// below it as its row says.
Status PrintAgain(Run& r, int from, int to, int row) {
  for (int j = from; j < to; ++j) {
    int at = j == from ? row : RowOf(r, j);
    if (j > from && r.lines[j].kind == LineKind::kDetail && !r.lines[j].conditional) {
      int previous = r.lines[j - 1].row;
      int offset = r.lines[j].row - previous;
      at = r.device->line + (offset >= 0 ? offset : DeviceStep(r));
    }
    Status s = PrintOnce(r, j, at);
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

// A page break at detail line `k`, found when its record was due at row
// `due`: the footers, a new page, the headers, and the lines CONTINUE% asks
// for. `*resume` gets the row of the record.
Status PageBreak(Run& r, int k, int due, int* resume) {
  r.flags |= kRunPageBreak;
  Device* d = r.device;
  const int limit = MaxLine(r, k);
  const uint16_t page = d->page;
  Status s;
  for (size_t j = static_cast<size_t>(k) + 1; j < r.lines.size() && s.ok(); ++j) {
    const TemplateLine& l = r.lines[j];
    if (l.repeated && !l.conditional && l.row > limit) s = PrintOnce(r, static_cast<int>(j), RowOf(r, static_cast<int>(j)));
  }
  if (s.ok() && d->lines_per_page != 0 && d->page == page && !FreshPage(r)) {
    s = DevicePosition(d, 1, 1);
  }
  for (int j = 0; j < k && s.ok(); ++j) {
    if (r.lines[j].repeated) s = PrintOnce(r, j, RowOf(r, j));
  }
  const TemplateLine& line = r.lines[k];
  if (s.ok() && line.has_continue) {
    int from_row = line.continue_row < 0 ? d->lines_per_page + line.continue_row : line.continue_row;
    if (due > from_row && line.continue_count > 0) {
      int j = k;
      for (int c = line.continue_count; c > 0;) {
        if (--j < 0) return LineFailure(line, SetDetail(Status::kProcedureExecution, "CONTINUE%"));
        if (r.lines[j].kind == LineKind::kDetail && !r.lines[j].conditional) --c;
      }
      s = PrintAgain(r, j, k, NextFreeRow(r, j));
    }
  }
  *resume = NextFreeRow(r, k);
  r.flags &= ~static_cast<uint32_t>(kRunPageBreak);
  return s;
}

// ---- Detail groups --------------------------------------------------------------------

// Prints the lines of a group after its detail line, each below the one
// before; a nested detail line runs its own group over its lines, and the
// lines after that group (a row-0 relative line first) print once more for
// this group's record.
Status PrintMembers(Run& r, int d, int last, int* row) {
  for (int j = d + 1; j <= last; ++j) {
    const TemplateLine& l = r.lines[j];
    const TemplateLine& previous = r.lines[j - 1];
    int offset = previous.conditional ? DeviceStep(r) : l.row - previous.row;
    int at = *row + (offset >= 0 ? offset : DeviceStep(r));
    if (l.kind == LineKind::kDetail && l.own_group()) {
      int end = last;
      GroupEnd ended = GroupEnd::kNoRecord;
      Status s = DetailLoop(r, j, at, &end, &ended);
      if (!s.ok()) return s;
      if (ended == GroupEnd::kOnRecord) r.pending_record = true;
      *row = r.device->line;
      j = end;
      continue;
    }
    if (l.conditional) {
      Status c = Test(Slice::Of(l.condition));
      if (c.code() >= 122) return LineFailure(l, c);
      if (c.code() == 0) continue;
      at = RowOf(r, j);
    }
    Status s = PrintLine(r, j, at);
    if (!s.ok()) return s;
    *row = std::max(*row, at);
  }
  return Status::kOk;
}

Status DetailLoop(Run& r, int d, int start_row, int* last, GroupEnd* ended) {
  const TemplateLine& line = r.lines[d];
  *ended = GroupEnd::kNoRecord;
  // The group's lines: the relative and detail lines after it. A row-0
  // line ends the group, except that a row-0 relative line after a nested
  // group ends only the nested one (its total) and this group goes on.
  int end = d;
  bool nested = false;
  for (size_t k = static_cast<size_t>(d) + 1; k < r.lines.size(); ++k) {
    const TemplateLine& l = r.lines[k];
    if (l.repeated) break;
    if (l.conditional && !(nested && l.kind == LineKind::kRelative)) break;
    if (l.kind != LineKind::kRelative && l.kind != LineKind::kDetail) break;
    if (l.kind == LineKind::kDetail && l.own_group()) nested = true;
    end = static_cast<int>(k);
  }
  *last = end;

  std::string selection;
  std::string group_end;
  const bool default_end = line.break_end.empty();
  std::string advance = line.at_end;
  {
    AreaMark mark;
    Slice joined = JoinConditions(Slice::Of(r.global), Slice::Of(r.selection));
    joined = JoinConditions(joined, Slice::Of(line.condition_option));
    if (!joined.ok()) return LineFailure(line, joined.status());
    selection = joined.str();
    Slice brk = line.break_end.empty() ? Slice(kDefaultBreakEnd) : Slice::Of(line.break_end);
    Slice replaced = ReplaceValueMark(brk, Slice::Of(r.group_key));
    if (!replaced.ok()) return LineFailure(line, replaced.status());
    group_end = replaced.str();
    if (advance.empty() && TestBits(kUpStat, kUpStatSql)) advance = kSqlAdvance;
  }
  const bool over_main = advance.empty() && r.main_file > 0;
  DataFileCtrl* ctrl = r.main_file > 0 ? DataFileControl(r.main_file) : nullptr;
  const int16_t index = ctrl != nullptr ? ctrl->current_key : 0;
  const uint32_t outer_flags = r.flags & kRunInDetail;
  r.flags |= kRunInDetail;

  const int limit = MaxLine(r, d);
  int row = start_row > 0 ? start_row : RowOf(r, d);
  int step = 0;
  bool resume = false;  // the row was set by a page break
  Status s;
  while (s.ok() && (r.flags & kRunStopTemplate) == 0) {
    Status c = Test(Slice::Of(selection));
    if (c.code() >= 122) {
      s = LineFailure(line, c);
      break;
    }
    if (c.code() == 1) {
      if (!resume) {
        row += step + line.extra_step;
        if (row > limit) {
          s = PageBreak(r, d, row, &row);
          if (!s.ok()) break;
        }
      }
      resume = false;
      s = PrintLine(r, d, row);
      if (s.ok()) s = PrintMembers(r, d, end, &row);
      if (!s.ok()) break;
      row = std::max(row, static_cast<int>(r.device->line));
      step = line.line_step > 0 ? line.line_step : DeviceStep(r);
    }
    // The next record.
    Next next = Next::kNone;
    if (r.pending_record) {
      r.pending_record = false;
      Status e = GroupEnded(r, default_end, Slice::Of(group_end));
      if (e.code() >= 122) {
        s = LineFailure(line, e);
        break;
      }
      next = e.code() == 1 ? Next::kGroupEnd : Next::kRecord;
    } else if (!advance.empty()) {
      Status a = Test(Slice::Of(advance));
      if (a.code() >= 122) {
        s = LineFailure(line, a);
        break;
      }
      if (a.code() == 1) {
        Status e = GroupEnded(r, default_end, Slice::Of(group_end));
        if (e.code() >= 122) {
          s = LineFailure(line, e);
          break;
        }
        next = e.code() == 1 ? Next::kGroupEnd : Next::kRecord;
      }
    } else if (over_main) {
      s = NextRecord(r, Slice::Of(selection), default_end, Slice::Of(group_end), &next);
      if (!s.ok()) {
        if (s != Status::kUserCanceled) s = LineFailure(line, s);
        break;
      }
    }
    if (next == Next::kNone) break;
    if (next == Next::kGroupEnd) {
      if (over_main) *ended = GroupEnd::kOnRecord;
      break;
    }
    bool page_break = false;
    if (!line.break_page.empty()) {
      Status b = Test(Slice::Of(line.break_page));
      if (b.code() >= 122) {
        s = LineFailure(line, b);
        break;
      }
      page_break = b.code() == 1;
    }
    if (!page_break && step > 0 && row >= limit) page_break = true;
    if (page_break) {
      s = PageBreak(r, d, row + step, &row);
      resume = true;
    }
  }
  if (ctrl != nullptr && ctrl->current_key != index) (void)DataFileSetKey(r.main_file, index);
  r.flags = (r.flags & ~static_cast<uint32_t>(kRunInDetail)) | outer_flags;
  if (s.ok() && (r.flags & kRunCancelled) != 0) s = Status::kUserCanceled;
  return s;
}

// ---- A pass of the template -----------------------------------------------------------

Status PrintTemplateOnce(Run& r) {
  // Each document counts its own pages: the second invoice of a run is
  // not on its page 2.
  r.device->page = 1;
  PublishDevice(*r.device);
  r.flags &= ~static_cast<uint32_t>(kRunTemplateEnd | kRunPageBreak);
  Status s;
  for (int i = 0; i < static_cast<int>(r.lines.size()) && s.ok(); ++i) {
    if ((r.flags & kRunStopTemplate) != 0) break;
    const TemplateLine& l = r.lines[i];
    if (l.conditional) {
      Status c = Test(Slice::Of(l.condition));
      if (c.code() >= 122) {
        s = LineFailure(l, c);
        break;
      }
      if (c.code() == 0) continue;
    }
    if (l.kind == LineKind::kDetail) {
      int last = i;
      GroupEnd ended = GroupEnd::kNoRecord;
      s = DetailLoop(r, i, -1, &last, &ended);
      r.pending_record = false;
      i = last;
    } else {
      s = PrintLine(r, i, RowOf(r, i));
    }
  }
  if ((r.flags & kRunCancelled) != 0) return Status::kUserCanceled;
  if (!s.ok()) return s;
  r.flags |= kRunTemplateEnd;
  return DevicePosition(r.device, 1, 1);
}

// ---- The document loop ------------------------------------------------------------------

std::string SettingsItem(Slice settings, int n) {
  AreaMark mark;
  std::vector<std::string> items = SplitExpressions(settings.view());
  if (n > static_cast<int>(items.size())) return std::string();
  Slice item = Trim(Slice::Of(items[n - 1]));
  return item.ok() ? item.str() : std::string();
}

Status Copies(Slice counter, int* copies) {
  *copies = 1;
  AreaMark mark;
  if (Trim(counter).empty()) return Status::kOk;
  Slice v = EvaluateToText(counter);
  if (!v.ok()) return mark.Release(v.status());
  *copies = 1 + std::max(0, Integer(Trim(v)));
  return mark.Release(Status::kOk);
}

Status PrintDocuments(Run& r, Slice print_condition, Slice loop_condition, Slice counter) {
  Status s;
  bool first = true;
  while (s.ok()) {
    int copies = 1;
    s = Copies(counter, &copies);
    if (!s.ok()) break;
    if (r.main_file > 0) {
      s = Select(r);
      if (s.code() >= 122) break;
      if (s.code() == 2) {
        // Nothing (more) to print.
        s = first ? Status(Status::kOutOfData) : Status(Status::kOk);
        break;
      }
    }
    first = false;
    const int64_t start = r.main_file > 0 ? DataFileLoadedRecord(r.main_file) : -1;
    std::string key;
    if (r.main_file > 0) {
      AreaMark mark;
      key = DataFileKeyText(r.main_file, 0, 1).str();
    }
    Status c = Test(print_condition);
    if (c.code() >= 122) {
      s = c;
      break;
    }
    if (c.code() == 1) {
      for (int copy = 1; copy <= copies && s.ok(); ++copy) {
        if (copy > 1 && r.main_file > 0) {
          AreaMark mark;
          Status found = DataFileFind(r.main_file, 0, Slice::Of(key), kFindNearest);
          if (found.code() >= 122) {
            s = found;
            break;
          }
          if (found.code() != 0) {
            s = SetDetail(Status::kInternalError, Slice::Of(key));
            break;
          }
          s = Select(r);
          if (s.code() == 2) s = SetDetail(Status::kInternalError, Slice::Of(key));
          if (!s.ok()) break;
        }
        // Every copy carries its own totals.
        if (!TestBits(kAuxStat, kAuxKeepTotals)) s = ClearAccumulators();
        if (s.ok()) s = PrintTemplateOnce(r);
      }
    }
    if (!s.ok() || (r.flags & kRunStopDocuments) != 0) break;
    if (Trim(loop_condition).empty()) break;
    Status again = Test(loop_condition);
    if (again.code() >= 122) {
      s = again;
      break;
    }
    if (again.code() != 1) break;
    // A pass and a loop condition that leave the main file where it was
    // would print the same document forever; a condition that moves on
    // (FILELOCATE('NXT')) prints one document per record.
    if (r.main_file > 0 && DataFileLoadedRecord(r.main_file) == start &&
        DataFileControl(r.main_file)->last_result < 2) {
      break;
    }
  }
  if ((r.flags & kRunCancelled) != 0 && s.ok()) s = Status::kUserCanceled;
  return s;
}

// A plain file the run made: removed when the run fails, so that no half
// of a document passes for the whole.
bool RemovableOutput(const Device& d) {
  if (d.kind != (kDevFile | kDevOpen)) return false;
  AreaMark mark;
  Slice path = Slice::Of(d.name);
  uint16_t dot = FindLast(path, ".", FindKind::kChar);
  Slice ext = dot == kNotFound ? Slice() : Upper(Substring(path, dot + 1));
  return ext != Slice("LOG") && ext != Slice("OUT");
}

}  // namespace
}  // namespace report

namespace {
Device* g_printing = nullptr;
}  // namespace

Device* PrintingDevice() { return g_printing; }

Status PrintDocument(const PrintRequest& request) {
  using namespace report;
  AreaMark mark;
  if (!request.document.ok() || Trim(request.document).empty()) {
    return mark.Release(SetDetail(Status::kFileNotFound, Message(kNotDefinedMessage)));
  }
  const uint16_t aux = Word(kAux);
  SetWord(kAux, 0);
  struct RestoreAux {
    uint16_t value;
    ~RestoreAux() { SetWord(kAux, value); }
  } restore_aux{aux};

  Run r;
  int current = Word(kCurFil);
  r.main_file = current > 0 && DataFileIsOpen(current) ? current : 0;
  Status s = EnsureAccumulators(kAccumulatorBound);
  if (s.failed()) return mark.Release(s);
  if (!Trim(request.upper_limit).empty()) {
    r.group_key = request.upper_limit.str();
  } else if (r.main_file > 0) {
    r.group_key = DataFileKeyText(r.main_file, 0, 1).str();
  }
  Slice settings = request.settings.ok() ? request.settings : Slice();
  std::string precondition = SettingsItem(settings, 1);
  std::string print_condition = SettingsItem(settings, 2);
  std::string loop_condition = SettingsItem(settings, 3);
  std::string extra = SettingsItem(settings, 4);
  if (loop_condition.empty() && r.main_file > 0) {
    Slice formatted = FormatMessage(384, kDefaultLoopCondition, Slice::Of(r.group_key));
    if (formatted.ok()) loop_condition = formatted.str();
  }
  Slice selection = JoinConditions(request.condition.ok() ? request.condition : Slice(),
                                   Slice::Of(extra));
  if (!selection.ok()) return mark.Release(selection.status());
  r.selection = selection.str();
  r.global = strtab::Get(kReportSettingsTable, kGlobalConditionItem).str();
  r.progress_mode = request.progress_mode.ok() ? Trim(request.progress_mode).str() : std::string();

  // The header image of a PDF document.
  Slice spec = request.device != nullptr ? Slice::Of(request.device->spec) : request.device_spec;
  {
    DeviceOptions o = ParseDeviceSpec(spec);
    std::string image;
    if (ClassifyDeviceName(Slice::Of(o.name)) == (kDevPdf | kDevOpen)) {
      image = ChooseHeaderImage(request.document);
    }
    (void)strtab::Set(kOutputTable, kPdfHeaderItem, Slice::Of(image));
  }

  Status pre = Test(Slice::Of(precondition));
  if (pre.code() >= 122) return mark.Release(pre);
  if (pre.code() == 0) return mark.Release(Status::kOutOfData);

  Device own;
  r.device = request.device;
  if (r.device == nullptr) {
    s = DeviceOpen(spec, &own);
    if (!s.ok()) return mark.Release(s);
    r.device = &own;
  }
  struct Printing {
    Device* previous;
    explicit Printing(Device* d) : previous(g_printing) { g_printing = d; }
    ~Printing() { g_printing = previous; }
  } printing{r.device};
  s = LoadTemplate(request.document, &r.lines);
  if (s.ok()) {
    r.masks.resize(r.lines.size());
    r.masks_for.assign(r.lines.size(), -1);
    r.show_progress = r.progress_mode != "NONE";
    if (r.show_progress) {
      int64_t total = r.progress_mode == "PROGRESS" && r.main_file > 0
                          ? std::max<int64_t>(0, DataFileRecordCount(r.main_file))
                          : 0;
      r.progress.Open(Message(16), total, r.progress_mode != "PROGRESS");
    }
    s = PrintDocuments(r, Slice::Of(print_condition), Slice::Of(loop_condition),
                       request.counter.ok() ? request.counter : Slice());
    r.progress.Close();
  }
  if (r.device == &own) {
    const bool remove = RemovableOutput(own);
    std::string path = own.name;
    if (s.ok()) {
      // A file holds its last bytes until it is finished: a disk that fills
      // then fails the run as surely as one that fills in the middle.
      s = DeviceFinish(&own);
      Status closed = DeviceClose(&own);
      if (s.ok()) s = closed;
    } else {
      DeviceAbandon(&own);
    }
    if (!s.ok() && remove) (void)FileDelete(Slice::Of(path));
  }
  return mark.Release(s);
}

}  // namespace tessaly
