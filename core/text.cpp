/*
 * Text operations on Slice values: searching, the items of separated lists, building new texts,
 * case, trimming and quotes, comparison, NAME=value lookup and record sorting. Every new text is
 * written to the top of the shared string area (Area()) through NewTop, Reserve or Push, so
 * results are slices into that area, and a failed allocation comes back as an error slice. Most
 * operations return the first error slice among their inputs unchanged. Searches have a plain mode
 * and a quote-aware mode that skips quoted parts (a single or double quote up to its next twin)
 * through StepOutside, ScanOutside and LastOutside; there an unclosed quote ends the search. Lists
 * are walked with ItemCursor and ItemBounds, whose item ends come from SeparatorAt.
 */
#include "core/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/string_area.h"

namespace tessaly {
namespace {

// Internal "no position" for size_t searches; public functions turn it into kNotFound.
constexpr size_t kNpos = static_cast<size_t>(-1);

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }

// An empty result that still points into the source text, at offset n, instead of a default Slice.
inline Slice EmptyAt(const char* p, size_t n) { return Slice(p + n, 0); }

// Results built in one piece go straight to a new top string: a reserve is
// a mark plus a keep of exactly that string, without the copy back down.
// On failure `*out` holds the error slice (145 full, 146 over 65535 bytes).
inline char* NewTop(StringArea& area, size_t n, Slice* out) {
  *out = area.Reserve(n);
  // Returns nullptr when the reserve fails, so every caller must test the pointer before writing
  // and return `*out` as it is.
  return out->ok() ? area.MutableTop() : nullptr;
}

// A set of bytes, for operations that test every byte of a text against a
// set of characters.
class ByteSet {
 public:
  // Duplicate bytes in `set` are harmless; the counter is uint16_t because Slice sizes are.
  explicit ByteSet(Slice set) {
    for (uint16_t i = 0; i < set.size(); ++i) Add(set[i]);
  }
  // A 256-bit bitmap in four 64-bit words: c >> 6 picks the word, c & 63 the bit, so '"' (34) is
  // word 0 bit 34 and 'A' (65) is word 1 bit 1.
  void Add(unsigned char c) { bits_[c >> 6] |= uint64_t{1} << (c & 63); }
  bool Has(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

 private:
  uint64_t bits_[4] = {};
};

// The next position of the walk outside quoted parts: past the closing quote
// when p[i] opens one, kNpos when that quote is never closed.
inline size_t StepOutside(const char* p, size_t n, size_t i) {
  // Example: in `a'b,c'd` with i = 1, memchr finds the closing quote at 5 and the walk resumes at
  // 6; callers keep i < n, so n - i - 1 cannot wrap.
  char c = p[i];
  if (IsQuote(c)) {
    const void* close = std::memchr(p + i + 1, c, n - i - 1);
    if (close == nullptr) return kNpos;
    return static_cast<size_t>(static_cast<const char*>(close) - p) + 1;
  }
  return i + 1;
}

// First position from `i` outside quoted parts at which hit(i) holds. A
// position holding an opening quote is itself outside and is tested first.
template <typename Hit>
inline size_t ScanOutside(const char* p, size_t n, size_t i, Hit hit) {
  // Because hit(i) is tested before stepping, a quote character itself can be a hit, while the
  // bytes inside the quoted part are never tested.
  while (i < n) {
    if (hit(i)) return i;
    i = StepOutside(p, n, i);
  }
  return kNpos;
}

// Last position outside quoted parts at which hit(i) holds: the answer of
// repeated forward searches, found in one walk.
template <typename Hit>
inline size_t LastOutside(const char* p, size_t n, Hit hit) {
  // An unclosed quote makes StepOutside return kNpos, which ends the loop, but hits found before
  // that quote are still kept.
  size_t last = kNpos;
  for (size_t i = 0; i < n; i = StepOutside(p, n, i)) {
    if (hit(i)) last = i;
  }
  return last;
}

// The hot search of the expression evaluator and of every list operation.
inline size_t CharAt(const char* p, size_t n, size_t start, char ch, bool plain) {
  // Also keeps n - start from wrapping below zero in the memchr length.
  if (start >= n) return kNpos;
  if (plain) {
    const void* hit = std::memchr(p + start, ch, n - start);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : kNpos;
  }
  // The quote-aware path repeats ScanOutside's walk inline; since c == ch is tested before
  // IsQuote, searching for a quote character finds the quote itself. Example: in `x'a,b',c` a
  // search for ',' skips from 1 to 6 and returns 6.
  size_t i = start;
  while (i < n) {
    char c = p[i];
    if (c == ch) return i;
    if (IsQuote(c)) {
      const void* close = std::memchr(p + i + 1, c, n - i - 1);
      if (close == nullptr) return kNpos;
      i = static_cast<size_t>(static_cast<const char*>(close) - p) + 1;
    } else {
      ++i;
    }
  }
  return kNpos;
}

inline bool MatchesAt(const char* p, size_t n, size_t i, const char* q, size_t m) {
  // The length test comes first so memcmp never reads past the text; the first-byte test rejects
  // most positions cheaply.
  return n - i >= m && p[i] == q[0] && std::memcmp(p + i, q, m) == 0;
}

// REQUIRES: m > 0.
inline size_t TextAt(const char* p, size_t n, size_t start, const char* q, size_t m, bool plain) {
  // The second test rejects a pattern longer than the rest of the text before any scan.
  if (start >= n || n - start < m) return kNpos;
  if (plain) {
    const void* hit = memmem(p + start, n - start, q, m);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : kNpos;
  }
  // A one-byte pattern goes to the quote-aware CharAt.
  if (m == 1) return CharAt(p, n, start, q[0], false);
  return ScanOutside(p, n, start, [&](size_t i) { return MatchesAt(p, n, i, q, m); });
}

inline bool HoldsQuote(Slice s) {
  return std::memchr(s.data(), '\'', s.size()) != nullptr ||
         std::memchr(s.data(), '"', s.size()) != nullptr;
}

// The end of the item that starts at `start`: its separator, or n. The
// separator NUL splits plainly; an unclosed quote runs to the end.
inline size_t SeparatorAt(const char* p, size_t n, size_t start, char sep) {
  // A NUL separator is searched plainly, so NUL-separated lists ignore quotes; for any other
  // separator an unclosed quote gives kNpos and the item runs to n.
  size_t s = CharAt(p, n, start, sep, sep == '\0');
  return s == kNpos ? n : s;
}

// Walks the items of a list. An empty list has no items; a trailing
// separator gives an empty last item.
class ItemCursor {
 public:
  // done_ starts true for an empty list, so it yields no item at all, while "a," yields "a" and
  // then "".
  ItemCursor(Slice list, char sep)
      : p_(list.data()), n_(list.size()), sep_(sep), done_(list.size() == 0) {}
  bool Next(Slice* item) {
    if (done_) return false;
    // The item size fits uint16_t because a list is itself a Slice.
    size_t e = SeparatorAt(p_, n_, pos_, sep_);
    *item = Slice(p_ + pos_, static_cast<uint16_t>(e - pos_));
    // On a trailing separator pos_ becomes n_; the next call then gets SeparatorAt(n_) == n_ and
    // yields the empty last item before stopping.
    if (e >= n_) {
      done_ = true;
    } else {
      pos_ = e + 1;
    }
    return true;
  }

 private:
  const char* p_;
  size_t n_;
  char sep_;
  bool done_;
  size_t pos_ = 0;
};

// Bounds [*begin, *end) of item n (n >= 1); false when the list has fewer
// items.
bool ItemBounds(Slice list, char sep, int n, size_t* begin, size_t* end) {
  // Example: "a,b,c" with n = 2 skips one separator (at 1) to b = 2, and the end is the separator
  // at 3, giving "b"; with n = 4 the third search runs off the end and returns false. For n <= 0
  // the loop does not run and item 1 is given, so callers reject those first.
  const char* p = list.data();
  size_t len = list.size();
  size_t b = 0;
  for (int k = 1; k < n; ++k) {
    size_t s = SeparatorAt(p, len, b, sep);
    if (s >= len) return false;
    b = s + 1;
  }
  *begin = b;
  *end = SeparatorAt(p, len, b, sep);
  return true;
}

// Used only when at least one input failed; when both did, a's error wins.
inline Slice FirstError(Slice a, Slice b) { return a.ok() ? b : a; }

// Decimal conversion of the leading digits, the way the C library reads an
// int: blanks skipped, a sign, digits; saturated at the int range.
int LeadingInteger(Slice a) {
  const char* p = a.data();
  size_t n = a.size(), i = 0;
  while (i < n && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
  int64_t v = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > int64_t{INT_MAX} + 1) v = int64_t{INT_MAX} + 1;
  }
  if (neg) return v > INT_MAX ? INT_MIN : static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Each entry holds its own byte value (kOneChars[c] == c), so OneChar can return a one-byte slice
// into static storage without using the string area.
constexpr char kOneChars[256] = {
#define TESSALY_ROW(r) \
  static_cast<char>(r), static_cast<char>(r + 1), static_cast<char>(r + 2), static_cast<char>(r + 3)
#define TESSALY_ROW16(r) TESSALY_ROW(r), TESSALY_ROW(r + 4), TESSALY_ROW(r + 8), TESSALY_ROW(r + 12)
    TESSALY_ROW16(0),   TESSALY_ROW16(16),  TESSALY_ROW16(32),  TESSALY_ROW16(48),
    TESSALY_ROW16(64),  TESSALY_ROW16(80),  TESSALY_ROW16(96),  TESSALY_ROW16(112),
    TESSALY_ROW16(128), TESSALY_ROW16(144), TESSALY_ROW16(160), TESSALY_ROW16(176),
    TESSALY_ROW16(192), TESSALY_ROW16(208), TESSALY_ROW16(224), TESSALY_ROW16(240),
#undef TESSALY_ROW16
#undef TESSALY_ROW
};
static_assert(sizeof kOneChars == 256);

}  // namespace

// ---- Searching ----------------------------------------------------------

uint16_t FindChar(Slice text, char ch, bool plain) {
  size_t r = CharAt(text.data(), text.size(), 0, ch, plain);
  return r == kNpos ? kNotFound : static_cast<uint16_t>(r);
}

uint16_t FindCharFrom(Slice text, uint16_t start, char ch, bool plain) {
  size_t r = CharAt(text.data(), text.size(), start, ch, plain);
  return r == kNpos ? kNotFound : static_cast<uint16_t>(r);
}

uint16_t FindFirstOf(Slice text, Slice set, bool plain) {
  // An empty set finds nothing; a one-byte set takes the single-character search.
  if (!text.ok() || !set.ok() || set.empty()) return kNotFound;
  const char* p = text.data();
  size_t n = text.size();
  if (set.size() == 1) return FindChar(text, set.data()[0], plain);
  ByteSet bytes(set);
  size_t r;
  if (plain) {
    r = kNpos;
    for (size_t i = 0; i < n; ++i) {
      if (bytes.Has(static_cast<unsigned char>(p[i]))) {
        r = i;
        break;
      }
    }
  } else {
    r = ScanOutside(p, n, 0, [&](size_t i) { return bytes.Has(static_cast<unsigned char>(p[i])); });
  }
  return r == kNpos ? kNotFound : static_cast<uint16_t>(r);
}

// An empty pattern is found at 0 in any non-empty text and is not found in an empty one.
uint16_t FindText(Slice text, Slice pattern, bool plain) {
  if (!text.ok() || !pattern.ok()) return kNotFound;
  if (pattern.empty()) return text.empty() ? kNotFound : 0;
  size_t r = TextAt(text.data(), text.size(), 0, pattern.data(), pattern.size(), plain);
  return r == kNpos ? kNotFound : static_cast<uint16_t>(r);
}

// kChar uses only the first byte of the pattern; the quote-aware branches walk the whole text
// forward and keep the last hit, while the plain ones scan backward and stop at the first hit.
uint16_t FindLast(Slice text, Slice pattern, FindKind kind, bool plain) {
  if (!text.ok() || !pattern.ok() || pattern.empty()) return kNotFound;
  const char* p = text.data();
  size_t n = text.size();
  const char* q = pattern.data();
  size_t m = pattern.size();
  size_t r = kNpos;
  switch (kind) {
    case FindKind::kChar: {
      char ch = q[0];
      if (plain) {
        const void* hit = memrchr(p, ch, n);
        r = hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : kNpos;
      } else {
        r = LastOutside(p, n, [&](size_t i) { return p[i] == ch; });
      }
      break;
    }
    case FindKind::kText:
      // Also keeps n - m + 1 below from wrapping.
      if (m > n) break;
      if (plain) {
        // The post-decrement test makes n - m the first start tried and 0 the last.
        for (size_t i = n - m + 1; i-- > 0;) {
          if (MatchesAt(p, n, i, q, m)) {
            r = i;
            break;
          }
        }
      } else {
        r = LastOutside(p, n, [&](size_t i) { return MatchesAt(p, n, i, q, m); });
      }
      break;
    case FindKind::kAnyOf: {
      ByteSet bytes(pattern);
      if (plain) {
        for (size_t i = n; i-- > 0;) {
          if (bytes.Has(static_cast<unsigned char>(p[i]))) {
            r = i;
            break;
          }
        }
      } else {
        r = LastOutside(p, n,
                        [&](size_t i) { return bytes.Has(static_cast<unsigned char>(p[i])); });
      }
      break;
    }
  }
  return r == kNpos ? kNotFound : static_cast<uint16_t>(r);
}

// Matches are counted without overlap, since the next search starts at i + m: "aaaa" holds "aa"
// twice.
uint16_t CountText(Slice text, Slice pattern, bool plain) {
  if (!text.ok() || !pattern.ok() || pattern.empty()) return 0;
  // Counting resumes right after each match; a pattern holding a quote would
  // resume inside a quoted part, so such a pattern is counted plainly.
  plain = plain || HoldsQuote(pattern);
  const char* p = text.data();
  size_t n = text.size(), m = pattern.size();
  uint16_t count = 0;
  for (size_t i = TextAt(p, n, 0, pattern.data(), m, plain); i != kNpos;
       i = TextAt(p, n, i + m, pattern.data(), m, plain)) {
    ++count;
  }
  return count;
}

uint16_t FindNul(Slice text) { return FindChar(text, '\0', true); }

// memcpy reads the elements whatever their alignment; any size but 2 or 4 gives -1, and for size 2
// a value above 65535 never matches.
int FindElement(const void* array, int count, uint32_t value, int size) {
  if (array == nullptr || count <= 0) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(array);
  if (size == 2) {
    for (int i = 0; i < count; ++i) {
      uint16_t e;
      std::memcpy(&e, p + 2 * static_cast<size_t>(i), 2);
      if (e == value) return i;
    }
  } else if (size == 4) {
    for (int i = 0; i < count; ++i) {
      uint32_t e;
      std::memcpy(&e, p + 4 * static_cast<size_t>(i), 4);
      if (e == value) return i;
    }
  }
  return -1;
}

// ---- Items of a separated list -------------------------------------------

Slice Item(Slice list, char sep, int n) {
  // n <= 0 or an n past the last item gives an empty slice at the end of the list.
  if (!list.ok()) return list;
  size_t b, e;
  if (n <= 0 || !ItemBounds(list, sep, n, &b, &e)) return EmptyAt(list.data(), list.size());
  return Slice(list.data() + b, static_cast<uint16_t>(e - b));
}

// Item, Trim, Unquote, then Integer: in `a,'42',b` item 2 gives 42, and a yes-word gives 1.
int ItemNumber(Slice list, char sep, int n) { return Integer(Unquote(Trim(Item(list, sep, n)))); }

// The count is the number of separators found outside quotes plus one, so "a,b," counts 3 items
// and an empty list 0.
int CountItems(Slice list, char sep) {
  if (!list.ok() || list.empty()) return 0;
  const char* p = list.data();
  size_t n = list.size();
  int count = 1;
  for (size_t s = SeparatorAt(p, n, 0, sep); s < n; s = SeparatorAt(p, n, s + 1, sep)) ++count;
  return count;
}

// A value longer than the whole list cannot be one of its items. Items are compared byte for byte;
// the answer is the 1-based place of the first equal item, 0 when none.
int ItemPosition(Slice list, Slice value, char sep) {
  if (!list.ok() || !value.ok() || list.size() < value.size()) return 0;
  ItemCursor items(list, sep);
  Slice item;
  for (int k = 1; items.Next(&item); ++k) {
    if (item == value) return k;
  }
  return 0;
}

// The text after the first separator: "a,b,c" gives "b,c"; a list without a separator gives an
// empty slice at its end.
Slice Rest(Slice list, char sep) {
  if (!list.ok()) return list;
  const char* p = list.data();
  size_t n = list.size();
  size_t s = SeparatorAt(p, n, 0, sep);
  if (s >= n) return EmptyAt(p, n);
  return Slice(p + s + 1, static_cast<uint16_t>(n - s - 1));
}

// n < 0 deletes item -n, n == 0 appends, and n > 0 replaces item n, adding empty items when the
// list is shorter.
Slice SetItem(Slice list, Slice value, char sep, int n) {
  if (!list.ok()) return list;
  if (!value.ok()) return value;
  const char* p = list.data();
  size_t len = list.size();
  if (n < 0) {
    // Negating in 64 bits keeps INT_MIN from overflowing; a k past the last item returns an
    // unchanged copy.
    int64_t k = -static_cast<int64_t>(n);
    int count = CountItems(list, sep);
    if (k > count) return Copy(list);
    // The only item is being deleted, so the result is empty.
    if (count == 1) return Copy(EmptyAt(p, 0));
    size_t b, e;
    (void)ItemBounds(list, sep, static_cast<int>(k), &b, &e);
    // Take the item with the separator before it (after it, for the first).
    if (b == 0) return Copy(Slice(p + e + 1, static_cast<uint16_t>(len - e - 1)));
    // Example for "a,b,c": k = 2 has b = 2 and e = 3, joining "a" and ",c" into "a,c"; k = 3 joins
    // "a,b" and "" into "a,b".
    return Concat(Slice(p, static_cast<uint16_t>(b - 1)),
                  Slice(p + e, static_cast<uint16_t>(len - e)));
  }
  if (n == 0) {
    // "a,b" plus "x" gives "a,b,x"; an empty list gives the value alone, with no separator.
    if (len == 0) return Copy(value);
    return Concat({list, Slice(&sep, 1), value});
  }
  size_t b, e;
  // "a,b,c" with n = 2 and "X" joins "a,", "X" and ",c".
  if (ItemBounds(list, sep, n, &b, &e)) {
    return Concat(
        {Slice(p, static_cast<uint16_t>(b)), value, Slice(p + e, static_cast<uint16_t>(len - e))});
  }
  // Missing items up to n are added empty; an empty list counts as one
  // empty item here, so item n lands after n - 1 separators.
  size_t have = std::max(CountItems(list, sep), 1);
  // Example: "a" with n = 3 and "x": have = 1, so two separators are added, giving "a,,x" with x
  // as item 3; an empty list with n = 2 gives ",x".
  size_t seps = static_cast<size_t>(n) - have;
  Slice out;
  char* w = NewTop(Area(), len + seps + value.size(), &out);
  if (w == nullptr) return out;
  if (len) std::memcpy(w, p, len);
  std::memset(w + len, sep, seps);
  if (value.size()) std::memcpy(w + len + seps, value.data(), value.size());
  return out;
}

int ShortestItem(Slice list, char sep) {
  ItemCursor items(list, sep);
  Slice item;
  int shortest = -1;
  while (items.Next(&item)) {
    // An empty list never sets shortest, so the function returns 0.
    if (shortest < 0 || item.size() < shortest) shortest = item.size();
  }
  return shortest < 0 ? 0 : shortest;
}

int LongestItem(Slice list, char sep) {
  ItemCursor items(list, sep);
  Slice item;
  int longest = 0;
  while (items.Next(&item)) longest = std::max<int>(longest, item.size());
  return longest;
}

// The slices point into `list`; nothing is copied into the area.
std::vector<Slice> Split(Slice list, char sep) {
  std::vector<Slice> out;
  if (!list.ok()) return out;
  ItemCursor items(list, sep);
  Slice item;
  while (items.Next(&item)) out.push_back(item);
  return out;
}

// Unlike the other list functions this one copies into std::string parts. A separator splits only
// outside quotes and at bracket depth 0; quotes and brackets stay in the parts. Any opening
// character raises the depth and any closing character lowers it when above 0, without matching
// kinds, and brackets inside quotes are ignored. Example: `f(a,b),c` with "(" and ")" gives
// "f(a,b)" and "c"; empty text gives one empty part.
std::vector<std::string> SplitOutside(std::string_view text, char sep, std::string_view opening,
                                      std::string_view closing) {
  std::vector<std::string> parts;
  std::string current;
  char quote = 0;
  int depth = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (opening.find(c) != std::string_view::npos) {
      ++depth;
    } else if (depth > 0 && closing.find(c) != std::string_view::npos) {
      --depth;
    } else if (c == sep && depth == 0) {
      parts.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(std::move(current));
  return parts;
}

// n is 1-based; an n out of range gives a default Slice.
Slice VectorItem(const std::vector<Slice>& items, int n) {
  if (n < 1 || static_cast<size_t>(n) > items.size()) return Slice();
  return items[static_cast<size_t>(n) - 1];
}

namespace {

// Builds a list from the items of `a` (or `b`) chosen by `take`, joined with
// `sep`; `lead` is text written first (the list a for a union), which counts
// as holding items when it is not empty. Two walks: measure, then write.
template <typename Take>
Slice BuildList(Slice lead, Slice from, char from_sep, char sep, Take take) {
  // The measure pass and the write pass must choose the same items, so `take` has to give the same
  // answer for the same item both times; the result is then written into one reserve of exactly
  // `total` bytes.
  size_t total = lead.size();
  bool any = !lead.empty();
  {
    ItemCursor items(from, from_sep);
    Slice item;
    for (int k = 1; items.Next(&item); ++k) {
      if (!take(item, k)) continue;
      // `any` records whether something precedes, so a separator goes before every item except the
      // first of an empty result; lead "a,b" with item "c" gives "a,b,c".
      total += (any ? 1 : 0) + item.size();
      any = true;
    }
  }
  Slice out;
  char* w = NewTop(Area(), total, &out);
  if (w == nullptr) return out;
  if (lead.size()) std::memcpy(w, lead.data(), lead.size());
  w += lead.size();
  any = !lead.empty();
  ItemCursor items(from, from_sep);
  Slice item;
  for (int k = 1; items.Next(&item); ++k) {
    if (!take(item, k)) continue;
    if (any) *w++ = sep;
    if (item.size()) std::memcpy(w, item.data(), item.size());
    w += item.size();
    any = true;
  }
  return out;
}

}  // namespace

Slice ListUnion(Slice a, char sep_a, Slice b, char sep_b) {
  // The result uses sep_a throughout, and a is kept as it is, including its own repeated items.
  // Each candidate item rescans a and b, so the cost grows with the product of their item counts.
  if (!a.ok() || !b.ok()) return FirstError(a, b);
  // An item of b joins when it is in neither a nor earlier in b, so the
  // result holds each item once even when b repeats one.
  return BuildList(a, b, sep_b, sep_a, [&](Slice item, int k) {
    if (ItemPosition(a, item, sep_a) != 0) return false;
    // first == k means this is b's first copy of the item; later copies are dropped. Example: a
    // "x,y" and b "y,z,z" give "x,y,z".
    int first = ItemPosition(b, item, sep_b);
    return first == 0 || first == k;
  });
}

Slice ListDifference(Slice a, char sep_a, Slice b, char sep_b) {
  if (!a.ok() || !b.ok()) return FirstError(a, b);
  // The items of a that are not in b, in a's order and with a's repeats, joined with sep_a.
  return BuildList(Slice(), a, sep_a, sep_a,
                   [&](Slice item, int) { return ItemPosition(b, item, sep_b) == 0; });
}

Slice ListIntersection(Slice a, char sep_a, Slice b, char sep_b) {
  if (!a.ok() || !b.ok()) return FirstError(a, b);
  // The items of a that are also in b, in a's order and with a's repeats, joined with sep_a.
  return BuildList(Slice(), a, sep_a, sep_a,
                   [&](Slice item, int) { return ItemPosition(b, item, sep_b) != 0; });
}

Slice Collapse(Slice text, char ch) {
  if (!text.ok()) return text;
  StringArea& area = Area();
  Slice out;
  // The full input size is reserved first and the top is cut to the bytes written at the end.
  char* w = NewTop(area, text.size(), &out);
  if (w == nullptr) return out;
  const char* p = text.data();
  size_t n = text.size(), k = 0;
  for (size_t i = 0; i < n; ++i) {
    // The test looks at the output already written, not the input, so a run of ch shrinks to one:
    // "a,,,b" with ',' gives "a,b".
    if (p[i] == ch && k > 0 && w[k - 1] == ch) continue;
    w[k++] = p[i];
  }
  return area.TruncateTop(static_cast<uint16_t>(k));
}

namespace {

// A signed 64-bit integer at p[*i]; saturated; false when no digit.
bool ReadInt64(const char* p, size_t n, size_t* i, int64_t* value) {
  // No blanks are skipped here; RangeIndex trims the item and skips blanks around '-' itself.
  size_t j = *i;
  bool neg = false;
  if (j < n && (p[j] == '+' || p[j] == '-')) neg = p[j++] == '-';
  if (j >= n || p[j] < '0' || p[j] > '9') return false;
  uint64_t mag = 0;
  constexpr uint64_t kLimit = uint64_t{INT64_MAX};
  for (; j < n && p[j] >= '0' && p[j] <= '9'; ++j) {
    if (mag <= kLimit) mag = mag * 10 + static_cast<uint64_t>(p[j] - '0');  // no wrap: 10^19 fits
  }
  if (neg) {
    *value = mag > kLimit ? INT64_MIN : -static_cast<int64_t>(mag);
  } else {
    *value = mag > kLimit ? INT64_MAX : static_cast<int64_t>(mag);
  }
  *i = j;
  return true;
}

}  // namespace

// `ranges` is a comma list of "low-high" items or single values; the answer is the 1-based place
// of the first item whose range holds `value`, 0 when none. Items without a leading number, or
// with a '-' not followed by one, are skipped; text after the numbers is ignored and low > high
// never matches. Example: "1-5,10,20-30" with 25 gives 3.
int RangeIndex(Slice ranges, int64_t value) {
  if (!ranges.ok()) return 0;
  ItemCursor items(ranges, ',');
  Slice item;
  for (int k = 1; items.Next(&item); ++k) {
    Slice t = Trim(item);
    const char* p = t.data();
    size_t n = t.size(), i = 0;
    int64_t low, high;
    if (!ReadInt64(p, n, &i, &low)) continue;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    // The sign of low was already taken by ReadInt64, so "-5--1" reads low -5, this '-', then high
    // -1.
    if (i < n && p[i] == '-') {
      ++i;
      while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
      if (!ReadInt64(p, n, &i, &high)) continue;
    } else {
      high = low;  // a single value is a range of one
    }
    if (low <= value && value <= high) return k;
  }
  return 0;
}

// ---- Building -------------------------------------------------------------

Slice Concat(Slice a, Slice b) {
  if (!a.ok()) return a;
  if (!b.ok()) return b;
  Slice out;
  // The sum is made in size_t, so two long inputs cannot wrap their uint16_t sizes; a total over
  // 65535 comes back from the reserve as an error.
  char* w = NewTop(Area(), size_t{a.size()} + b.size(), &out);
  if (w == nullptr) return out;
  if (a.size()) std::memcpy(w, a.data(), a.size());
  if (b.size()) std::memcpy(w + a.size(), b.data(), b.size());
  return out;
}

Slice Concat(std::initializer_list<Slice> parts) {
  // Every part is checked for an error before anything is reserved, and the first bad part is
  // returned.
  size_t total = 0;
  for (Slice s : parts) {
    if (!s.ok()) return s;
    total += s.size();
  }
  Slice out;
  char* w = NewTop(Area(), total, &out);
  if (w == nullptr) return out;
  for (Slice s : parts) {
    if (s.size()) std::memcpy(w, s.data(), s.size());
    w += s.size();
  }
  return out;
}

Slice Join(Slice a, Slice sep, Slice b) {
  if (!a.ok()) return a;
  if (!sep.ok()) return sep;
  if (!b.ok()) return b;
  // The separator appears only between two non-empty texts; the result is always a new copy.
  if (a.empty()) return Copy(b);
  if (b.empty()) return Copy(a);
  return Concat({a, sep, b});
}

Slice Pair(Slice name, Slice value) {
  if (!name.ok()) return name;
  if (!value.ok()) return value;
  // Both sides must be non-empty, and the result has the form NAME=value.
  if (name.empty() || value.empty()) return Slice::Error(Status::kBadInputData);
  return Concat({name, Slice("=", 1), value});
}

Slice Either(Slice a, Slice b) {
  if (!a.ok()) return a;
  // Nothing is copied: the result is one of the inputs, and an error in b passes through when a is
  // empty.
  return a.empty() ? b : a;
}

Slice Copy(Slice a) { return Area().Push(a); }

// The only function here that returns a NUL-terminated copy; any error gives a static "" and the
// error itself is lost.
const char* CString(Slice a) {
  if (!a.ok()) return "";
  StringArea& area = Area();
  Slice out;
  char* w = NewTop(area, size_t{a.size()} + 1, &out);
  if (w == nullptr) return "";
  if (a.size()) std::memcpy(w, a.data(), a.size());
  w[a.size()] = '\0';
  return w;
}

Slice Repeat(Slice a, int n) {
  if (!a.ok()) return a;
  if (n <= 0 || a.empty()) return EmptyAt(a.data(), 0);
  // Measured in size_t and checked against kMaxTextLength before reserving, so a large n cannot
  // wrap; a one-byte text is filled with memset.
  size_t total = size_t{a.size()} * static_cast<size_t>(n);
  if (total > kMaxTextLength) return Slice::Error(Status::kStringTooLong);
  Slice out;
  char* w = NewTop(Area(), total, &out);
  if (w == nullptr) return out;
  if (a.size() == 1) {
    std::memset(w, a.data()[0], total);
  } else {
    for (int i = 0; i < n; ++i, w += a.size()) std::memcpy(w, a.data(), a.size());
  }
  return out;
}

Slice Overwrite(Slice a, int pos, Slice b) {
  if (!a.ok()) return a;
  if (!b.ok()) return b;
  size_t n = a.size();
  // The result always has a's length: a negative pos counts from the end and stops at 0, and b is
  // cut at the end of a. Example: "abcdef", pos -2, "XYZ" gives at = 4, k = 2 and "abcdXY"; a pos
  // past the end gives an unchanged copy.
  int64_t at = pos < 0 ? std::max<int64_t>(0, static_cast<int64_t>(n) + pos) : pos;
  Slice out;
  char* w = NewTop(Area(), n, &out);
  if (w == nullptr) return out;
  if (n) std::memcpy(w, a.data(), n);
  if (static_cast<uint64_t>(at) < n) {
    size_t k = std::min<size_t>(b.size(), n - static_cast<size_t>(at));
    if (k) std::memcpy(w + at, b.data(), k);
  }
  return out;
}

Status WriteInto(char* buffer, size_t buffer_size, size_t pos, Slice b) {
  if (!b.ok()) return b.status();
  if (b.empty()) return Status::kOk;
  // REQUIRES: a buffer to write into.
  assert(buffer != nullptr || buffer_size == 0);
  // An empty b succeeds even without a buffer, because it returned earlier.
  if (buffer == nullptr || pos >= buffer_size) return Status::kStrConcatError;
  // Writes as much as fits and reports kStrConcatError when b was cut: buffer_size 5, pos 3 and
  // "abc" write "ab" and return the error.
  size_t k = std::min<size_t>(b.size(), buffer_size - pos);
  std::memcpy(buffer + pos, b.data(), k);
  return k < b.size() ? Status(Status::kStrConcatError) : Status(Status::kOk);
}

Slice OneChar(char ch) { return Slice(&kOneChars[static_cast<unsigned char>(ch)], 1); }

// Nothing is copied. A negative off takes the last -off bytes and ignores len: "hello" with -3
// gives "llo"; off 1 with len 10 gives "ello"; off 9 gives an empty slice at the end.
Slice Substring(Slice a, int off, uint16_t len) {
  if (!a.ok()) return a;
  const char* p = a.data();
  size_t n = a.size();
  if (off < 0) {
    size_t k = std::min<size_t>(n, static_cast<size_t>(-static_cast<int64_t>(off)));
    return Slice(p + n - k, static_cast<uint16_t>(k));
  }
  if (static_cast<size_t>(off) >= n) return EmptyAt(p, n);
  size_t k = std::min<size_t>(len, n - static_cast<size_t>(off));
  return Slice(p + off, static_cast<uint16_t>(k));
}

Slice ReplaceAll(Slice text, Slice pattern, Slice replacement, bool plain) {
  if (!text.ok()) return text;
  if (!pattern.ok()) return pattern;
  if (!replacement.ok()) return replacement;
  if (pattern.empty()) return Copy(text);
  // Resuming after a replaced quote would start inside a quoted part.
  plain = plain || HoldsQuote(pattern);
  const char* p = text.data();
  const char* q = pattern.data();
  size_t n = text.size(), m = pattern.size(), r = replacement.size();
  size_t count = 0;
  // The first pass only counts, so the result can be reserved at its exact size; matches do not
  // overlap and are taken left to right.
  for (size_t i = TextAt(p, n, 0, q, m, plain); i != kNpos; i = TextAt(p, n, i + m, q, m, plain)) {
    ++count;
  }
  if (count == 0) return Copy(text);
  // Example: "a.b.c" with "." replaced by "::" has count 2 and total 5 - 2 + 4 = 7, giving
  // "a::b::c".
  size_t total = n - count * m + count * r;
  Slice out;
  char* w = NewTop(Area(), total, &out);
  if (w == nullptr) return out;
  size_t from = 0;
  for (size_t i = TextAt(p, n, 0, q, m, plain); i != kNpos; i = TextAt(p, n, i + m, q, m, plain)) {
    std::memcpy(w, p + from, i - from);
    w += i - from;
    if (r) std::memcpy(w, replacement.data(), r);
    w += r;
    from = i + m;
  }
  std::memcpy(w, p + from, n - from);
  return out;
}

// Keeps the bytes that are in `set`, in their order, in a full-size reserve that is then cut to
// the bytes kept.
Slice KeepChars(Slice text, Slice set) {
  if (!text.ok()) return text;
  if (!set.ok()) return set;
  ByteSet bytes(set);
  StringArea& area = Area();
  Slice out;
  char* w = NewTop(area, text.size(), &out);
  if (w == nullptr) return out;
  size_t k = 0;
  for (uint16_t i = 0; i < text.size(); ++i) {
    if (bytes.Has(text[i])) w[k++] = static_cast<char>(text[i]);
  }
  return area.TruncateTop(static_cast<uint16_t>(k));
}

Slice Translate(Slice text, Slice from, Slice to) {
  if (!text.ok()) return text;
  if (!from.ok()) return from;
  if (!to.ok()) return to;
  unsigned char map[256];
  // The map starts as the identity, so any byte not listed in `from` is copied unchanged.
  for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
  // The first place of a character in `from` decides; one past the end of
  // `to` has no replacement and stays as it is.
  ByteSet seen(Slice{});
  for (uint16_t i = 0; i < from.size(); ++i) {
    unsigned char c = from[i];
    if (seen.Has(c)) continue;
    seen.Add(c);
    // Example: from "aab" and to "xy" map 'a' to 'x'; the second 'a' is ignored, and 'b' at place
    // 2 has no partner in `to`, so "abc" becomes "xbc".
    if (i < to.size()) map[c] = to[i];
  }
  Slice out;
  char* w = NewTop(Area(), text.size(), &out);
  if (w == nullptr) return out;
  for (uint16_t i = 0; i < text.size(); ++i) w[i] = static_cast<char>(map[text[i]]);
  return out;
}

// ---- Case, trimming and quotes ---------------------------------------------

namespace {

template <bool kUpper>
Slice ChangeCase(Slice a) {
  if (!a.ok()) return a;
  Slice out;
  char* w = NewTop(Area(), a.size(), &out);
  if (w == nullptr) return out;
  const char* p = a.data();
  for (size_t i = 0, n = a.size(); i < n; ++i) {
    char c = p[i];
    // ASCII letters only: XOR with 0x20 flips the case bit, and every other byte is copied as it
    // is.
    if (kUpper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c ^= 0x20;
    w[i] = c;
  }
  return out;
}

inline bool InSet(Slice set, char c) { return std::memchr(set.data(), c, set.size()) != nullptr; }

}  // namespace

Slice Upper(Slice a) { return ChangeCase<true>(a); }
Slice Lower(Slice a) { return ChangeCase<false>(a); }

// `sides` is a bitmask of kTrimLeft and kTrimRight; right trimming stops at b, so a text made only
// of set bytes gives an empty slice.
Slice Trim(Slice a, int sides, Slice set) {
  if (!a.ok()) return a;
  if (!set.ok()) return set;
  const char* p = a.data();
  size_t b = 0, e = a.size();
  if (sides & kTrimLeft) {
    while (b < e && InSet(set, p[b])) ++b;
  }
  if (sides & kTrimRight) {
    while (e > b && InSet(set, p[e - 1])) --e;
  }
  return Slice(p + b, static_cast<uint16_t>(e - b));
}

// Only spaces and tabs are trimmed; an all-blank text gives a default empty view.
std::string_view TrimView(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// No sign is accepted, and an empty text is not all digits.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Slice Unquote(Slice a) {
  if (!a.ok() || a.size() < 2) return a;
  const char* p = a.data();
  size_t n = a.size();
  // Only a matching pair is removed: `'abc'` gives abc, `'abc"` is unchanged and `''` gives empty,
  // while a lone quote is kept by the size test.
  if (IsQuote(p[0]) && p[n - 1] == p[0]) return Slice(p + 1, static_cast<uint16_t>(n - 2));
  return a;
}

Slice CleanValue(Slice a) {
  if (!a.ok()) return a;
  Slice t = Unquote(Trim(a));
  // When trimming and unquoting left the size unchanged, nothing was removed, and the value is
  // upper-cased instead: `'ab'` gives ab but `ab` gives AB.
  if (t.size() == a.size()) return Upper(a);
  return t;
}

// Characters outside the four bracket pairs, quotes included, are their own partner.
char PartnerOf(char ch) {
  static constexpr char kPairs[] = "[](){}<>";
  for (int i = 0; i < 8; i += 2) {
    if (kPairs[i] == ch) return kPairs[i + 1];
  }
  return ch;
}

Slice Enclose(Slice a, char ch) {
  if (!a.ok()) return a;
  Slice out;
  // The closing byte comes from PartnerOf, so '<' with x gives "<x>" and '\'' gives 'x'.
  char* w = NewTop(Area(), size_t{a.size()} + 2, &out);
  if (w == nullptr) return out;
  w[0] = ch;
  if (a.size()) std::memcpy(w + 1, a.data(), a.size());
  w[a.size() + 1] = PartnerOf(ch);
  return out;
}

Slice Quote(Slice a, char ch) {
  if (!a.ok()) return a;
  // A non-quote character just wraps the text. For a quote, the other kind is used when the text
  // holds the asked one (`it's` with '\'' gives "it's"), and a text holding both kinds is refused.
  if (!IsQuote(ch)) return Enclose(a, ch);
  bool has_single = std::memchr(a.data(), '\'', a.size()) != nullptr;
  bool has_double = std::memchr(a.data(), '"', a.size()) != nullptr;
  if (has_single && has_double) return Slice::Error(Status::kBadInputData);
  bool holds_ch = ch == '\'' ? has_single : has_double;
  if (holds_ch) ch = ch == '\'' ? '"' : '\'';
  return Enclose(a, ch);
}

// The inner text of the first part opened by ch, closed by its partner; nested pairs of the same
// kind are counted, so "f(a(b)c)d" with '(' gives "a(b)c". When no opening or closing byte is
// found the answer is a default Slice.
Slice Bracketed(Slice text, char ch, bool plain) {
  if (!text.ok()) return text;
  const char* p = text.data();
  size_t n = text.size();
  size_t open = CharAt(p, n, 0, ch, plain);
  if (open == kNpos) return Slice();
  char close = PartnerOf(ch);
  size_t e;
  if (close == ch) {
    // A quote closes at its next twin whatever lies between.
    e = CharAt(p, n, open + 1, ch, plain || IsQuote(ch));
  } else {
    e = kNpos;
    int depth = 1;
    size_t i = open + 1;
    while (i < n) {
      char c = p[i];
      if (c == close) {
        if (--depth == 0) {
          e = i;
          break;
        }
        ++i;
      } else if (c == ch) {
        ++depth;
        ++i;
      } else if (!plain && IsQuote(c)) {
        i = StepOutside(p, n, i);
      } else {
        ++i;
      }
    }
  }
  if (e == kNpos) return Slice();
  return Slice(p + open + 1, static_cast<uint16_t>(e - open - 1));
}

bool StartsAndEndsWithPair(Slice text, char ch) {
  if (!text.ok() || text.size() < 2) return false;
  return text.data()[0] == ch && text.data()[text.size() - 1] == PartnerOf(ch);
}

// ---- Comparison -------------------------------------------------------------

int CompareBytes(const void* p, const void* q, size_t n) {
  // The sign of memcmp is reduced to -1, 0 or 1.
  if (p == nullptr || q == nullptr) return Status::kStrOutBound;
  if (n == 0) return 0;
  int r = std::memcmp(p, q, n);
  return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

uint16_t Compare(Slice a, Slice b) {
  if (!a.ok()) return a.status();
  if (!b.ok()) return b.status();
  size_t common = std::min(a.size(), b.size());
  int r = common ? std::memcmp(a.data(), b.data(), common) : 0;
  // On an equal common prefix the shorter text is smaller: "ab" against "abc" gives kNotFound,
  // which stands for "less".
  if (r == 0) r = (a.size() > b.size()) - (a.size() < b.size());
  return r > 0 ? 1 : (r < 0 ? kNotFound : 0);
}

bool IsYes(Slice a) {
  // Only texts of 1 to 3 bytes can be a yes-word, which also bounds the writes into u.
  if (!a.ok() || a.empty() || a.size() > 3) return false;
  char u[3];
  for (uint16_t i = 0; i < a.size(); ++i) {
    char c = a.data()[i];
    // Lowercase ASCII is raised, so "yes", "Si" and "on" all match.
    u[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c ^ 0x20) : c;
  }
  static constexpr const char* kYesWords[] = {"YES", "SI", "Y", "S", "ON"};
  static_assert(sizeof kYesWords / sizeof kYesWords[0] == 5);
  for (const char* word : kYesWords) {
    if (std::strlen(word) == a.size() && std::memcmp(word, u, a.size()) == 0) return true;
  }
  return false;
}

int Integer(Slice a) {
  if (!a.ok()) return 0;
  // "YES" gives 1, "12x" gives 12 and "no" gives 0.
  return IsYes(a) ? 1 : LeadingInteger(a);
}

// ---- NAME=value texts --------------------------------------------------------

Slice ValueOf(Slice text, Slice name, int flags) {
  if (!text.ok()) return text;
  if (!name.ok()) return name;
  if (name.empty()) return Slice();
  const char* p = text.data();
  size_t n = text.size(), m = name.size();
  bool nul = (flags & kValueNulSeparated) != 0;
  auto starts_name = [&](size_t i) {
    if (i == 0) return true;
    char c = p[i - 1];
    return nul ? c == '\0' : (c == ':' || c == ' ' || c == '&' || c == '/');
  };
  size_t value = kNpos;
  for (char delim : {':', '='}) {
    // Outside NUL mode the name search is quote-aware, so a name inside a quoted part is never
    // taken.
    for (size_t i = TextAt(p, n, 0, name.data(), m, nul); i != kNpos;) {
      if (starts_name(i) && i + m < n && p[i + m] == delim) {
        value = i + m + 1;
        break;
      }
      // The search resumes one byte later, or past a whole quoted part when the match began on a
      // quote; an unclosed quote ends it.
      size_t next = nul ? i + 1 : StepOutside(p, n, i);
      i = next == kNpos ? kNpos : TextAt(p, n, next, name.data(), m, nul);
    }
    if (value != kNpos) break;
  }
  if (value == kNpos) return Slice();
  size_t end;
  if (nul) {
    end = CharAt(p, n, value, '\0', true);
  } else {
    end = ScanOutside(p, n, value, [&](size_t i) {
      char c = p[i];
      return c == ':' || c == ' ' || c == '&' || c == '/';
    });
  }
  if (end == kNpos) end = n;
  Slice v(p + value, static_cast<uint16_t>(end - value));
  if (flags & 2) return CleanValue(v);
  if (flags & kValueUnquote) return Unquote(v);
  return v;
}

// ---- Sorting ------------------------------------------------------------------

namespace {

// Records are ordered by their raw bytes, as memcmp compares them.
inline bool RecordLess(const char* x, const char* y, size_t size) {
  return std::memcmp(x, y, size) < 0;
}

// Stable insertion of records [from, to) of `base` into order.
void InsertionSort(char* base, size_t size, size_t from, size_t to) {
  for (size_t i = from + 1; i < to; ++i) {
    const char* rec = base + i * size;
    // Upper bound: after every equal record, which keeps the sort stable.
    size_t lo = from, hi = i;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (RecordLess(rec, base + mid * size, size)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // rotate moves the record at i down to lo and shifts the records between them up by one.
    if (lo < i) std::rotate(base + lo * size, base + i * size, base + (i + 1) * size);
  }
}

}  // namespace

// Sorts a copy of `count` records of `size` bytes each on the area and leaves `records` untouched.
Slice SortRecords(Slice records, int size, int count) {
  if (!records.ok()) return records;
  if (size <= 0 || count <= 0) return EmptyAt(records.data(), 0);
  // The product is made in 64 bits so that size * count cannot overflow; input shorter than the
  // product gives kStrOutBound.
  int64_t total = int64_t{size} * count;
  if (total > records.size()) return Slice::Error(Status::kStrOutBound);
  size_t rs = static_cast<size_t>(size), nr = static_cast<size_t>(count);
  StringArea& area = Area();
  AreaMark mark(area);
  Slice a = area.Push(Slice(records.data(), static_cast<uint16_t>(total)));
  if (!a.ok()) return mark.Keep(a);
  char* src = area.MutableTop();
  // Any stable ascending sort gives the order of the adjacent-swap walk; a
  // merge sort keeps long tables fast. Without room for the second copy the
  // records are sorted in place.
  constexpr size_t kRun = 8;
  Slice b = area.Reserve(static_cast<size_t>(total));
  // With at most 8 records, or without room for the second buffer, the copy is sorted in place by
  // insertion.
  if (!b.ok() || nr <= kRun) {
    InsertionSort(src, rs, 0, nr);
    return mark.Keep(a);
  }
  char* dst = area.MutableTop();
  // Runs of 8 records are sorted first, then merged bottom-up in widths 8, 16, 32 and so on,
  // alternating between the two buffers.
  for (size_t i = 0; i < nr; i += kRun) InsertionSort(src, rs, i, std::min(nr, i + kRun));
  Slice in = a, out = b;
  // Example with 20 records: the runs are [0,8), [8,16) and [16,20); width 8 merges the first two
  // and copies the third; width 16 merges [0,16) with [16,20); width 32 stops.
  for (size_t width = kRun; width < nr; width *= 2) {
    for (size_t lo = 0; lo < nr; lo += 2 * width) {
      size_t mid = std::min(nr, lo + width), hi = std::min(nr, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Equal records come from the left run first.
        const char* take =
            RecordLess(src + j * rs, src + i * rs, rs) ? src + j++ * rs : src + i++ * rs;
        std::memcpy(dst + k++ * rs, take, rs);
      }
      if (i < mid) {
        std::memcpy(dst + k * rs, src + i * rs, (mid - i) * rs);
        k += mid - i;
      }
      // When a pass ends on a lone run, mid equals hi and the whole run is copied by the i < mid
      // branch above.
      if (j < hi) std::memcpy(dst + k * rs, src + j * rs, (hi - j) * rs);
    }
    std::swap(src, dst);
    // After each pass `in` names the buffer that holds the merged records, so it is the slice
    // handed to Keep.
    std::swap(in, out);
  }
  return mark.Keep(in);
}

}  // namespace tessaly
