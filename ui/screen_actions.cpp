// Navigation and actions of a screen: the order in which fields are
// visited, moving the input to a field, the action callbacks and the
// default actions, closing, SCRBACK, and the field controls of a window.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/assertion.h"
#include "core/flags.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/records/record_ops.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "ui/screen_internal.h"

namespace tessaly {

namespace {


// Results of the default actions and the close decision.
constexpr uint16_t kCloseNow = 4;
// ScreenCloseDecision closes the instance only when the decided value equals kCloseNow; every
// other decided value is returned unchanged. ScreenCloseAction uses kCloseNow as the fallback for
// kActClose and kCloseDefault for every other action.
constexpr uint16_t kCloseDefault = 24;

// The editable fields in edit order; inside the line part only those whose
// edit order lies in the bounds.
std::vector<int> Candidates(const ScreenDefinition& def, bool line_part) {
  // Field numbers run from 1 to field_count. Fields that failed to compile, are not editable or
  // are hidden are never candidates.
  std::vector<int> out;
  for (int i = 1; i <= def.field_count(); ++i) {
    const ScreenField* f = def.field(i);
    if (!f->status.ok() || (f->flags & kFieldEditable) == 0 || f->hidden) continue;
    if (line_part && (f->edit_order < def.bounds_first || f->edit_order > def.bounds_last)) {
      continue;
    }
    out.push_back(i);
  }
  // A stable sort keeps field-number order among equal edit orders. For example, fields 1, 2 and 3
  // with edit orders 2, 1 and 2 give [2, 1, 3].
  std::stable_sort(out.begin(), out.end(), [&def](int a, int b) {
    return def.field(a)->edit_order < def.field(b)->edit_order;
  });
  return out;
}

// Moves to `target`; a refused move answers 126 (or the check's error) and,
// when asked, dispatches action 30 for the window to report it.
Status MoveToField(int target, bool report_refusal) {
  ScreenInstance* inst = ScreenCurrentInstance();
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (inst == nullptr || def == nullptr) return Status::kScreenEnviron;
  if (def->field(target) == nullptr) return screens::MissingStatus(def->load_mode);
  // kCurEdFld is set to the target before the condition check, so it names the target even when
  // the move is then refused.
  SetWord(kCurEdFld, static_cast<uint16_t>(target));
  int instance = ScreenCurrentNumber();
  int current = inst->current_field;
  // Only forward moves from an existing field check the condition of the field being left.
  // Backward moves and moves from field 0 go through without a check.
  if (current != 0 && current < target) {
    const ScreenField* f = def->field(current);
    if (f != nullptr && f->status.ok() && !f->alarm.empty()) {
      Status check = screens::FieldCondition(f->alarm);
      // FieldCondition answers 1 when the condition holds. An error status is passed up as it is,
      // and any other answer, such as 0, becomes kBadUserData.
      if (check != Status(1)) {
        if (report_refusal) (void)ScreenDispatch(kActRefused);
        return check.is_error() ? check : Status(Status::kBadUserData);
      }
    }
  }
  // Evaluating the condition may change the current screen. The move is then abandoned, and the
  // instance pointer is read again because the earlier one may no longer be current.
  if (ScreenCurrentNumber() != instance) return Status::kScreenEnviron;
  inst = ScreenCurrentInstance();
  inst->current_field = target;
  inst->window_field = 0;
  // window_field is cleared on every successful move, but the window gets focus only when there is
  // one and the target is visible.
  if (inst->window != kNoWindow && !def->field(target)->hidden) {
    return Windows().FocusField(inst->window, target, true);
  }
  return Status::kOk;
}

}  // namespace

// ---- Navigation --------------------------------------------------------------------------------

int ScreenNextField(int field, int direction) {
  // Returns -1 when there is no definition, no candidate, the field is not a candidate, or the end
  // is reached outside the line part. Field 0 starts at the first candidate, or at the last one
  // when moving backward.
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr) return -1;
  bool line_part = def->in_line_part(field);
  std::vector<int> candidates = Candidates(*def, line_part);
  if (candidates.empty()) return -1;
  if (field == 0) return direction >= 0 ? candidates.front() : candidates.back();
  auto at = std::find(candidates.begin(), candidates.end(), field);
  if (at == candidates.end()) return -1;
  int next = static_cast<int>(at - candidates.begin()) + (direction >= 0 ? 1 : -1);
  int count = static_cast<int>(candidates.size());
  // Only the line part wraps around and sets kScrStatWrapped. For example, with line candidates
  // [4, 5, 6], moving forward from 6 gives next = 3 = count, which wraps to index 0, so the result
  // is field 4.
  if (next < 0 || next >= count) {
    if (!line_part) return -1;
    (void)SetBits(kScrStat, kScrStatWrapped);
    next = next < 0 ? count - 1 : 0;
  }
  return candidates[static_cast<size_t>(next)];
}

// The public move reports a refusal through action 30. The default actions move without that
// report.
Status ScreenMoveTo(int field) { return MoveToField(field, true); }

// ---- Actions -----------------------------------------------------------------------------------

void ScreenActionSet(const ScreenCallbacks& callbacks) {
  ScreenInstance* inst = ScreenCurrentInstance();
  Check(inst != nullptr, "ScreenActionSet");
  // While kStateCallbacksOff is set, new callbacks are dropped silently.
  if ((inst->state & kStateCallbacksOff) == 0) inst->callbacks = callbacks;
}

Status ScreenDispatch(int action) {
  ScreenInstance* inst = ScreenCurrentInstance();
  if (inst == nullptr) return Status::kScreenEnviron;
  if (inst->callbacks.action == nullptr || (inst->state & kStateCallbacksOff) != 0) {
    // Without a handler nobody would report a refusal made here: the
    // window above reports the 126 it gets back.
    return ScreenDefaultAction(action);
  }
  // The callbacks are copied so that a handler replacing inst->callbacks does not change this
  // loop. The instance is looked up by number on each pass because the handler may remove it or
  // change its mode.
  const ScreenCallbacks callbacks = inst->callbacks;
  const int instance = ScreenCurrentNumber();
  Status result;
  for (;;) {
    ScreenInstance* before = ScreenInstanceAt(instance);
    int mode_before = before != nullptr ? before->mode : 0;
    result = callbacks.action(callbacks.context, action);
    // Results ordered below kUserCanceled have their bit of value 2 cleared.
    if (result < Status::kUserCanceled) result = Status(result.code() & ~2);
    // The loop repeats only while the handler answers kOk and a field hook exists. The hook
    // receives the instance's mode before and after the call and returns the next action, or -1 to
    // stop.
    if (result != Status::kOk || callbacks.field_hook == nullptr) break;
    ScreenInstance* after = ScreenInstanceAt(instance);
    if (after == nullptr) break;
    action = callbacks.field_hook(callbacks.context, mode_before, after->mode, action);
    if (action == -1) break;
  }
  return result;
}

Status ScreenDefaultAction(int action) {
  ScreenInstance* inst = ScreenCurrentInstance();
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (inst == nullptr || def == nullptr) return Status::kScreenEnviron;
  int current = inst->current_field;
  // Only the low byte selects the action, so higher bits of the action are ignored here.
  switch (action & 0xFF) {
    case kActNext:
    case kActNextDown: {
      int next = ScreenNextField(current, +1);
      if (next != -1) return MoveToField(next, false);
      // With no next field, the condition of the current field must still hold before the end of
      // the screen is reported.
      const ScreenField* last = def->field(current);
      if (last != nullptr && last->status.ok() && !last->alarm.empty()) {
        Status check = screens::FieldCondition(last->alarm);
        if (check != Status(1)) return check.is_error() ? check : Status(Status::kBadUserData);
      }
      return kResultEndOfScreen;
    }
    case kActPrevious:
    case kActPreviousUp: {
      int previous = ScreenNextField(current, -1);
      // At the first field a backward move stays put and answers kOk.
      return previous == -1 ? Status(Status::kOk) : MoveToField(previous, false);
    }
    case kActRestoreField: {
      const ScreenField* f = def->field(current);
      if (f == nullptr) return Status::kOk;
      if (!f->status.ok()) return f->status;
      // The mark scopes the saved text and its display form. The stored text is converted for
      // display before being written back.
      AreaMark mark;
      Slice saved = ScreenSavedText(current);
      if (!saved.ok()) return saved.status();
      return ScreenSetField(kMaskTypedFiles, current, screens::DisplayText(*f, saved));
    }
    case kActEndOfHeader: {
      // Outside line editing, or without a line part, this reports the end of the screen.
      // Otherwise it moves to the first candidate, in edit order, whose field number lies past
      // bounds_last.
      if (inst->mode != kModeLineEditing || !def->has_line_part()) return kResultEndOfScreen;
      for (int n : Candidates(*def, false)) {
        if (n > def->bounds_last) return MoveToField(n, false);
      }
      return kResultEndOfScreen;
    }
    default:
      return Status::kBadInputData;
  }
}

// ---- Closing ----------------------------------------------------------------------------------

Status ScreenCloseDecision(int action, Status result, int flags) {
  // Results above kSilent pass through unchanged. A record operation keeps its own result, so a
  // result equal to kCloseNow closes the instance as well.
  if (result > Status::kSilent) return result;
  int a = action & 0xFF;
  Status decided = a == kActRecordOp ? result : Status(a == kActClose ? kCloseNow : kCloseDefault);
  if (decided != Status(kCloseNow)) return decided;
  Status restored;
  // Flag bit 16 opens the RESTORE set before closing. The close is attempted even if that fails,
  // and the restore error takes priority over a close error.
  if ((flags & 16) != 0) restored = OpenSet("RESTORE");
  Status closed = ScreenCloseInstance(-1);
  if (restored.is_error()) return restored;
  if (closed.is_error()) return closed;
  return kCloseNow;
}

Status ScreenCloseAction(int action) {
  ScreenInstance* inst = ScreenCurrentInstance();
  if (inst == nullptr) return Status::kScreenEnviron;
  const int a = action & 0xFF;
  // The second byte of the action carries the record operation's parameter, such as kOpConfirm.
  const int parameter = (action >> 8) & 0xFF;
  if (a == kActCancel || a == kActClose) {
    AreaMark mark;
    Slice on_cancel = Trim(ScreenOption(kKwOnCancel));
    if (!on_cancel.ok()) return on_cancel.status();
    // A failing ON_CANCEL evaluation stops the close, so no callback and no fallback follow.
    if (!on_cancel.empty()) {
      Status s = Evaluate(on_cancel);
      if (s.failed()) return s;
    }
  }
  if (a == kActRecordOp && parameter == kOpConfirm) {
    SetWord(kLastKey, kKeyEnter);
    AreaMark mark;
    Slice on_confirm = Trim(ScreenOption(kKwOnConfirm));
    if (!on_confirm.ok()) return on_confirm.status();
    if (!on_confirm.empty()) {
      bool handled = false;
      // An ON_CONFIRM value in SCRBACK= form is handled by ScreenScrback. Any other value is
      // evaluated for its errors.
      Status s = ScreenScrback(on_confirm, ScrbackUse::kConfirm, &handled);
      if (!handled) s = EvaluateForErrors(on_confirm);
      if (!s.ok()) return s;
    }
  }
  Status fallback = a == kActClose ? kCloseNow : kCloseDefault;
  // The option evaluations may change the current instance, so it is read again before the close
  // callback. That callback may replace the fallback.
  inst = ScreenCurrentInstance();
  if (inst != nullptr && inst->callbacks.close != nullptr) {
    return inst->callbacks.close(inst->callbacks.context, a, fallback);
  }
  return fallback;
}

Status ScreenScrback(Slice value, ScrbackUse use, bool* handled) {
  *handled = false;
  if (!value.ok()) return value.status();
  AreaMark mark;
  Slice text = Trim(value);
  constexpr std::string_view kPrefix = "SCRBACK=";
  // Text without the prefix is left to the caller with handled false and kOk.
  if (text.view().substr(0, kPrefix.size()) != kPrefix) return Status::kOk;
  *handled = true;
  Slice name = Trim(Substring(text, static_cast<int>(kPrefix.size())));
  ScreenInstance* inst = ScreenCurrentInstance();
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (inst == nullptr || def == nullptr) return Status::kScreenEnviron;
  if (name.empty()) return SetDetail(Status::kBadInputData, text);
  const auto length = static_cast<uint16_t>(def->data_length);
  if (use == ScrbackUse::kConfirm) {
    // Confirm stores the first data_length bytes of the instance buffer into the named variable.
    Status s = AssignText(name, Slice(inst->buffer, length));
    return s.failed() ? s : Status(Status::kOk);
  }
  Status s = ReadVariable(name);
  if (s.failed()) return s;
  Slice saved = Area().Top();
  // Only a text value no longer than data_length is copied into saved. For example, with
  // data_length 40, a 30-byte value overwrites the first 30 bytes and leaves the rest as it was; a
  // longer or non-text value leaves saved untouched.
  if (s == Status(kTextValue) && saved.size() <= length) {
    std::memcpy(inst->saved, saved.data(), saved.size());
  }
  return Status::kOk;
}

// ---- Field controls ----------------------------------------------------------------------------

Status ScreenSetWin(int flags) {
  const ScreenDefinition* current = ScreenCurrentDefinition();
  Check(current != nullptr, "ScreenSetWin");
  ScreenDefinition* def = screens::MutableDefinition(current->number);
  // The flags are written into the table's definition, not into a copy.
  def->window_flags = flags;
  // Flag bit 1 clears string queue 2 and creates no controls.
  if ((flags & 1) != 0) {
    strtab::Clear(strtab::kQueue2);
    return Status::kOk;
  }
  const ScreenInstance* inst = ScreenCurrentInstance();
  if (inst->window == kNoWindow) return Status::kOk;
  const bool check_boxes = TestBits(kAuxStat, kAuxCheckBoxes);
  // Controls are made for fields that compiled, are visible and lie outside the line part. The
  // first failure ends the loop, so controls already created remain.
  for (int i = 1; i <= def->field_count(); ++i) {
    const ScreenField& f = *def->field(i);
    if (!f.status.ok() || f.hidden || def->in_line_part(i)) continue;
    FieldControlSpec spec;
    spec.field = i;
    spec.row = f.row;
    spec.column = f.column;
    spec.shown_width = f.shown_width;
    spec.display_width = f.display_width;
    spec.type = f.type;
    // The definition's first_field is always read-only, whatever its flags.
    spec.read_only = (f.flags & kFieldEditable) == 0 || i == def->first_field;
    spec.password = f.type == 'P';
    // Types N, L and the digit types 1 to 9 are right-aligned.
    spec.right_aligned = std::string_view("NL123456789").find(f.type) != std::string_view::npos;
    spec.check_box = f.type == 'L' && check_boxes;
    Status s = Windows().CreateFieldControl(inst->window, spec);
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

}  // namespace tessaly
