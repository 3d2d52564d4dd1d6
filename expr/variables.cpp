/*
 * Holds the variables of the expression language in four name lists (integer, '#' number, '$'
 * text, array), where a name's position in its list is also its storage index in the flag words,
 * runtime arrays and string tables. Read and assign calls work out the kind from the name, offer
 * '_' names to the screen-field hook first, then check for the dot names, then use the stored
 * value, and leave the result on the string area under an AreaMark. Each array keeps a descriptor
 * at its index, with flat row-major storage in a memory block. InitVariables must run first: it
 * creates the system variables on empty lists so that their indexes match core/flags.h.
 * MarkVariables and ReleaseVariablesSince cut back the newest names, with their storage, to give
 * procedures their locals.
 */
#include "expr/variables.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/memory_blocks.h"
#include "core/number.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "expr/variables_internal.h"

namespace tessaly {
namespace {

using vars::Value;

// The system variables, in creation order: their positions are the word
// indexes of core/flags.h.
constexpr std::string_view kSystemIntegers =
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,_CURROW,"
    "_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,"
    "_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,_TRACE=1,_PRECIS=2,"
    "_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_DATE,_DOCST,_WMAXROW,_USER01,_USER02,_USER03";
// Parsed like kSystemIntegers by CreateSystemVariables, but these take no defaults: each starts as
// the empty text.
constexpr std::string_view kSystemTexts = "_ACUM$,_ACUMX$,_LTEXT$";

// Item n (from 0) of a comma list, without its "=default".
constexpr std::string_view SystemName(std::string_view list, int n) {
  size_t start = 0;
  // Each pass moves start past the next comma, so for n = 2 it skips "_AUXSTAT," and "_RELRES,"
  // and lands on "_CURFIL".
  for (; n > 0; --n) start = list.find(',', start) + 1;
  size_t end = list.find(',', start);
  std::string_view item = list.substr(start, end == std::string_view::npos ? list.npos : end - start);
  // When there is no '=', find gives npos and substr keeps the whole item, so "_DEVHIG=24" yields
  // "_DEVHIG" and "_CURFIL" stays as it is.
  return item.substr(0, item.find('='));
}
// One more than the number of commas, so a list with no comma counts as one item.
constexpr int CountItems(std::string_view list) {
  int n = 1;
  for (char c : list) n += c == ',';
  return n;
}
// These checks tie list positions to the word constants at compile time, so inserting or
// reordering a name breaks the build instead of misreading a word.
static_assert(CountItems(kSystemIntegers) == kSysWordCount);
static_assert(SystemName(kSystemIntegers, kAuxStat) == "_AUXSTAT");
static_assert(SystemName(kSystemIntegers, kLastKey) == "_LASTKEY");
static_assert(SystemName(kSystemIntegers, kUpStat) == "_UPSTAT");
static_assert(SystemName(kSystemIntegers, kScrStat) == "_SCRSTAT");
static_assert(SystemName(kSystemIntegers, kLb) == "_LB");
static_assert(SystemName(kSystemIntegers, kTrace) == "_TRACE");
static_assert(SystemName(kSystemIntegers, kPrecis) == "_PRECIS");
static_assert(SystemName(kSystemIntegers, kBYear) == "_BYEAR");
static_assert(SystemName(kSystemIntegers, kWMaxRow) == "_WMAXROW");
static_assert(SystemName(kSystemIntegers, kUser03) == "_USER03");

// The special text names (after their dot) and what they read.
constexpr const char* kSpecialNames[] = {"lf$", "tab$", "pchr$", "null$"};
// Entry i is the value of name i in kSpecialNames, and SpecialTextName returns these literals
// themselves.
constexpr const char* kSpecialValues[] = {"\r\n", "\t", "\\", ""};
static_assert(std::size(kSpecialNames) == std::size(kSpecialValues));

// is_transparent together with std::equal_to<> lets index.find take the string_view from Lookup
// without building a std::string for each lookup.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One kind's names: the authority for lookups, mirrored into table 12.
struct NameList {
  // Names in index order, so a name's position is its variable index.
  std::vector<std::string> names;
  // Its keys are copies of the strings in names, so the two must change together: AddName adds to
  // both and ReleaseVariablesSince erases from both.
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> index;
  // The names joined by commas, as last written to table 12. AddName builds the new text in a
  // copy, so a refused write leaves this unchanged.
  std::string joined;
};

constexpr int kListCount = 4;

// Reached only through S(); lists is indexed by ListSlot, and initialised stops InitVariables from
// creating the system variables twice.
struct Store {
  NameList lists[kListCount];
  bool initialised = false;
  FileVariablesHandler file_variables = nullptr;
};

// A function-local static, built on the first call.
Store& S() {
  static Store store;
  return store;
}

// An array's descriptor, kept in runtime array 6 at the array's index.
struct ArrayDescriptor {
  void* storage;
  uint32_t count;
  uint32_t sizes[kMaxArrayDimensions];
  uint16_t element_size;
  uint8_t element_kind;
  uint8_t dimensions;
};

// The most one array may take: a declaration beyond it is refused rather
// than exhausting the memory.
constexpr size_t kMaxArrayBytes = size_t{64} << 20;

// The scaled value of 1, that is 10 to the power Decimals(): with 2 decimals it is 100, so the
// integer 7 is held as 700.
int64_t ScaleOne() { return PowerOfTen(Decimals()); }

// The integer part of a scaled number, rounded half away from zero.
int64_t RoundedInteger(int64_t scaled) { return DivideRounded(scaled, ScaleOne()); }

// An array name as listed: the name before its parenthesised part.
Slice ArrayBaseName(Slice name) {
  // "A(1,2)" gives "A", and a name with no '(' comes back whole.
  for (uint16_t i = 0; i < name.size(); ++i) {
    if (name[i] == '(') return Slice(name.data(), i);
  }
  return name;
}

// A comma would split the name in two inside the joined list of table 12, so names holding one are
// refused, as are error slices and empty names.
bool ValidNewName(Slice name) {
  if (!name.ok() || name.empty()) return false;
  for (uint16_t i = 0; i < name.size(); ++i) {
    if (name[i] == ',' || name[i] == 0) return false;
  }
  return true;
}

// Adds `name` to the list of `kind`: its index, or -status.
int AddName(int kind, Slice name) {
  // Gives an index of 0 or more, or a negated status, so callers tell the two apart by sign. It
  // does not check for duplicates: callers look the name up first, and CreateSystemVariables
  // relies on starting from empty lists.
  int slot = vars::ListSlot(kind);
  if (slot < 0) return -Status::kSyntaxError;
  if (!ValidNewName(name)) return -Status::kVarNameError;
  NameList& list = S().lists[slot];
  std::string joined = list.joined;
  if (!joined.empty()) joined += ',';
  joined.append(name.data(), name.size());
  // Both the length limit and a failed table write refuse the name before names or index change,
  // so lookups stay as they were.
  if (joined.size() > kMaxTextLength ||
      strtab::Set(strtab::kVariableNames, slot, Slice::Of(joined)) != Status::kOk) {
    return -Status::kVarNameError;
  }
  int index = static_cast<int>(list.names.size());
  list.joined = std::move(joined);
  list.names.emplace_back(name.data(), name.size());
  list.index.emplace(list.names.back(), index);
  // Counts changes to the name lists: each add bumps it, and so does each release or reset below.
  ++vars::g_creations;
  return index;
}

// Hook 0 answers 163 for a name that is not a field of the current screen;
// 148 asks for the runtime's own default: both mean "not answered".
Status NotAnswered(Status st) { return st == Status::kFeatureRemoved ? Status::kBadInputData : st; }

// Copies the value onto the string area and answers with its kind (0 or 1) as the status, or with
// the failure of the push.
Status PushValue(const Value& v) {
  Slice s = v.kind == kTextValue ? Area().Push(v.slice()) : Area().PushNumber(v.number);
  return s.ok() ? Status(v.kind) : s.status();
}

// A number slice holds the 8-byte scaled value that NumberOf reads; a text slice is wrapped as it
// is, without a copy.
Value ValueOfSlice(Slice value, int kind) {
  return kind == kTextValue ? Value::Text(value) : Value::Number(NumberOf(value));
}

// Callers treat null as "no array declared at this index".
ArrayDescriptor* Descriptor(int array) {
  return static_cast<ArrayDescriptor*>(rtarray::Get(rtarray::kArrayVariables, array));
}

// The element's storage; null with *status set when outside the array.
unsigned char* ElementAt(int array, const int64_t* indexes, int count, ArrayDescriptor** desc,
                         Status* status) {
  ArrayDescriptor* d = Descriptor(array);
  if (d == nullptr || d->storage == nullptr) {
    *status = Status::kDimStructError;
    return nullptr;
  }
  if (count > d->dimensions) {
    *status = Status::kDataOutBound;
    return nullptr;
  }
  // Row-major: each index times the product of the sizes after it. Only the
  // total is bounded, so a flat walk through a matrix keeps working. The
  // partial offset only grows, so it is checked at every step and never
  // overflows.
  uint64_t offset = 0;
  for (int i = 0; i < d->dimensions; ++i) {
    // Indexes left out count as 0, so A(3) on a 2-D array reaches row 3, column 0.
    int64_t index = i < count ? indexes[i] : 0;
    if (index < 0 || index >= static_cast<int64_t>(d->count)) {
      *status = Status::kDataOutBound;
      return nullptr;
    }
    // With sizes {3,4} (count 12), indexes (2,3) give 2, then 2*4+3 = 11. Indexes (0,11) also give
    // 11, which is the flat walk, while (2,4) give 12 and are refused.
    offset = offset * d->sizes[i] + static_cast<uint64_t>(index);
    if (offset >= d->count) {
      *status = Status::kDataOutBound;
      return nullptr;
    }
  }
  *desc = d;
  *status = Status::kOk;
  // Since offset < count, the byte offset stays below count * element_size, which DeclareArray
  // caps at kMaxArrayBytes.
  return static_cast<unsigned char*>(d->storage) + static_cast<size_t>(offset) * d->element_size;
}

// Frees every element block and then the descriptor array itself. The names of list 3 are left
// alone, so callers must clear them as well.
void FreeArrays() {
  int n = rtarray::Count(rtarray::kArrayVariables);
  for (int i = 0; i < n; ++i) {
    ArrayDescriptor* d = Descriptor(i);
    if (d && d->storage) (void)BlockFree(ErrorArea::kVarStruct, d->storage);
  }
  rtarray::Free(rtarray::kArrayVariables);
}

void CreateSystemVariables() {
  Store& s = S();
  int n = 0;
  size_t start = 0;
  // Using <= lets the last item, which has no comma after it, be read; after it start becomes size
  // + 1 and the loop ends.
  while (start <= kSystemIntegers.size()) {
    size_t end = kSystemIntegers.find(',', start);
    if (end == std::string_view::npos) end = kSystemIntegers.size();
    std::string_view item = kSystemIntegers.substr(start, end - start);
    size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    int value = 0;
    if (eq != std::string_view::npos) {
      // Only digits follow '=' in the list: "_LB=128" gives 128, and an item without '=' keeps 0.
      for (char c : item.substr(eq + 1)) value = value * 10 + (c - '0');
    }
    int index = AddName(kIntegerVariable, Slice::Of(name));
    // On empty lists AddName gives 0, 1, 2 ..., and the static_asserts above make these the word
    // indexes.
    assert(index == n);
    SetWord(index, static_cast<uint16_t>(value));
    ++n;
    start = end + 1;
  }
  start = 0;
  while (start <= kSystemTexts.size()) {
    size_t end = kSystemTexts.find(',', start);
    if (end == std::string_view::npos) end = kSystemTexts.size();
    int index = AddName(kTextVariable, Slice::Of(kSystemTexts.substr(start, end - start)));
    (void)strtab::Set(strtab::kTextVariables, index, Slice());
    start = end + 1;
  }
  // Set only after every name exists, so a later InitVariables does nothing.
  s.initialised = true;
}

}  // namespace

// ---- Internal operations ------------------------------------------------------

namespace vars {

// The slot in lists and in table 12. Any other kind, kNotVariable among them, gives -1, which
// callers turn into kSyntaxError or "not found".
int ListSlot(int kind) {
  switch (kind) {
    case kIntegerVariable:
      return 0;
    case kNumberVariable:
      return 1;
    case kTextVariable:
      return 2;
    case kArrayVariable:
      return 3;
    default:
      return -1;
  }
}

// -1 for an unknown kind, an error slice or an absent name. The match is exact and case-sensitive.
int Lookup(int kind, Slice name) {
  int slot = ListSlot(kind);
  if (slot < 0 || !name.ok()) return -1;
  const auto& index = S().lists[slot].index;
  auto it = index.find(name.view());
  return it == index.end() ? -1 : it->second;
}

// An index, or the negated status from AddName.
int LookupOrCreate(int kind, Slice name) {
  int index = Lookup(kind, name);
  return index >= 0 ? index : AddName(kind, name);
}


// A negative index stands for an absent variable: it reads 0 or the empty text and is not created.
Status ReadAt(int kind, int index, Value* out) {
  switch (kind) {
    case kIntegerVariable:
      *out = Value::Number(index < 0 ? 0 : SignedWord(index) * ScaleOne());
      return kNumberValue;
    case kNumberVariable: {
      const void* p = index < 0 ? nullptr : rtarray::Get(rtarray::kNumberVariables, index);
      int64_t n = 0;
      // A null element reads 0.
      if (p) std::memcpy(&n, p, sizeof n);
      *out = Value::Number(n);
      return kNumberValue;
    }
    case kTextVariable: {
      if (index < 0) {
        *out = Value::Text(Slice());
        return kTextValue;
      }
      // The pushed copy does not change when the table item is assigned later.
      Slice copy = Area().Push(strtab::Get(strtab::kTextVariables, index));
      if (!copy.ok()) return copy.status();
      *out = Value::Text(copy);
      return kTextValue;
    }
    default:
      return Status::kSyntaxError;
  }
}

// An integer is rounded half away from zero and only its low 16 bits are kept: 2.5 becomes 3.
Status StoreAt(int kind, int index, const Value& value) {
  switch (kind) {
    case kIntegerVariable:
      if (value.kind != kNumberValue) return Status::kTypeMismatch;
      SetWord(index, static_cast<uint16_t>(RoundedInteger(value.number)));
      return Status::kOk;
    case kNumberVariable:
      if (value.kind != kNumberValue) return Status::kTypeMismatch;
      return rtarray::Store(rtarray::kNumberVariables, index, &value.number, sizeof value.number);
    case kTextVariable:
      if (value.kind != kTextValue) return Status::kTypeMismatch;
      return strtab::Set(strtab::kTextVariables, index, value.slice());
    default:
      return Status::kSyntaxError;
  }
}

// kBadInputData means "not answered", and callers then go on to the ordinary variable.
Status OfferRead(int kind, Slice name, Value* out) {
  if (GetHook(kHookScreenField) == nullptr) return Status::kBadInputData;
  Slice answer = CallHook(kHookScreenField, kScreenFieldRead, name);
  if (!answer.ok()) return NotAnswered(answer.status());
  switch (kind) {
    case kTextVariable: {
      // A copy: the screen buffer may change while the expression runs.
      Slice copy = Area().Push(answer);
      if (!copy.ok()) return copy.status();
      *out = Value::Text(copy);
      return kTextValue;
    }
    case kIntegerVariable: {
      int64_t n = ParseNumber(answer);
      *out = Value::Number(RoundedInteger(n) * ScaleOne());
      return kNumberValue;
    }
    case kNumberVariable:
      *out = Value::Number(ParseNumber(answer));
      return kNumberValue;
    default:
      return Status::kBadInputData;
  }
}

// The hook expects the value on top of the string area, so it is pushed here. The mark removes it
// whatever the answer, and the caller pushes it again on success.
Status OfferAssign(Slice name, const Value& value) {
  if (GetHook(kHookScreenField) == nullptr) return Status::kBadInputData;
  AreaMark mark;
  Slice top = value.kind == kTextValue ? Area().Push(value.slice()) : Area().PushNumber(value.number);
  if (!top.ok()) return top.status();
  VariableValue object{top, value.kind};
  Slice answer = CallHook(kHookScreenField, kScreenFieldAssign, name, &object);
  return mark.Release(NotAnswered(answer.status()));
}

// Integer elements come back scaled, number elements as stored, and text elements as copies on the
// string area.
Status ElementRead(int array, const int64_t* indexes, int count, Value* out) {
  ArrayDescriptor* d = nullptr;
  Status status;
  unsigned char* p = ElementAt(array, indexes, count, &d, &status);
  if (p == nullptr) return status;
  switch (d->element_kind) {
    case kIntegerVariable: {
      int16_t w;
      std::memcpy(&w, p, sizeof w);
      *out = Value::Number(w * ScaleOne());
      return kNumberValue;
    }
    case kNumberVariable: {
      int64_t n;
      std::memcpy(&n, p, sizeof n);
      *out = Value::Number(n);
      return kNumberValue;
    }
    default: {
      // A text element is padded with NULs: the text ends at the first one.
      uint16_t n = 0;
      while (n < d->element_size && p[n] != 0) ++n;
      Slice copy = Area().Push(Slice(reinterpret_cast<const char*>(p), n));
      if (!copy.ok()) return copy.status();
      *out = Value::Text(copy);
      return kTextValue;
    }
  }
}

Status ElementStore(int array, const int64_t* indexes, int count, const Value& value) {
  ArrayDescriptor* d = nullptr;
  Status status;
  unsigned char* p = ElementAt(array, indexes, count, &d, &status);
  if (p == nullptr) return status;
  bool text = d->element_kind == kTextVariable;
  // The kinds must agree before anything is written, so a mismatch leaves the element unchanged.
  if (text != (value.kind == kTextValue)) return Status::kTypeMismatch;
  switch (d->element_kind) {
    case kIntegerVariable: {
      // Division truncates toward zero: 2.7 stores 2 and -2.7 stores -2, unlike the rounding in
      // StoreAt.
      int16_t w = static_cast<int16_t>(value.number / ScaleOne());
      std::memcpy(p, &w, sizeof w);
      return Status::kOk;
    }
    case kNumberVariable:
      std::memcpy(p, &value.number, sizeof value.number);
      return Status::kOk;
    default: {
      // Cut to the width, the rest padded with NULs: with width 5, "ab" becomes "ab\0\0\0" and
      // "abcdefg" becomes "abcde" with no NUL.
      size_t n = value.length < d->element_size ? value.length : d->element_size;
      // memmove allows the source to overlap the element, as a slice from ArrayElement would.
      if (n) std::memmove(p, value.text, n);
      std::memset(p + n, 0, d->element_size - n);
      return Status::kOk;
    }
  }
}

// Records the failure under the assignment error area and returns what RecordError gives back.
Status AssignFailure(Status status) {
  return RecordError(1, ErrorArea::kVarNameAssign, status);
}

}  // namespace vars

// ---- Public operations ------------------------------------------------------------

bool NamesText(Slice name) { return name.ok() && name.view().find('$') != std::string_view::npos; }

// '@' anywhere ends the scan at once; otherwise '(' outranks '$', which outranks '#'. "A$(2)" is
// an array, "N#$" a text, and a name with no marker, the empty name included, an integer.
int VariableKindOf(Slice name) {
  if (!name.ok()) return kNotVariable;
  bool dollar = false, hash = false, paren = false;
  for (uint16_t i = 0; i < name.size(); ++i) {
    switch (name[i]) {
      case '@':
        return kNotVariable;
      case '(':
        paren = true;
        break;
      case '$':
        dollar = true;
        break;
      case '#':
        hash = true;
        break;
      default:
        break;
    }
  }
  if (paren) return kArrayVariable;
  if (dollar) return kTextVariable;
  if (hash) return kNumberVariable;
  return kIntegerVariable;
}

// Arrays are found by their base name. An absent name, or a kind that is not a variable, leaves
// index at kNotFound.
VariableRef FindVariable(Slice name) {
  VariableRef ref;
  ref.kind = VariableKindOf(name);
  Slice key = ref.kind == kArrayVariable ? ArrayBaseName(name) : name;
  int index = vars::Lookup(ref.kind, key);
  if (index >= 0) ref.index = static_cast<uint16_t>(index);
  return ref;
}

Status CreateVariable(Slice name, uint16_t* index) {
  int kind = VariableKindOf(name);
  if (kind == kNotVariable) return Status::kSyntaxError;
  Slice key = kind == kArrayVariable ? ArrayBaseName(name) : name;
  int i = vars::LookupOrCreate(kind, key);
  // Turns the negated AddName result back into a status.
  if (i < 0) return Status(static_cast<uint16_t>(-i));
  if (index) *index = static_cast<uint16_t>(i);
  return Status::kOk;
}

bool SpecialTextName(Slice name, Slice* value) {
  // Needs the dot and at least one more character; the rest must match a name exactly, so ".lf$"
  // gives "\r\n".
  if (name.size() < 2 || name[0] != '.') return false;
  std::string_view rest = name.view().substr(1);
  for (size_t i = 0; i < std::size(kSpecialNames); ++i) {
    if (rest == kSpecialNames[i]) {
      *value = Slice(kSpecialValues[i]);
      return true;
    }
  }
  return false;
}

Status ReadVariable(Slice name) {
  if (!name.ok()) return name.status();
  int kind = VariableKindOf(name);
  Value v;
  AreaMark mark;
  // '_' names go to the hook before the kind check, so the hook can answer for any kind.
  if (name.size() > 0 && name[0] == '_') {
    Status st = vars::OfferRead(kind, name, &v);
    if (st != Status::kBadInputData) {
      if (st.failed()) return mark.Release(st);
      Slice kept = v.kind == kTextValue ? mark.Keep(v.slice()) : mark.KeepNumber(v.number);
      return kept.ok() ? Status(v.kind) : kept.status();
    }
  }
  if (kind != kIntegerVariable && kind != kNumberVariable && kind != kTextVariable) {
    return Status::kSyntaxError;
  }
  Slice special;
  if (kind == kTextVariable && SpecialTextName(name, &special)) {
    Slice kept = mark.Keep(special);
    return kept.ok() ? Status(kTextValue) : kept.status();
  }
  // For an absent name Lookup gives -1, and ReadAt then reads the default without creating the
  // variable.
  Status st = vars::ReadAt(kind, vars::Lookup(kind, name), &v);
  if (st.failed()) return mark.Release(st);
  Slice kept = v.kind == kTextValue ? mark.Keep(v.slice()) : mark.KeepNumber(v.number);
  return kept.ok() ? Status(v.kind) : kept.status();
}

Status AssignVariable(Slice name, Slice value, int value_kind) {
  if (!name.ok()) return vars::AssignFailure(name.status());
  if (!value.ok()) return vars::AssignFailure(value.status());
  Value v = ValueOfSlice(value, value_kind);
  // The screen-field hook sees '_' names before any of the checks below.
  if (name.size() > 0 && name[0] == '_') {
    Status st = vars::OfferAssign(name, v);
    if (st != Status::kBadInputData) {
      if (st.failed()) return vars::AssignFailure(st);
      // Pushed again because OfferAssign's mark has already removed its own copy.
      return PushValue(v);
    }
  }
  int kind = VariableKindOf(name);
  Slice special;
  if (kind != kIntegerVariable && kind != kNumberVariable && kind != kTextVariable) {
    return vars::AssignFailure(Status::kSyntaxError);
  }
  if (kind == kTextVariable && SpecialTextName(name, &special)) {
    return vars::AssignFailure(Status::kSyntaxError);
  }
  // Every check runs before LookupOrCreate, so a refused assignment creates no name.
  if ((kind == kTextVariable) != (value_kind == kTextValue)) {
    return vars::AssignFailure(Status::kTypeMismatch);
  }
  int index = vars::LookupOrCreate(kind, name);
  if (index < 0) return vars::AssignFailure(Status(static_cast<uint16_t>(-index)));
  Status st = vars::StoreAt(kind, index, v);
  if (st != Status::kOk) return vars::AssignFailure(st);
  return PushValue(v);
}

Status AssignNumber(Slice name, int64_t scaled) {
  AreaMark mark;
  // Pushing the number gives the 8-byte slice form that ValueOfSlice reads.
  Slice n = Area().PushNumber(scaled);
  Status st = AssignVariable(name, n, kNumberValue);
  if (st.failed()) return mark.Release(st);
  (void)mark.KeepNumber(scaled);
  return st;
}

Status AssignText(Slice name, Slice text) { return AssignVariable(name, text, kTextValue); }

// ---- Arrays ----------------------------------------------------------------------

Status DeclareArray(Slice name, int element_kind, int width, const int* bounds, int count) {
  if (!name.ok()) return name.status();
  if (count > kMaxArrayDimensions || count < 0) return Status::kDimStructError;
  // A negative text width becomes 0 and is refused just below.
  size_t element_size = element_kind == kIntegerVariable  ? 2
                        : element_kind == kNumberVariable ? 8
                        : element_kind == kTextVariable   ? static_cast<size_t>(width < 0 ? 0 : width)
                                                          : 0;
  if (element_size == 0 || element_size > kMaxTextLength) return Status::kSyntaxError;
  ArrayDescriptor d{};
  d.element_kind = static_cast<uint8_t>(element_kind);
  d.element_size = static_cast<uint16_t>(element_size);
  d.dimensions = static_cast<uint8_t>(count);
  // The size is checked against the byte cap after each dimension, so the product cannot grow
  // large enough to overflow. Bounds {9,9} with number elements give 100 elements, 800 bytes.
  uint64_t elements = 1;
  for (int i = 0; i < count; ++i) {
    if (bounds[i] < 0) return Status::kDimStructError;
    d.sizes[i] = static_cast<uint32_t>(bounds[i]) + 1;
    elements *= d.sizes[i];
    if (elements * element_size > kMaxArrayBytes) return Status::kMemoryAllocError;
  }
  // A count of 0, or bounds that are all 0, give a single element, which counts as a plain
  // variable and is refused.
  if (elements == 1) return Status::kSyntaxError;
  d.count = static_cast<uint32_t>(elements);
  Slice base = ArrayBaseName(name);
  int index = vars::LookupOrCreate(kArrayVariable, base);
  if (index < 0) return Status(static_cast<uint16_t>(-index));
  d.storage = BlockAllocate(ErrorArea::kVarStruct, elements * element_size, 0);
  if (d.storage == nullptr) return Status::kMemoryAllocError;
  // The old block is freed only after the new one is allocated, so a failed allocation keeps the
  // previous array. A new declaration does not keep the old contents.
  ArrayDescriptor* old = Descriptor(index);
  if (old && old->storage) (void)BlockFree(ErrorArea::kVarStruct, old->storage);
  return rtarray::Store(rtarray::kArrayVariables, index, &d, sizeof d);
}

// The slice points straight at the element's bytes in the array block, element_size long, and
// stays valid only until the array is declared again or released.
Slice ArrayElement(Slice name, const int* indexes, int count) {
  if (!name.ok()) return name;
  int array = vars::Lookup(kArrayVariable, ArrayBaseName(name));
  if (array < 0) return Slice::Error(Status::kDimStructError);
  int64_t wide[kMaxArrayDimensions + 1];
  if (count > kMaxArrayDimensions) return Slice::Error(Status::kDataOutBound);
  for (int i = 0; i < count; ++i) wide[i] = indexes[i];
  ArrayDescriptor* d = nullptr;
  Status status;
  unsigned char* p = ElementAt(array, wide, count, &d, &status);
  if (p == nullptr) return Slice::Error(status);
  return Slice(reinterpret_cast<const char*>(p), d->element_size);
}

// A failure releases anything pushed; on success only the value is left.
Status ReadElement(Slice name, const int* indexes, int count) {
  if (!name.ok()) return name.status();
  int array = vars::Lookup(kArrayVariable, ArrayBaseName(name));
  if (array < 0) return Status::kDimStructError;
  if (count > kMaxArrayDimensions) return Status::kDataOutBound;
  int64_t wide[kMaxArrayDimensions];
  for (int i = 0; i < count; ++i) wide[i] = indexes[i];
  AreaMark mark;
  Value v;
  Status st = vars::ElementRead(array, wide, count, &v);
  if (st.failed()) return mark.Release(st);
  Slice kept = v.kind == kTextValue ? mark.Keep(v.slice()) : mark.KeepNumber(v.number);
  return kept.ok() ? Status(v.kind) : kept.status();
}

// Failures are recorded through AssignFailure, unlike ReadElement, and a success pushes nothing.
Status AssignElement(Slice name, const int* indexes, int count, Slice value, int value_kind) {
  if (!name.ok()) return vars::AssignFailure(name.status());
  if (!value.ok()) return vars::AssignFailure(value.status());
  int array = vars::Lookup(kArrayVariable, ArrayBaseName(name));
  if (array < 0) return vars::AssignFailure(Status::kDimStructError);
  if (count > kMaxArrayDimensions) return vars::AssignFailure(Status::kDataOutBound);
  int64_t wide[kMaxArrayDimensions];
  for (int i = 0; i < count; ++i) wide[i] = indexes[i];
  Status st = vars::ElementStore(array, wide, count, ValueOfSlice(value, value_kind));
  return st == Status::kOk ? st : vars::AssignFailure(st);
}

// ---- Screen-field variables and file variables ----------------------------------------

Status ReadPair(int n, char* letter, int* number) {
  char name[24];
  // 24 bytes hold "_V", any int and "$".
  int len = std::snprintf(name, sizeof name, "_V%d$", n);
  int index = vars::Lookup(kTextVariable, Slice(name, static_cast<uint16_t>(len)));
  if (index < 0) return Status::kVariableScreenField;
  Slice text = strtab::Get(strtab::kTextVariables, index);
  *letter = text.empty() ? '\0' : static_cast<char>(text[0]);
  int value = 0;
  bool negative = false;
  uint16_t i = 1;
  // An optional sign may follow the letter: "N-12" gives 'N' and -12, and "C5x" gives 'C' and 5,
  // stopping at the first non-digit.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Accumulation stops once value reaches 100000000, so the int cannot overflow; further digits
    // are skipped.
    if (value < 100000000) value = value * 10 + (text[i] - '0');
  }
  *number = negative ? -value : value;
  return Status::kOk;
}

void SetFileVariablesHandler(FileVariablesHandler handler) { S().file_variables = handler; }

// The file number is stored scaled (3 becomes 3 * ScaleOne()), and the handler runs only after
// that assignment succeeds. The mark removes the value that AssignNumber left, so the call leaves
// nothing pushed.
Status DefineFileVariables(int file_number, Slice name) {
  if (file_number < 1 || file_number > 29) return Status::kBadFileNumber;
  if (VariableKindOf(name) != kIntegerVariable) return vars::AssignFailure(Status::kVarNameError);
  AreaMark mark;
  Status st = AssignNumber(name, static_cast<int64_t>(file_number) * ScaleOne());
  if (st.failed()) return mark.Release(st);
  if (S().file_variables) st = S().file_variables(file_number, name);
  return mark.Release(st.failed() ? st : Status::kOk);
}

// ---- Life cycle -----------------------------------------------------------------------

void InitVariables() {
  // The flag makes repeated calls do nothing.
  if (!S().initialised) CreateSystemVariables();
}

// Only the array list is emptied, in the Store and in table 12, so no name is left pointing at a
// freed descriptor; the other kinds keep their variables.
void ReleaseVariables() {
  FreeArrays();
  S().lists[vars::ListSlot(kArrayVariable)] = NameList();
  (void)strtab::Set(strtab::kVariableNames, vars::ListSlot(kArrayVariable), Slice());
  ++vars::g_epoch;
  ++vars::g_creations;
}

// Records how many names each slot holds now; the names below these counts are the ones
// ReleaseVariablesSince keeps.
VariableMark MarkVariables() {
  VariableMark mark;
  for (int slot = 0; slot < kListCount; ++slot) {
    mark.counts[slot] = static_cast<uint16_t>(S().lists[slot].names.size());
  }
  return mark;
}

void ReleaseVariablesSince(const VariableMark& mark) {
  Store& s = S();
  bool released = false;
  for (int slot = 0; slot < kListCount; ++slot) {
    NameList& list = s.lists[slot];
    size_t keep = mark.counts[slot];
    // A slot with no new names is left alone, and its table 12 text is not rewritten.
    if (list.names.size() <= keep) continue;
    released = true;
    // Storage first, newest first, so that no element moves down.
    for (size_t i = list.names.size(); i-- > keep;) {
      int index = static_cast<int>(i);
      if (slot == vars::ListSlot(kIntegerVariable) || slot == vars::ListSlot(kNumberVariable)) {
        int array = slot == vars::ListSlot(kIntegerVariable) ? rtarray::kIntegerVariables
                                                               : rtarray::kNumberVariables;
        // Only indexes that have storage are deleted: a name can exist with no stored element, and
        // ReadAt reads such a name as 0.
        if (index < rtarray::Count(array)) (void)rtarray::Delete(array, index);
      } else if (slot == vars::ListSlot(kTextVariable)) {
        if (index < strtab::Count(strtab::kTextVariables)) {
          (void)strtab::Delete(strtab::kTextVariables, index);
        }
      } else if (index < rtarray::Count(rtarray::kArrayVariables)) {
        ArrayDescriptor* d = Descriptor(index);
        if (d && d->storage) (void)BlockFree(ErrorArea::kVarStruct, d->storage);
        (void)rtarray::Delete(rtarray::kArrayVariables, index);
      }
      // Erased by name before resize destroys the string that serves as the key.
      list.index.erase(list.names[i]);
    }
    list.names.resize(keep);
    // The joined text is rebuilt from the names that remain and written back, so table 12 still
    // lists the names in index order.
    list.joined.clear();
    for (const std::string& name : list.names) {
      if (!list.joined.empty()) list.joined += ',';
      list.joined += name;
    }
    (void)strtab::Set(strtab::kVariableNames, slot, Slice::Of(list.joined));
  }
  // The counters move only when something was actually released.
  if (released) {
    ++vars::g_epoch;
    ++vars::g_creations;
  }
}

void ResetVariables() {
  Store& s = S();
  // Arrays are freed before the lists are cleared, while their descriptors can still be found;
  // initialised is cleared so that CreateSystemVariables runs on empty lists.
  FreeArrays();
  for (NameList& list : s.lists) list = NameList();
  strtab::Clear(strtab::kVariableNames);
  strtab::Clear(strtab::kTextVariables);
  rtarray::Free(rtarray::kIntegerVariables);
  rtarray::Free(rtarray::kNumberVariables);
  ++vars::g_epoch;
  ++vars::g_creations;
  s.initialised = false;
  CreateSystemVariables();
}

}  // namespace tessaly
