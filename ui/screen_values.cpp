// The values of a screen's fields: reading the buffers, computing a field
// from its file or expression, setting it (conversion, control, buffer,
// record, dependants), refreshing, selecting fields, and the screen-field
// handler through which expressions read and assign fields by name.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/definitions/structures.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"
#include "expr/scanner.h"
#include "expr/variables.h"
#include "ui/screen_internal.h"

namespace tessaly {

namespace {

// Reads, computes and stores the values of the current screen's fields, which sit at fixed offsets
// in the instance's screen and saved buffers. A field is resolved against the current instance;
// its value then comes from its file, its assign expression or the buffer, according to mask bits.
// Setting it passes through conversion, the window, the buffer, the file record and finally its
// dependants. Dependants run an alarm expression, a perform list and the closure of update lists,
// refreshed with the chaining bits removed. Helpers return 1-based field numbers by name, range,
// flags or edit order, and a registered hook lets expressions read and assign fields by name.
constexpr char kNumericLetters[] = "NL123456789";

// N, L and the digits 1 to 9 count as numeric: their displayed text is trimmed on both sides, and
// values assigned through the hook are scaled to the field's decimals.
bool IsNumericLetter(char type) {
  return std::string_view(kNumericLetters).find(type) != std::string_view::npos;
}

// Captured at resolve time; ScreenSetField checks the instance number again after calling the
// window.
struct Target {
  int instance = -1;
  ScreenInstance* inst = nullptr;
  const ScreenDefinition* def = nullptr;
  const ScreenField* field = nullptr;
};

// Field n of the current screen: 143 without a screen, 168 (124 under load
// mode bit 2) outside it, the field's own status when it is unusable.
Status Resolve(int n, Target* t) {
  t->instance = ScreenCurrentNumber();
  t->inst = ScreenCurrentInstance();
  t->def = ScreenCurrentDefinition();
  if (t->inst == nullptr || t->def == nullptr) return Status::kScreenEnviron;
  t->field = t->def->field(n);
  if (t->field == nullptr) return screens::MissingStatus(t->def->load_mode);
  // A field whose status failed is still stored in t->field, but its status is returned.
  return t->field->status;
}

// storage_width bytes starting at the field's offset in the buffer given.
Slice BufferText(const char* buffer, const ScreenField& f) {
  return Slice(buffer + f.offset, static_cast<uint16_t>(f.storage_width));
}

// Message 0017 with the field number and what was computed, appended to the
// error detail.
void AddBadParams(int n, Slice text) {
  AreaMark mark;
  Slice format = Message(17);
  Slice message = FormatMessage(kMessageLimit, format, n, text);
  // If the message cannot be formatted, it is tried again with the text cut to its first 200
  // characters.
  if (!message.ok()) message = FormatMessage(kMessageLimit, format, n, Substring(text, 0, 200));
  if (message.ok()) (void)SetDetail(Status::kOk, message, true);
}

// What was typed or computed, in the field's stored form.
Slice StoredForm(const ScreenField& f, Slice text) {
  if (f.type == 'L') {
    // A computed logical arrives stored already ("0", "1" or blank).
    Slice t = Trim(text);
    // E.g. " 1 " gives "1"; any other text goes through ParseValue like a typed value.
    if (t.empty() || t == Slice("0") || t == Slice("1")) return t;
  }
  return ParseValue(f.type, text, f.display_width);
}

// The same mask is used to compute and to store, so dependants run only as that mask allows.
Status RefreshOne(uint16_t mask, int n) {
  AreaMark mark;
  Slice value = ScreenComputeField(mask, n);
  if (!value.ok()) return value.status();
  return ScreenSetField(mask, n, value);
}

bool Usable(const ScreenDefinition& def, int n) {
  const ScreenField* f = def.field(n);
  return f != nullptr && f->status.ok();
}

}  // namespace

namespace screens {

Slice DisplayText(const ScreenField& field, Slice stored) {
  AreaMark mark;
  Slice shown = FormatValue(field.type, stored, field.display_width);
  // When formatting fails, the stored text is shown unchanged.
  if (!shown.ok()) shown = stored;
  return mark.Keep(IsNumericLetter(field.type) ? Trim(shown) : Trim(shown, kTrimRight));
}

Status FieldCondition(const std::string& item) {
  // A blank item returns Status(1) without expanding or evaluating anything.
  if (TrimView(item).empty()) return Status(1);
  AreaMark mark;
  Slice expanded = BracketExpand(Slice::Of(item), 0);
  if (!expanded.ok()) return expanded.status();
  return Condition(expanded);
}

void AppendNamedFields(const ScreenDefinition& definition, Slice names, std::vector<int>* out) {
  AreaMark mark;
  // Semicolons count as commas, e.g. "A; B,,C" yields the numbers of A, B and C; blank items and
  // unknown names are skipped, and a name listed twice is appended twice.
  std::string list = Unquote(Trim(names)).str();
  std::replace(list.begin(), list.end(), ';', ',');
  for (const std::string& item : SplitOutside(list, ',')) {
    std::string_view name = TrimView(item);
    if (name.empty()) continue;
    for (int i = 1; i <= definition.field_count(); ++i) {
      // Numbers are 1-based and the first field with the name wins.
      if (definition.fields[static_cast<size_t>(i - 1)].name == name) {
        out->push_back(i);
        break;
      }
    }
  }
}

}  // namespace screens

// ---- Reading ---------------------------------------------------------------------------------

Slice ScreenFieldText(int field) {
  Target t;
  Status s = Resolve(field, &t);
  if (!s.ok()) return Slice::Error(s);
  return BufferText(t.inst->buffer, *t.field);
}

Slice ScreenSavedText(int field) {
  Target t;
  Status s = Resolve(field, &t);
  if (!s.ok()) return Slice::Error(s);
  return BufferText(t.inst->saved, *t.field);
}

// ---- Computing -------------------------------------------------------------------------------

Slice ScreenComputeField(uint16_t mask, int n) {
  Target t;
  Status s = Resolve(n, &t);
  if (!s.ok()) return Slice::Error(s);
  const ScreenField& f = *t.field;
  // Mask 0 reads the screen buffer and the saved bit reads the saved buffer, before any file or
  // expression is considered.
  if (mask == 0) return BufferText(t.inst->buffer, f);
  if ((mask & kMaskSaved) != 0) return BufferText(t.inst->saved, f);

  AreaMark mark;
  const int current = SignedWord(kCurFil);
  // E.g. with current file 3, a field of file 5 is fetched whenever the clear bit is off, while a
  // field of file 3 needs the files bit and the field's file flag.
  bool from_file = ((mask & kMaskFiles) != 0 && (f.flags & kFieldFile) != 0 && f.file == current) ||
                   ((mask & kMaskClear) == 0 && f.file != 0 && f.file != current);
  if (from_file) {
    // The fetched value is formatted to the display width; a failure adds the field's name to the
    // detail and returns the error.
    Slice value = FieldFetch(f.file, f.file_field);
    if (value.ok()) value = FormatValue(f.type, value, f.display_width);
    if (!value.ok()) {
      AddBadParams(n, Slice::Of(f.name));
      return mark.Keep(value);
    }
    return mark.Keep(value);
  }
  // Assign expressions run only for computed fields and only with the assign bit.
  if ((mask & kMaskAssign) != 0 && (f.flags & kFieldComputed) != 0) {
    Slice expanded = BracketExpand(Slice::Of(f.assign), 0);
    Slice value = expanded.ok() ? EvaluateToText(expanded) : expanded;
    if (!value.ok()) AddBadParams(n, Slice::Of(f.assign));
    return mark.Keep(value);
  }
  // Otherwise the clear bit gives an empty value, and without it the field keeps its buffer text.
  if ((mask & kMaskClear) != 0) return Slice();
  return BufferText(t.inst->buffer, f);
}

// ---- Setting ---------------------------------------------------------------------------------

Status ScreenSetField(uint16_t mask, int n, Slice text) {
  if (!text.ok()) return text.status();
  Target t;
  Status s = Resolve(n, &t);
  if (!s.ok()) return s;
  AreaMark mark;
  const ScreenField f = *t.field;  // the definition may not outlive the window calls

  // Clear-flagged fields under the clear bit skip type conversion and are fitted as plain 'A'
  // text.
  bool unconverted = (mask & kMaskClear) != 0 && (f.flags & kFieldClear) != 0;
  Slice value = unconverted ? text : StoredForm(f, text);
  // What was typed names the refusal: a number too wide, a date unreadable.
  if (!value.ok()) return mark.Release(SetDetail(value.status(), Trim(text)));
  // Type F keeps its blanks; every other value is trimmed before storing.
  if (f.type != 'F') value = Trim(value);
  Slice stored = unconverted ? FitValue('A', value, f.storage_width)
                             : StoreValue(f.type, value, f.storage_width);
  if (!stored.ok()) return stored.status();

  // Hidden fields and instances without a window only change the buffer.
  if (!f.hidden && t.inst->window != kNoWindow) {
    bool check_box = f.type == 'L' && TestBits(kAuxStat, kAuxCheckBoxes);
    Slice shown;
    if (check_box) {
      // A check box shows "0" for a blank logical.
      shown = Trim(stored).empty() ? Slice("0") : Trim(stored);
    } else {
      shown = screens::DisplayText(f, stored);
    }
    s = Windows().SetFieldText(t.inst->window, n, shown, check_box ? kFieldTextCheckBox : 0);
    if (!s.ok()) return s;
    // The window may have done anything meanwhile: find the instance again.
    if (ScreenCurrentNumber() != t.instance) return Status::kScreenEnviron;
    t.inst = ScreenCurrentInstance();
  }

  char* at = t.inst->buffer + f.offset;
  // The window is updated first, but an unchanged value without the force bit stops here: no
  // record write and no dependants.
  if ((mask & kMaskForce) == 0 && BufferText(t.inst->buffer, f) == stored) return Status::kOk;
  // Never copies more than the storage width, whatever StoreValue returned.
  std::memmove(at, stored.data(), std::min<size_t>(stored.size(), f.storage_width));

  // The record is written only when the mask and the field's flags share a record bit.
  if ((mask & f.flags & kMaskRecord) != 0) {
    s = FieldStore(f.file, f.file_field, stored);
    if (!s.ok()) return s;
  }
  // Dependants run when both share an update-list or perform bit, and their status becomes the
  // result.
  if ((mask & f.flags & (kMaskUpdateList | kMaskPerform)) != 0) {
    return ScreenRunDependants(mask, n);
  }
  return Status::kOk;
}

// ---- Refreshing and dependants -----------------------------------------------------------------

Status ScreenRefreshFields(uint16_t mask, const std::vector<int>& fields) {
  for (int n : fields) {
    // Fetched again for each field because a refresh can change the current screen.
    const ScreenDefinition* def = ScreenCurrentDefinition();
    if (def == nullptr) return Status::kScreenEnviron;
    // Unusable fields are skipped; a number outside the definition goes on to RefreshOne, whose
    // status decides.
    if (def->field(n) != nullptr && !Usable(*def, n)) continue;
    Status s = RefreshOne(mask, n);
    // Stops at the first status that counts as failed.
    if (s.failed()) return s;
  }
  return Status::kOk;
}

Status ScreenRefreshRange(uint16_t mask, int first, int last) {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr) return Status::kScreenEnviron;
  // E.g. first 0 and last -1 on ten fields cover fields 1 to 10.
  if (first < 1) first = 1;
  if (last < 0 || last > def->field_count()) last = def->field_count();
  std::vector<int> fields;
  for (int n = first; n <= last; ++n) {
    const ScreenField* f = def->field(n);
    // Only usable fields with a flag in the mask are refreshed.
    if (f->status.ok() && (f->flags & mask) != 0) fields.push_back(n);
  }
  return ScreenRefreshFields(mask, fields);
}

Status ScreenRunDependants(uint16_t mask, int n) {
  Target t;
  Status s = Resolve(n, &t);
  if (!s.ok()) return s;
  // Copied so that they survive changes to the current screen during the evaluations below.
  const std::string alarm = t.field->alarm;
  const std::string perform = t.field->perform;
  const std::string updates = t.field->update_list;

  if (!alarm.empty()) {
    AreaMark mark;
    Slice expanded = BracketExpand(Slice::Of(alarm), 0);
    s = expanded.ok() ? Evaluate(expanded) : expanded.status();
    // Only an error status from the alarm stops here; other results carry on.
    if (s.is_error()) return s;
  }

  if ((mask & kMaskPerform) != 0 && !perform.empty()) {
    std::vector<int> fields;
    screens::AppendNamedFields(*t.def, Slice::Of(perform), &fields);
    // The perform list is refreshed without the perform bit, so its fields do not run their own
    // perform lists.
    s = ScreenRefreshFields(mask & ~kMaskPerform, fields);
    if (s.failed()) return s;
  }

  // The closure of the update lists, each field once.
  const ScreenDefinition* def = ScreenCurrentDefinition();
  // Fetched again since the steps above may have changed the current screen.
  if (def == nullptr) return Status::kScreenEnviron;
  std::vector<int> closure;
  // The force bit seeds the closure with every file field.
  if ((mask & kMaskForce) != 0) {
    for (int i = 1; i <= def->field_count(); ++i) {
      if ((def->field(i)->flags & kFieldFile) != 0) closure.push_back(i);
    }
  }
  if ((mask & kMaskUpdateList) != 0 && !updates.empty()) {
    std::vector<int> named;
    screens::AppendNamedFields(*def, Slice::Of(updates), &named);
    for (int i : named) {
      if (std::find(closure.begin(), closure.end(), i) == closure.end()) closure.push_back(i);
    }
  }
  if (closure.empty()) return Status::kOk;
  // The list grows while it is walked, hence the index loop, e.g. n updates B, and B updates C and
  // n, giving B, C, n, each once.
  for (size_t k = 0; k < closure.size(); ++k) {
    const ScreenField* g = def->field(closure[k]);
    if (g->update_list.empty()) continue;
    std::vector<int> named;
    screens::AppendNamedFields(*def, Slice::Of(g->update_list), &named);
    for (int i : named) {
      if (std::find(closure.begin(), closure.end(), i) == closure.end()) closure.push_back(i);
    }
  }
  // Refreshed without the files, update-list and perform bits, so ScreenSetField runs no further
  // dependants; the closure has already followed the chains.
  return ScreenRefreshFields(mask & ~(kMaskFiles | kMaskUpdateList | kMaskPerform), closure);
}

// ---- Fields by name and selections -------------------------------------------------------------

int ScreenFieldByName(Slice name) {
  // The 1-based number of the first field with exactly this name, or 0 for none or no screen.
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr || !name.ok() || name.empty()) return 0;
  std::string_view wanted = name.view();
  for (int i = 0; i < def->field_count(); ++i) {
    if (def->fields[static_cast<size_t>(i)].name == wanted) return i + 1;
  }
  return 0;
}

std::vector<int> ScreenFieldsByNames(Slice names) {
  std::vector<int> out;
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def != nullptr && names.ok()) screens::AppendNamedFields(*def, names, &out);
  return out;
}

std::vector<int> ScreenSelectFields(uint16_t mask, int first, int last) {
  std::vector<int> out;
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr) return out;
  // With the editable bit, fields are chosen by edit order, not position; a negative last stops
  // below kHiddenEditOrder.
  if ((mask & kFieldEditable) != 0) {
    int high = last < 0 ? kHiddenEditOrder - 1 : last;
    for (int i = 1; i <= def->field_count(); ++i) {
      const ScreenField* f = def->field(i);
      if (f->status.ok() && (f->flags & mask) != 0 && f->edit_order >= first &&
          f->edit_order <= high) {
        out.push_back(i);
      }
    }
    // Stable, so fields with the same edit order stay in field order.
    std::stable_sort(out.begin(), out.end(), [def](int a, int b) {
      return def->field(a)->edit_order < def->field(b)->edit_order;
    });
    return out;
  }
  // Otherwise the range is clamped as in ScreenRefreshRange, and mask 0 takes every usable field.
  if (first < 1) first = 1;
  if (last < 0 || last > def->field_count()) last = def->field_count();
  for (int i = first; i <= last; ++i) {
    const ScreenField* f = def->field(i);
    if (f->status.ok() && (mask == 0 || (f->flags & mask) != 0)) out.push_back(i);
  }
  return out;
}

Slice ScreenFilledCondition(Slice terms, int op) {
  if (!terms.ok()) return terms;
  AreaMark mark;
  Slice joiner = OperatorText(op);
  const ScreenDefinition* def = ScreenCurrentDefinition();
  const ScreenInstance* inst = ScreenCurrentInstance();
  std::string result;
  int position = 0;
  // Term k belongs to field k and is left out when that field is unusable or blank, e.g. terms
  // "a,b,c" with field 2 blank give a, the operator text, then c; terms beyond the last field are
  // always kept.
  for (Slice term : Split(terms, ',')) {
    ++position;
    if (def != nullptr && inst != nullptr && position <= def->field_count()) {
      const ScreenField* f = def->field(position);
      if (!f->status.ok() || Trim(BufferText(inst->buffer, *f)).empty()) continue;
    }
    Slice expanded = BracketExpand(term, 0);
    if (!expanded.ok()) return mark.Keep(expanded);
    if (!result.empty()) result += joiner.view();
    result += expanded.view();
    // Checked after each append, so the result fails as soon as it passes kMaxTextLength.
    if (result.size() > kMaxTextLength) return mark.Keep(Slice::Error(Status::kStringTooLong));
  }
  return mark.Keep(Slice::Of(result));
}

// ---- The screen-field handler ------------------------------------------------------------------

Slice ScreenFieldHook(int request, Slice argument, void* object) {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  ScreenInstance* inst = ScreenCurrentInstance();
  if (def == nullptr || inst == nullptr || !argument.ok() || argument.empty()) {
    return Slice::Error(Status::kBadInputData);
  }
  int n = 0;
  // A comma list tries each name in turn and takes the first that is a field.
  if (FindChar(argument, ',', true) == kNotFound) {
    n = ScreenFieldByName(argument);
  } else {
    for (Slice item : Split(argument, ',')) {
      n = ScreenFieldByName(Trim(item));
      if (n != 0) break;
    }
  }
  if (n == 0) return Slice::Error(Status::kBadInputData);
  const ScreenField& f = *def->field(n);
  if (!f.status.ok()) return Slice::Error(f.status);

  switch (request) {
    case kScreenFieldRead:
    case kScreenFieldReadSaved: {
      Slice text = BufferText(request == kScreenFieldRead ? inst->buffer : inst->saved, f);
      // A logical reads as "0" when empty or starting with a blank.
      if (f.type == 'L' && (text.empty() || text[0] == ' ')) return Slice("0");
      return text;
    }
    case kScreenFieldAssign: {
      const auto* value = static_cast<const VariableValue*>(object);
      if (value == nullptr || !value->value.ok()) return Slice::Error(Status::kBadInputData);
      AreaMark mark;
      Slice text = value->value;
      // The number is scaled from Decimals() places to the field's decimals, e.g. Decimals() 4 and
      // a two-decimal field give DivideByTen(number, 2); non-number values are parsed first.
      if (IsNumericLetter(f.type)) {
        // The number rounded to the field's decimals, as the field keeps it.
        int64_t number = value->kind == kNumberValue ? NumberOf(value->value)
                                                     : ParseNumber(value->value);
        int decimals = TypeDecimals(f.type);
        text = FormatNumber(DivideByTen(number, Decimals() - decimals), decimals);
      } else if (value->kind == kNumberValue) {
        // Other types given a number get it formatted with Decimals() places.
        text = FormatNumber(NumberOf(value->value), Decimals());
      }
      Slice stored = StoreValue(f.type, text, f.storage_width);
      if (!stored.ok()) return stored;
      // Only the buffer is written, with no window, record or dependants, and the value as
      // assigned is returned.
      std::memmove(inst->buffer + f.offset, stored.data(),
                   std::min<size_t>(stored.size(), f.storage_width));
      return value->value;
    }
    default:
      return Slice::Error(Status::kBadInputData);
  }
}

// The registration status is ignored.
void InstallScreenFieldHandler() { (void)RegisterHook(kHookScreenField, &ScreenFieldHook); }

}  // namespace tessaly
