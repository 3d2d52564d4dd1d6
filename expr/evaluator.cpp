/*
 * Evaluates expression texts. Find looks the text up in a hashed cache of scanned Programs and
 * scans it only on a miss or when the function list has changed. Evaluate pins that Program and
 * runs its root statement list on a Machine; each statement's code range runs on a small value
 * stack of Values. Operators go through Apply; variables, record fields, functions and the
 * function hook are reached through other modules. The final value is kept on the string area
 * above the caller's mark. The cache, g_nesting and g_depth are shared by every evaluation,
 * including nested ones started from hooks or functions, and the decimals are read again after
 * each call into other modules.
 */
#include "expr/evaluator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/number.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "expr/evaluator_internal.h"
#include "expr/fields.h"
#include "expr/functions.h"
#include "expr/scanner.h"
#include "expr/variables.h"
#include "expr/variables_internal.h"

namespace tessaly {
namespace {

using vars::Value;
using namespace expr;

// The runtime bound on nested evaluation across texts: groups, calls and
// operators of every expression being evaluated, however they nest.
constexpr int kMaxRuntimeDepth = 1024;



// The kind of a function result whose status names neither kind: text when NamesText accepts the
// name, else number.
int KindByName(Slice name) { return NamesText(name) ? kTextValue : kNumberValue; }

// ---- The cache of scanned expressions ------------------------------------------

// A word-at-a-time hash: expression texts are short and hashed on every
// evaluation.
uint64_t HashText(Slice text) {
  // Seeding with the length keeps texts apart whose zero-padded tails would otherwise give the
  // same final word, such as "a" and "a" followed by a zero byte.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* p = text.data();
  size_t n = text.size();
  // Whole eight-byte words are folded in with a multiply and a shift.
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  // The last 0 to 7 bytes go into a zeroed word. An 11-byte text takes one pass of the loop above,
  // then a 3-byte tail.
  if (n) std::memcpy(&w, p, n);
  h = (h ^ w) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// Enough for every expression of an application; a workload that makes
// texts on the fly flushes the cache now and then.
constexpr size_t kMaxCachedPrograms = 4096;
// A bound on the sum of ProgramBytes over cached programs, not on the memory actually allocated.
constexpr size_t kMaxCachedBytes = size_t{16} << 20;

// Open addressing with linear probing, at most half full. Entries are never
// removed one by one: a text scanned again replaces its program in place,
// and a flush empties the whole table.
struct CacheSlot {
  // A slot counts as used only when it holds a program; `hash` is not checked on its own.
  uint64_t hash = 0;
  std::unique_ptr<Program> program;
};

struct Cache {
  // The size must stay a power of two, because Probe and Grow pick slots by masking with size - 1.
  std::vector<CacheSlot> slots = std::vector<CacheSlot>(1024);
  // Used slots. Find checks this against the half-full rule and kMaxCachedPrograms.
  size_t count = 0;
  std::vector<std::unique_ptr<Program>> orphans;  // dropped while being evaluated
  // Kept up to date by Find and Drop.
  size_t bytes = 0;
  // Counted by Find and reported through GetExpressionCacheStats.
  uint64_t hits = 0;
  uint64_t misses = 0;
};

// A function-local static, built on first use.
Cache& C() {
  static Cache cache;
  return cache;
}

// An estimate from container sizes, used to decide when to flush.
size_t ProgramBytes(const Program& p) {
  return sizeof(Program) + p.key.size() + p.prepared.size() + p.pool.size() +
         p.nodes.size() * sizeof(Node) + p.lists.size() * sizeof(int32_t) +
         p.arguments.size() * sizeof(Slice);
}

// Gives up a program; one that is being evaluated lives on until its
// evaluation ends (see Pin).
void Drop(std::unique_ptr<Program> p) {
  // Empty slots handed over by Flush arrive here as null.
  if (!p) return;
  Cache& c = C();
  // Subtracted even for a pinned program, since it no longer counts as cached.
  c.bytes -= ProgramBytes(*p);
  // An unpinned program is destroyed when `p` goes out of scope at the end of this function.
  if (p->pins > 0) {
    p->orphan = true;
    c.orphans.push_back(std::move(p));
  }
}

// Empties every slot without shrinking the table. Hits and misses are kept.
void Flush() {
  Cache& c = C();
  for (CacheSlot& slot : c.slots) {
    Drop(std::move(slot.program));
    slot.hash = 0;
  }
  c.count = 0;
}

// Doubles the table and reinserts each program under its stored hash. No key comparison is needed,
// because keys are already unique.
void Grow() {
  Cache& c = C();
  std::vector<CacheSlot> old = std::move(c.slots);
  c.slots = std::vector<CacheSlot>(old.size() * 2);
  size_t mask = c.slots.size() - 1;
  for (CacheSlot& slot : old) {
    if (!slot.program) continue;
    size_t i = slot.hash & mask;
    while (c.slots[i].program) i = (i + 1) & mask;
    c.slots[i] = std::move(slot);
  }
}

// The slot holding `text`, or the empty slot where it would go.
size_t Probe(uint64_t hash, Slice text) {
  Cache& c = C();
  size_t mask = c.slots.size() - 1;
  size_t i = hash & mask;
  // This always ends at an empty slot, because the table is kept at most half full. The cheap hash
  // and size checks come before the byte comparison.
  for (; c.slots[i].program; i = (i + 1) & mask) {
    const CacheSlot& slot = c.slots[i];
    const std::string& key = slot.program->key;
    if (slot.hash == hash && key.size() == text.size() &&
        std::memcmp(key.data(), text.data(), text.size()) == 0) {
      break;
    }
  }
  return i;
}

// The function list's generation, asked for only when the environment table
// changed since the last look (the list lives in its slot 8).
uint32_t g_environment_version = ~0u;
// The generation seen at the last look. The version starts at ~0u so that the first call always
// asks.
uint32_t g_functions = 0;

uint32_t CurrentFunctions() {
  uint32_t version = strtab::Version(strtab::kEnvironment);
  if (version != g_environment_version) {
    g_functions = FunctionListGeneration();
    // The version is read again after the call, so a change to the table made by
    // FunctionListGeneration itself does not force another look next time.
    g_environment_version = strtab::Version(strtab::kEnvironment);
  }
  return g_functions;
}

// A cached program is reused only when it was scanned under the current function generation. The
// returned pointer stays owned by the cache, or by the orphan list once dropped.
Program* Find(Slice text) {
  Cache& c = C();
  uint32_t functions = CurrentFunctions();
  uint64_t hash = HashText(text);
  size_t i = Probe(hash, text);
  // A program found under an older generation falls through and is scanned again.
  if (c.slots[i].program && c.slots[i].program->functions == functions) {
    ++c.hits;
    return c.slots[i].program.get();
  }
  ++c.misses;
  // Scanning may call other modules (the record field types), which may
  // evaluate: the slot is looked for again afterwards.
  std::unique_ptr<Program> program = CompileProgram(text, functions);
  Program* raw = program.get();
  // Added before any flush. After a flush the total is reset to this program alone.
  c.bytes += ProgramBytes(*raw);
  i = Probe(hash, text);
  if (c.slots[i].program) {
    // Known, but scanned under another function list: replaced in place.
    Drop(std::move(c.slots[i].program));
    c.slots[i].program = std::move(program);
    return raw;
  }
  // Reaching either limit empties the whole table rather than evicting single entries.
  if (c.count >= kMaxCachedPrograms || c.bytes >= kMaxCachedBytes) {
    Flush();
    c.bytes = ProgramBytes(*raw);
  } else if ((c.count + 1) * 2 > c.slots.size()) {
    Grow();
  }
  // Flush or Grow may have moved everything, so the empty slot is found again.
  i = Probe(hash, text);
  c.slots[i].hash = hash;
  c.slots[i].program = std::move(program);
  ++c.count;
  return raw;
}

// Counts the evaluations using a program. While the count is above zero, Drop parks the program in
// the orphan list; the last Pin to go erases it from that list, which destroys it. A text
// evaluated again inside its own evaluation is pinned more than once.
class Pin {
 public:
  explicit Pin(Program* p) : p_(p) { ++p_->pins; }
  ~Pin() {
    if (--p_->pins == 0 && p_->orphan) {
      auto& orphans = C().orphans;
      for (size_t i = 0; i < orphans.size(); ++i) {
        if (orphans[i].get() == p_) {
          orphans.erase(orphans.begin() + static_cast<ptrdiff_t>(i));
          break;
        }
      }
    }
  }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

 private:
  Program* p_;
};

// ---- Arithmetic ------------------------------------------------------------------
// The rounded divisions and the saturation of core/number.h: out of range a
// result is the largest number of its sign.

// a!b: a rescaled to n decimals.
int64_t Rescale(int64_t a, int64_t n, int decimals) {
  // The value of `a` keeps `decimals` decimals either way; only its precision changes.
  if (n == decimals) return a;
  // Beyond 10^19 either way the result is 0 or saturated already.
  int64_t bounded = std::clamp<int64_t>(n, -1000, 1000);
  // k is the number of decimal digits between the two precisions.
  int k = static_cast<int>(bounded < decimals ? decimals - bounded : bounded - decimals);
  // Fewer decimals: the low k digits are divided away and the scale is restored. With 2 decimals,
  // 123.45!0 gives k = 2, 12345 becomes 123, then 12300, which is 123.00.
  if (bounded < decimals) return TimesTen(DivideByTen(a, k), k);
  return TimesTen(a, k);
}

// Numbers are fixed point with `decimals` decimals, and s is 10^decimals, the scaled form of 1.
// Comparisons and logic give s for true and 0 for false. The returned status names the result
// kind.
Status NumberOperation(uint8_t op, Value& l, const Value& r, int decimals, int64_t s) {
  int64_t a = l.number, b = r.number;
  int64_t result = 0;
  switch (op) {
    case kOpMultiply:
      // A product of two scaled values carries twice the decimals, so one scale is divided away.
      result = MultiplyDivideByTen(a, b, decimals);
      break;
    case kOpDivide:
      // a * s / b keeps the quotient in scaled form.
      result = MultiplyDivideRounded(a, s, b);
      break;
    case kOpRescale:
      // Dividing by s turns the right operand into a whole count of decimals.
      result = Rescale(a, b / s, decimals);
      break;
    case kOpPercent:
      result = Percent(a, b, decimals);
      break;
    case kOpLessPercent:
      result = SubtractSaturated(a, Percent(a, b, decimals));
      break;
    case kOpAdd:
      result = AddSaturated(a, b);
      break;
    case kOpSubtract:
      result = SubtractSaturated(a, b);
      break;
    case kOpGreater:
      result = a > b ? s : 0;
      break;
    case kOpLess:
      result = a < b ? s : 0;
      break;
    case kOpEqual:
      result = a == b ? s : 0;
      break;
    case kOpGreaterEqual:
      result = a >= b ? s : 0;
      break;
    case kOpLessEqual:
      result = a <= b ? s : 0;
      break;
    case kOpNotEqual:
      result = a != b ? s : 0;
      break;
    case kOpBitAnd:
      // Bits work on the integer parts. With s = 100, 3.00 & 5.00 is 3 & 5 = 1, giving 100.
      result = MultiplySaturated(a / s & b / s, s);
      break;
    case kOpBitOr:
    case kOpAt: {
      int64_t i = a / s, j = b / s;
      // Gives 0 when the operands share a bit: 1 and 2 give 3, or 300 with s = 100, while 1 and 3
      // give 0.
      result = (i & j) == 0 ? MultiplySaturated(i | j, s) : 0;
      break;
    }
    case kOpLogicalAnd:
      // Truth is taken from the low 16 bits of the raw scaled values.
      result = ((a & 0xFFFF) != 0 && (b & 0xFFFF) != 0) ? s : 0;
      break;
    case kOpLogicalOr:
      result = ((a & 0xFFFF) != 0 || (b & 0xFFFF) != 0) ? s : 0;
      break;
    case kOpExclusive: {
      int64_t i = a / s, j = b / s;
      // True only when the integer parts are not both zero and share no bit: 1 and 2 give s, 0 and
      // 0 give 0, 3 and 1 give 0.
      result = (!(i == 0 && j == 0) && (i & j) == 0) ? s : 0;
      break;
    }
    default:
      return Status::kSyntaxError;
  }
  l = Value::Number(result);
  return kNumberValue;
}

// Folds ASCII letters only; other bytes compare exactly.
unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool SameIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// `==` with a pattern on the right: "jo*" matches what begins with "jo",
// "*hn" what holds "hn" (up to a further '*'), both ignoring case.
bool MatchesPattern(Slice text, Slice pattern) {
  // Without a '*', the pattern rule never applies, and plain comparison alone decides.
  const void* star = std::memchr(pattern.data(), '*', pattern.size());
  if (star == nullptr) return false;
  size_t p = static_cast<size_t>(static_cast<const char*>(star) - pattern.data());
  // A star after the start: the text must begin with the part before the first star, and whatever
  // follows the star is ignored. For "jo*", p = 2.
  if (p > 0) return text.size() >= p && SameIgnoringCase(text.data(), pattern.data(), p);
  const char* rest = pattern.data() + 1;
  size_t rest_size = pattern.size() - 1;
  const void* next = std::memchr(rest, '*', rest_size);
  size_t m = next ? static_cast<size_t>(static_cast<const char*>(next) - rest) : rest_size;
  // "*" alone, or "**" at the start, matches every text.
  if (m == 0) return true;
  // Only the piece between the first and second star is searched for: "*hn*x" looks for "hn"
  // anywhere.
  for (size_t i = 0; i + m <= text.size(); ++i) {
    if (SameIgnoringCase(text.data() + i, rest, m)) return true;
  }
  return false;
}

Status TextOperation(uint8_t op, Value& l, const Value& r, int64_t s) {
  if (op == kOpAdd) {
    Slice joined = Concat(l.slice(), r.slice());
    if (!joined.ok()) return joined.status();
    l = Value::Text(joined);
    return kTextValue;
  }
  // As used below, Compare gives 0 for equal, 1 for greater and kNotFound for less.
  uint16_t order = Compare(l.slice(), r.slice());
  bool result;
  switch (op) {
    case kOpGreater:
      result = order == 1;
      break;
    case kOpLess:
      result = order == kNotFound;
      break;
    case kOpEqual:
      result = order == 0 ||
               (!TestBits(kAuxStat, kAuxExactCompare) && MatchesPattern(l.slice(), r.slice()));
      break;
    case kOpGreaterEqual:
      result = order != kNotFound;
      break;
    case kOpLessEqual:
      result = order != 1;
      break;
    case kOpNotEqual:
      result = order != 0;
      break;
    default:
      return Status::kSyntaxError;
  }
  l = Value::Number(result ? s : 0);
  return kNumberValue;
}

// 'N', 'L' and the digits '1' to '9' count as numeric field types.
bool NumericFieldType(char type) {
  return type == 'N' || type == 'L' || (type >= '1' && type <= '9');
}

// Text meets text only in TextOperation. A text against a number is accepted only when the text
// side is a numeric field; it is then parsed at the current decimals. An empty operand on the
// right of a mixed pair is a syntax error.
Status Apply(uint8_t op, Value& l, Value r, int decimals, int64_t s) {
  if (l.kind == kTextValue || r.kind == kTextValue) {
    if (l.kind == kTextValue && r.kind == kTextValue) return TextOperation(op, l, r, s);
    if ((r.flags & vars::kEmptyOperand) != 0) return Status::kSyntaxError;
    // A numeric field that came as text takes part as its number.
    if (l.kind == kTextValue && (l.flags & vars::kNumericField) != 0) {
      l = Value::Number(ParseNumber(l.slice(), decimals));
    } else if (r.kind == kTextValue && (r.flags & vars::kNumericField) != 0) {
      r = Value::Number(ParseNumber(r.slice(), decimals));
    } else {
      return Status::kTypeMismatch;
    }
  }
  return NumberOperation(op, l, r, decimals, s);
}

// ---- Evaluation ------------------------------------------------------------------

int g_nesting = 0;  // evaluations in progress
// Counts Run frames of every Machine at once, so nesting through hooks and functions shares one
// bound.
int g_depth = 0;    // runtime depth across all of them

class Machine;

// Carries the machine and the call node through the void* that FunctionCall hands back to
// ArgumentOf.
struct CallContext {
  Machine* machine;
  const Node* node;
};

class Machine {
 public:
  explicit Machine(Program& p) : p_(p) { Refresh(); }

  // Runs a statement list: the last statement's value is the result.
  Status Statements(int node, Value& v, bool top) {
    // Each of the c statements has a pair in `lists` starting at n.a: its code-range node, then
    // its source offset for error details.
    const Node& n = p_.nodes[node];
    // Each later statement releases the area back to this mark, dropping the strings of the value
    // before it.
    int base = Area().Mark();
    Status st = Status::kOk;
    for (int i = 0; i < n.c; ++i) {
      if (i > 0) {
        if (st == Status::kUserCanceled || st.is_error()) break;
        // The previous statement's value is replaced by this one's.
        Area().Release(base);
      }
      st = Run(p_.nodes[p_.lists[n.a + 2 * i]], v);
      // Only the top level names the failing statement's source text, so nested groups do not add
      // it twice.
      if (top && st.is_error()) {
        (void)SetDetail(st, DetailPiece(p_.From(static_cast<uint16_t>(p_.lists[n.a + 2 * i + 1]))),
                        true);
      }
    }
    // A list whose last step was an empty operand reports the kind of its value.
    if (st == Status::kNullExpression) st = Status(v.kind);
    return st;
  }

  // Evaluates argument i of a call and leaves it on the string area.
  Status Argument(const Node& call, int i) {
    // Argument i counts from 1 and is found at lists[call.b + i - 1]. Exactly one piece is left
    // above the mark: the text, an empty text for an empty operand, or the number.
    AreaMark mark;
    Value v;
    Status st = Run(p_.nodes[p_.lists[call.b + i - 1]], v);
    if (st == Status::kNullExpression) st = Status(v.kind);
    if (st.is_error()) return mark.Release(st);
    Slice kept = v.kind == kTextValue                        ? mark.Keep(v.slice())
                 : (v.flags & vars::kEmptyOperand) != 0 ? mark.Keep(Slice())
                                                          : mark.KeepNumber(v.number);
    return kept.ok() ? st : kept.status();
  }

 private:
  // Values on the stack of one range; deeper needs come from the heap.
  static constexpr int kLocalStack = 16;

  // `_PRECIS` as this evaluation sees it. Read again whenever it may have
  // changed: after `_PRECIS` is stored, and after anything that runs code of
  // other modules (functions, hooks, record fields).
  void Refresh() {
    decimals_ = Decimals();
    scale_ = PowerOfTen(decimals_);
  }

  class Deeper {
   public:
    // The count goes up even when over, because the destructor always takes it down again.
    Deeper() { over_ = ++g_depth > kMaxRuntimeDepth; }
    ~Deeper() { --g_depth; }
    bool over() const { return over_; }

   private:
    bool over_;
  };

  // Runs the code range of a statement or argument. The status is the
  // status of the last step: an operand's (0, 1, or 123 for an empty one,
  // or a warning), an operator's, or a store's; a failure of 128 and more
  // ends the range at once.
  Status Run(const Node& range, Value& out) {
    Deeper deeper;
    if (deeper.over()) return Fail(range, Status::kExpCalcError);
    // range.stack is the deepest the range's stack gets. Up to 16 values fit here; deeper ranges
    // use a heap array.
    alignas(Value) unsigned char local[kLocalStack * sizeof(Value)];
    std::unique_ptr<Value[]> heap;
    Value* stack = reinterpret_cast<Value*>(local);
    if (range.stack > kLocalStack) {
      heap = std::make_unique<Value[]>(static_cast<size_t>(range.stack));
      stack = heap.get();
    }
    int sp = 0;
    Status st = Status::kOk;
    const Instr* code = p_.code.data();
    for (int pc = range.code; pc < range.code_end; ++pc) {
      const Instr& in = code[pc];
      Node& n = p_.nodes[in.node];
      switch (in.op) {
        case kPushNumber:
          // A number literal caches its parse per precision. "1.5" is 150 at 2 decimals and is
          // parsed again as 1500 once _PRECIS is 3.
          if (n.decimals != decimals_) {
            n.number = ParseNumber(p_.Text(n), decimals_);
            n.decimals = static_cast<int8_t>(decimals_);
          }
          stack[sp++] = Value::Number(n.number);
          st = kNumberValue;
          break;
        case kPushEnvironment:
          // Environment nodes hold whole numbers, so they are scaled here.
          stack[sp++] = Value::Number(n.number * scale_);
          st = kNumberValue;
          break;
        case kPushText:
          stack[sp++] = Value::Text(Literal(n));
          st = kTextValue;
          break;
        case kPushEmpty: {
          Value v;
          v.flags = vars::kEmptyOperand;
          stack[sp++] = v;
          // This status is turned into a kind at the group end or at the end of the statement
          // list.
          st = Status::kNullExpression;
          break;
        }
        case kPushNumberVariable: {
          int index = Resolve(n, kNumberVariable);
          // A variable that is unknown or has no storage reads as 0.
          const void* p = index < 0 ? nullptr : rtarray::Get(rtarray::kNumberVariables, index);
          int64_t number = 0;
          if (p) std::memcpy(&number, p, sizeof number);
          stack[sp++] = Value::Number(number);
          st = kNumberValue;
          break;
        }
        case kPushIntegerVariable: {
          int index = Resolve(n, kIntegerVariable);
          const void* p = index < 0 ? nullptr : rtarray::Get(rtarray::kIntegerVariables, index);
          int16_t word = 0;
          if (p) std::memcpy(&word, p, sizeof word);
          // Integer variables hold 16-bit whole numbers, pushed in scaled form.
          stack[sp++] = Value::Number(word * scale_);
          st = kNumberValue;
          break;
        }
        case kPushVariable:
          // The value is written straight into the free slot; sp moves on only on success.
          st = ReadVariable(n, stack[sp]);
          if (st.is_error()) return Abort(pc, st);
          ++sp;
          break;
        case kPushField:
          st = ReadField(n, stack[sp]);
          if (st.is_error()) return Abort(pc, st);
          ++sp;
          break;
        case kCallFunction:
          st = Call(n, stack[sp], nullptr);
          if (st.is_error()) return Abort(pc, st);
          ++sp;
          break;
        case kCallUser:
          st = UserCall(n, stack[sp], nullptr);
          if (st.is_error()) return Abort(pc, st);
          ++sp;
          break;
        case kGroupEnd:
          if (st == Status::kNullExpression) st = Status(stack[sp - 1].kind);
          break;
        case kRunGroup:
          // A nested group's statement list writes its value into the next stack slot.
          st = Statements(n.a, stack[sp], false);
          if (st.is_error()) return Abort(pc, Fail(n, st));
          ++sp;
          break;
        case kApply: {
          // Pops the right operand; the result replaces the left one in place.
          --sp;
          st = Apply(in.aux, stack[sp - 1], stack[sp], decimals_, scale_);
          if (st.is_error()) return Abort(pc, st);
          break;
        }
        case kStore:
          // Store receives the status of the step that produced the value, which may be a warning.
          st = Store(n, st, stack[sp - 1]);
          if (st.is_error()) return Abort(pc, st);
          break;
        case kRaise:
          // A failure found while scanning is raised only when execution reaches it.
          return Abort(pc, Fail(n, n.type == kBadAssign ? Status(Status::kSyntaxError)
                                                         : Status(n.status)));
      }
    }
    // The range's value is whatever is left on top of the stack.
    out = stack[sp - 1];
    return st;
  }

  // A failure inside groups names each group around it, innermost first.
  Status Abort(int pc, Status st) {
    // At most 64 enclosing groups are named. Sorting by span length puts the innermost first.
    const GroupRange* around[64];
    int count = 0;
    for (const GroupRange& g : p_.groups) {
      if (pc >= g.begin && pc < g.end && count < 64) around[count++] = &g;
    }
    std::sort(around, around + count, [](const GroupRange* x, const GroupRange* y) {
      return x->end - x->begin < y->end - y->begin;
    });
    for (int i = 0; i < count; ++i) (void)Fail(p_.nodes[around[i]->node], st);
    return st;
  }

  Slice Literal(const Node& n) const {
    // The literal's bytes sit at offset a, length b, in either the pool or the prepared text.
    const std::string& from = (n.flags & kInPool) ? p_.pool : p_.prepared;
    return Slice(from.data() + n.a, static_cast<uint16_t>(n.b));
  }

  Status Fail(const Node& n, Status st) { return SetDetail(st, DetailPiece(p_.Text(n)), true); }

  // The variable's index, remembered until variables are created or
  // forgotten.
  int Resolve(Node& n, int kind) {
    // A found index stays valid while vars::Epoch is unchanged. A failed lookup is remembered
    // while vars::Creations is unchanged, so a missing name is not looked up again until variables
    // are created.
    if (n.var_index >= 0) {
      if (n.var_stamp == vars::Epoch()) return n.var_index;
    } else if (n.var_stamp == vars::Creations()) {
      return -1;
    }
    // Array names come from the prepared text at pos and name_len rather than from the node's
    // text.
    Slice name = kind == kArrayVariable ? Slice(p_.prepared.data() + n.pos, n.name_len) : p_.Text(n);
    n.var_index = vars::Lookup(kind, name);
    n.var_stamp = n.var_index >= 0 ? vars::Epoch() : vars::Creations();
    return n.var_index;
  }

  Status ReadVariable(Node& n, Value& v) {
    // '_' names are offered to vars::OfferRead first. kBadInputData means it declined, and the
    // ordinary lookup follows.
    if ((n.flags & kUnderscore) != 0) {
      Status st = vars::OfferRead(n.vkind, p_.Text(n), &v);
      // Decimals are read again only when a screen-field hook is installed, since only then could
      // other code have run.
      if (GetHook(kHookScreenField) != nullptr) Refresh();
      if (st != Status::kBadInputData) return st.is_error() ? Fail(n, st) : st;
    }
    int index = Resolve(n, n.vkind);
    if (n.vkind == kNumberVariable) {
      const void* p = index < 0 ? nullptr : rtarray::Get(rtarray::kNumberVariables, index);
      int64_t number = 0;
      if (p) std::memcpy(&number, p, sizeof number);
      v = Value::Number(number);
      return kNumberValue;
    }
    if (n.vkind == kIntegerVariable) {
      const void* p = index < 0 ? nullptr : rtarray::Get(rtarray::kIntegerVariables, index);
      int16_t word = 0;
      if (p) std::memcpy(&word, p, sizeof word);
      v = Value::Number(word * scale_);
      return kNumberValue;
    }
    Status st = vars::ReadAt(n.vkind, index, &v);
    return st.is_error() ? Fail(n, st) : st;
  }

  // A static trampoline, because FunctionCall takes a plain function pointer with a context.
  static Status ArgumentOf(void* context, int i) {
    auto* c = static_cast<CallContext*>(context);
    return c->machine->Argument(*c->node, i);
  }

  // Takes the result a handler left on the string area above `depth`.
  static Value Result(int kind, int depth) {
    // A handler that pushed nothing above `depth` yields an empty text or 0. Otherwise the top
    // piece is the result, decoded with NumberOf for numbers.
    if (Area().Mark() <= depth) return kind == kTextValue ? Value::Text(Slice()) : Value::Number(0);
    Slice top = Area().Top();
    return kind == kTextValue ? Value::Text(top) : Value::Number(NumberOf(top));
  }

  // n.number selects the function; its c arguments start at n.d. For an assignment the value is
  // pushed on the area and handed over, and the assigned value becomes v.
  Status Call(const Node& n, Value& v, const Value* assigned) {
    Slice name(p_.prepared.data() + n.pos, n.name_len);
    FunctionCall call(static_cast<int>(n.number), name, p_.arguments.data() + n.d, n.c);
    CallContext context{this, &n};
    call.SetEvaluator(&Machine::ArgumentOf, &context);
    if (assigned) {
      Slice value = assigned->kind == kTextValue ? Area().Push(assigned->slice())
                                                 : Area().PushNumber(assigned->number);
      if (!value.ok()) return Fail(n, value.status());
      call.SetAssignment(value, assigned->kind);
    }
    int depth = Area().Mark();
    Status st = CallFunction(call);
    Refresh();
    if (st.is_error()) return Fail(n, st);
    if (assigned) {
      v = *assigned;
      return st.failed() ? st : Status(v.kind);
    }
    // The kind comes from the status when it names one, otherwise from the function's name.
    int kind = st == kNumberValue ? kNumberValue : st == kTextValue ? kTextValue : KindByName(name);
    v = Result(kind, depth);
    return st.failed() ? st : Status(kind);
  }

  // A name that resolves to an array is an element access; other '_' names go to the application's
  // function hook. Both can read or, with `assigned`, store.
  Status UserCall(Node& n, Value& v, const Value* assigned) {
    Slice name(p_.prepared.data() + n.pos, n.name_len);
    int array = Resolve(n, kArrayVariable);
    if (array >= 0) {
      if (n.c > kMaxArrayDimensions) return Fail(n, Status::kDataOutBound);
      int64_t indexes[kMaxArrayDimensions];
      for (int i = 0; i < n.c; ++i) {
        Value index;
        Status st = Run(p_.nodes[p_.lists[n.b + i]], index);
        if (st.is_error()) return Fail(n, st);
        if (index.kind == kTextValue) return Fail(n, Status::kTypeMismatch);
        // Indexes use the integer part: A(2.00) at 2 decimals is 200 / 100 = 2.
        indexes[i] = index.number / scale_;
      }
      if (assigned) {
        Status st = vars::ElementStore(array, indexes, n.c, *assigned);
        if (st != Status::kOk) return Fail(n, vars::AssignFailure(st));
        v = *assigned;
        return Status(v.kind);
      }
      Status st = vars::ElementRead(array, indexes, n.c, &v);
      return st.is_error() ? Fail(n, st) : st;
    }
    if ((n.flags & kUnderscore) == 0) return Fail(n, Status::kDimStructError);
    // A '_' name that is no array: the application's function hook.
    FunctionCall call(0, name, p_.arguments.data() + n.d, n.c);
    CallContext context{this, &n};
    call.SetEvaluator(&Machine::ArgumentOf, &context);
    if (assigned) {
      Slice value = assigned->kind == kTextValue ? Area().Push(assigned->slice())
                                                 : Area().PushNumber(assigned->number);
      if (!value.ok()) return Fail(n, value.status());
      call.SetAssignment(value, assigned->kind);
    }
    Slice answer = CallHook(kHookFunction, assigned ? kScreenFieldAssign : kScreenFieldRead,
                            p_.Text(n), &call);
    Refresh();
    if (!answer.ok()) {
      Status st = answer.status();
      // A hook that declines, or reports the feature removed, is reported as a dimension error.
      if (st == Status::kBadInputData || st == Status::kFeatureRemoved) st = Status::kDimStructError;
      return st.is_error() ? Fail(n, st) : st;
    }
    if (assigned) {
      v = *assigned;
      return Status(v.kind);
    }
    // The hook's answer is converted by the name's variable kind. Integer names are divided by
    // scale_ with DivideRounded and multiplied back, leaving a whole number in scaled form.
    switch (VariableKindOf(name)) {
      case kTextVariable: {
        Slice copy = Area().Push(answer);
        if (!copy.ok()) return Fail(n, copy.status());
        v = Value::Text(copy);
        return kTextValue;
      }
      case kNumberVariable:
        v = Value::Number(ParseNumber(answer, decimals_));
        return kNumberValue;
      default:
        v = Value::Number(
            MultiplySaturated(DivideRounded(ParseNumber(answer, decimals_), scale_), scale_));
        return kNumberValue;
    }
  }

  // Reads a record field, with the field's result left on the area above `depth`.
  Status ReadField(const Node& n, Value& v) {
    RecordFieldAccess& fields = RecordFields();
    int depth = Area().Mark();
    Status st = fields.Read(p_.Text(n));
    Refresh();
    if (st.is_error()) return Fail(n, st);
    int kind = st == kTextValue ? kTextValue : kNumberValue;
    v = Result(kind, depth);
    // A numeric field that answered in text is flagged, so that Apply can use it as a number.
    if (kind == kTextValue && NumericFieldType(fields.FieldType(p_.Text(n)))) {
      v.flags |= vars::kNumericField;
    }
    return st.failed() ? st : Status(kind);
  }

  // Stores the value on top into the assignment's target; `st` is the
  // status the value came with.
  Status Store(const Node& n, Status st, const Value& v) {
    // n.a is the target node and n.b the node that produced the value.
    Node& target = p_.nodes[n.a];
    // A field value that came with a type warning cannot be assigned.
    if (st == Status::kTypeWarning && p_.nodes[n.b].type == kField) {
      return Fail(p_.nodes[n.b], Status::kTypeMismatch);
    }
    switch (target.type) {
      case kVariable: {
        Slice name = p_.Text(target);
        // '_' names are offered to the assign hook first. kBadInputData means it declined, and the
        // ordinary store follows.
        if (target.flags & kUnderscore) {
          Status hook = vars::OfferAssign(name, v);
          if (GetHook(kHookScreenField) != nullptr) Refresh();
          if (hook != Status::kBadInputData) {
            if (hook.failed()) return Fail(target, vars::AssignFailure(hook));
            return Status(v.kind);
          }
        }
        // Text variables take only text, and the other kinds take only numbers.
        if ((target.vkind == kTextVariable) != (v.kind == kTextValue)) {
          return Fail(target, vars::AssignFailure(Status::kTypeMismatch));
        }
        int index = Resolve(target, target.vkind);
        // The first store creates the variable and fills the node's cache at once.
        if (index < 0) {
          index = vars::LookupOrCreate(target.vkind, name);
          // LookupOrCreate reports a failure as a negated status.
          if (index < 0) return Fail(target, vars::AssignFailure(static_cast<uint16_t>(-index)));
          target.var_index = index;
          target.var_stamp = vars::Epoch();
        }
        Status stored = Status::kOk;
        // Number variables are written straight into their runtime array; the other kinds go
        // through vars::StoreAt.
        void* slot = target.vkind == kNumberVariable
                         ? rtarray::Get(rtarray::kNumberVariables, index)
                         : nullptr;
        if (slot != nullptr) {
          std::memcpy(slot, &v.number, sizeof v.number);
        } else {
          stored = vars::StoreAt(target.vkind, index, v);
        }
        if (stored != Status::kOk) return Fail(target, vars::AssignFailure(stored));
        // Storing _PRECIS changes the precision, so later steps in this evaluation use the new
        // scale.
        if (target.vkind == kIntegerVariable && index == kPrecis) Refresh();
        return Status(v.kind);
      }
      case kField: {
        AreaMark mark;
        // Numbers are formatted at the current decimals; the mark frees that text afterwards.
        Slice text = v.kind == kTextValue ? v.slice() : FormatNumber(v.number, decimals_);
        if (!text.ok()) return Fail(target, text.status());
        Status written = RecordFields().Write(p_.Text(target), text);
        Refresh();
        if (written == Status::kTypeWarning) written = Status::kTypeMismatch;
        if (written.failed()) return Fail(target, written);
        return Status(v.kind);
      }
      // Assigning to a function call hands the value to the function as its assignment.
      case kFunction: {
        Value ignored;
        return Call(target, ignored, &v);
      }
      case kUserCall: {
        Value ignored;
        return UserCall(target, ignored, &v);
      }
      default:
        return Fail(target, vars::AssignFailure(Status::kSyntaxError));
    }
  }

  Program& p_;
  // Placeholders only; the constructor's Refresh sets both.
  int decimals_ = 2;
  int64_t scale_ = 100;
};

class Nesting {
 public:
  // Counts Evaluate calls in progress. Like Deeper, it counts even when over.
  Nesting() { over_ = ++g_nesting > kMaxEvaluationNesting; }
  ~Nesting() { --g_nesting; }
  bool over() const { return over_; }

 private:
  bool over_;
};

}  // namespace

// On success the result, or an empty text for an empty operand, stays on the area above the
// caller's mark, and the status names its kind or a warning. On error everything above the mark is
// released.
Status Evaluate(Slice text) {
  if (!text.ok()) return RecordError(1, ErrorArea::kExpExec, text.status());
  Nesting nesting;
  if (nesting.over()) {
    return FailWithDetail(ErrorArea::kExpExec, Status::kExpCalcError, DetailPiece(text), true);
  }
  AreaMark mark;
  Program* p = Find(text);
  // Pinning before the Machine runs keeps the program alive if a nested evaluation flushes or
  // replaces it.
  Pin pin(p);
  // A text that failed to scan stays cached with its failure, so it fails the same way each time.
  if (p->prepare_status != Status::kOk) {
    return FailWithDetail(ErrorArea::kExpExec, p->prepare_status, Slice::Of(p->prepare_detail));
  }
  Machine machine(*p);
  Value v;
  Status st = machine.Statements(p->root, v, true);
  // Warnings are recorded too, yet the value is still kept.
  if (st.failed()) (void)RecordError(1, ErrorArea::kExpExec, st);
  if (st.is_error()) return mark.Release(st);
  Slice kept = v.kind == kTextValue                        ? mark.Keep(v.slice())
               : (v.flags & vars::kEmptyOperand) != 0 ? mark.Keep(Slice())
                                                        : mark.KeepNumber(v.number);
  if (!kept.ok()) return RecordError(1, ErrorArea::kExpExec, kept.status());
  return st;
}

// A number result is formatted at the decimals in effect after evaluation. A text or empty result
// is kept as it is.
Slice EvaluateToText(Slice text) {
  AreaMark mark;
  Status st = Evaluate(text);
  if (st.failed()) return Slice::Error(mark.Release(st));
  Slice top = Area().Top();
  if (st == kTextValue || top.empty()) return mark.Keep(top);
  return mark.Keep(FormatNumber(NumberOf(top), Decimals()));
}

// Only errors come back; the value is dropped and warnings read as kOk.
Status EvaluateForErrors(Slice text) {
  AreaMark mark;
  Status st = Evaluate(text);
  return mark.Release(st.is_error() ? st : Status::kOk);
}

// A blank condition is true. A number is true when nonzero, and a text result is false. Nothing is
// left on the area.
Status Condition(Slice text) {
  if (!text.ok()) return text.status();
  if (Trim(text).empty()) return Status(1);
  AreaMark mark;
  Status st = Evaluate(text);
  if (st.failed()) return mark.Release(st);
  if (st == kNumberValue) return mark.Release(Status(NumberOf(Area().Top()) != 0 ? 1 : 0));
  return mark.Release(Status(0));
}

void ClearExpressionCache() { Flush(); }

ExpressionCacheStats GetExpressionCacheStats() {
  const Cache& c = C();
  return {c.count, c.hits, c.misses};
}

}  // namespace tessaly
